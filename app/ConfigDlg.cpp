/*
 * Runs the main dialog: a button or the poll timer builds a request from the combo selections and
 * writes it to the port, and the reply comes back byte by byte through OnPortByte, which updates
 * the controls. The recorder is told of the requests and bytes alongside, for the trend and the
 * log. A search can borrow the port with SearchBegins, change its setting with SearchSwitchTo and
 * must return it with SearchEnds; meanwhile the received bytes go to the search and the port
 * buttons are disabled. The captions of the Open and Polling buttons serve as state, so changing a
 * text changes behaviour.
 */
#include "ConfigDlg.h"

#include "LoopCheckWindow.h"

#include "AboutDlg.h"
#include "HexText.h"
#include "ModuleCatalogue.h"
#include "OpenFailure.h"
#include "ModuleRequest.h"
#include "PortMap.h"
#include "Resources.h"
#include "WinApp.h"
#include "resource.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// OnOpen takes the first letter of the chosen text as the parity, so these must go on starting
// with N, O and E.
const char* const kParityTexts[] = {"None", "Odd", "Even"};

// "COM7" -> 7; 0 for a text that names no number.
int ComNumberOf(const std::string& text)
{
    // The first three characters are skipped unread and atoi gives 0 where no digits follow, so
    // "COM" and "COMx" both come out as 0.
    return text.size() > 3 ? std::atoi(text.c_str() + 3) : 0;
}

// Click handlers by control number, in the order of the message map.
struct ClickEntry {
    int id;
    void (CConfigDlg::*handler)();
};
// OnCommand runs the first entry whose number matches; a number missing here goes to the base
// class.
const ClickEntry kClickMap[] = {
    {IDC_OPEN, &CConfigDlg::OnOpen},           {IDC_CALL_MODULE, &CConfigDlg::OnCallModule},
    {IDC_SET_ID, &CConfigDlg::OnSetId},        {IDC_SET_BAUD, &CConfigDlg::OnSetBaud},
    {IDC_SET_PARITY, &CConfigDlg::OnSetParity}, {IDC_QUIT, &CConfigDlg::OnQuit},
    {IDC_POLLING, &CConfigDlg::OnPolling},     {IDC_HELP_BUTTON, &CConfigDlg::OnHelpButton},
    {IDC_READ, &CConfigDlg::OnRead},           {IDC_SET_MODE, &CConfigDlg::OnSetMode},
};

// Milliseconds since 1970 (UTC), the times of the trend and the log.
int64_t NowMs()
{
    using namespace std::chrono;
    // Wall-clock time, so it can jump when the system clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The six request buttons in the order in which polling disables and enables them.
const int kRequestButtons[] = {IDC_CALL_MODULE, IDC_SET_PARITY, IDC_SET_BAUD, IDC_SET_MODE, IDC_SET_ID, IDC_READ};

} // namespace

CConfigDlg::CConfigDlg(CDialog* pParent) : CDialog(ConfigDialogTemplate(), pParent)
{
    m_strRecv = "";
    m_strSend = "";
    m_fInput = {0.0f, 0.0f, 0.0f, 0.0f};
    m_Reply.kind = 0;
    m_Reply.count = 0;
    // Without an application object the icon is loaded directly, so the dialog can be constructed
    // on its own.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_APP_ICON) : LoadAppIcon();
}

CConfigDlg::~CConfigDlg() = default;

// UpdateData(TRUE) runs this to copy the controls into the members, and UpdateData(FALSE) to copy
// the members into the controls. A member changed in between is lost if UpdateData(TRUE) comes
// first.
void CConfigDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MODEL, m_cbModel);
    DDX_Control(pDX, IDC_MODE, m_cbMode);
    DDX_Control(pDX, IDC_POLLING, m_btnPolling);
    DDX_Control(pDX, IDC_PORT_INFO, m_stPortInfo);
    DDX_Control(pDX, IDC_STATUS, m_stStatus);
    DDX_Control(pDX, IDC_OPEN, m_btnOpen);
    DDX_Control(pDX, IDC_NEW_ID, m_cbNewId);
    DDX_Control(pDX, IDC_MOD_PARITY, m_cbModParity);
    DDX_Control(pDX, IDC_MOD_BAUD, m_cbModBaud);
    DDX_Control(pDX, IDC_MODULE_ID, m_cbModuleId);
    DDX_Control(pDX, IDC_PC_PARITY, m_cbPcParity);
    DDX_Control(pDX, IDC_PC_BAUD, m_cbPcBaud);
    DDX_Control(pDX, IDC_PORT, m_cbPort);
    DDX_Text(pDX, IDC_RECV_AREA, m_strRecv);
    DDX_Text(pDX, IDC_SEND_AREA, m_strSend);
    DDX_CBString(pDX, IDC_PORT, m_strPort);
    DDX_CBString(pDX, IDC_PC_BAUD, m_strBaud);
    DDX_CBString(pDX, IDC_PC_PARITY, m_strParity);
    DDX_Text(pDX, IDC_AI0, m_fInput[0]);
    DDX_Text(pDX, IDC_AI1, m_fInput[1]);
    DDX_Text(pDX, IDC_AI2, m_fInput[2]);
    DDX_Text(pDX, IDC_AI3, m_fInput[3]);
}

void CConfigDlg::OnCommand(int id)
{
    for (const ClickEntry& entry : kClickMap)
        if (entry.id == id) {
            (this->*entry.handler)();
            return;
        }
    CDialog::OnCommand(id);
}

void CConfigDlg::PostToOwnerThread(std::function<void()> job)
{
    PostToDialogThread(std::move(job));
}

void CConfigDlg::OnSerialNotification(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == WM_SERIAL_RXCHAR) OnPortByte(wParam, lParam);
    // The other notifications get the default handling, which does nothing with them.
}

void CConfigDlg::ShowCommError(const std::string& text)
{
    MessageBox(text, "Application Error", MB_OK | MB_ICONSTOP);
}

BOOL CConfigDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const std::string strAboutMenu = LoadResourceString(IDS_ABOUT_ITEM);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu);
        }
        // Without a system menu, or on a backend without these windows, m_pCompanions stays null,
        // which is why each use tests it.
        m_pCompanions = MakeCompanionWindows(*this);
        if (m_pCompanions) {
            pSysMenu->AppendMenu(MF_STRING, IDM_TREND, "Trend...");
            pSysMenu->AppendMenu(MF_STRING, IDM_LOG, "Log to CSV...");
            pSysMenu->AppendMenu(MF_STRING, IDM_FIND, "Find module...");
            pSysMenu->AppendMenu(MF_STRING, IDM_LOOP, "Loop check...");
            pSysMenu->AppendMenu(MF_STRING, IDM_PANEL, "Panel...");
        }
    }
    // Kept before logging can add the file's path to the title, so that ShowLoggingInTitle can put
    // the plain title back.
    m_strCaption = GetWindowText();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // OnOpen compares this caption with "Close" to decide whether a click opens or closes.
    m_btnOpen.SetWindowText("Open");
    InitControls();
    return TRUE;
}

void CConfigDlg::InitControls()
{
    // Each port considered goes to standard error with what became of it, so that an empty
    // or short port list explains itself.
    const PortMap ports = PortMap::Process();
    const std::vector<std::string> notes = PortMap::ProcessNotes();
    for (const std::string& note : notes) std::fprintf(stderr, "velmor-config: %s\n", note.c_str());
    std::string firstFailure, deniedFailure, busyFailure;
    // A port is listed when it can be opened now, so one held by another program is left out.
    // Numbers without a path in the map are tried as well, but get no line on standard error.
    for (unsigned n = 1; n <= 64; ++n) {
        const bool opened = OpenPortAt(n, 9600, 'N');
        if (ports.PathOf(n)) {
            // Read straight after the attempt, before the next open can replace it.
            const int error = m_SerialPort.LastOpenError();
            const std::string line = "COM" + std::to_string(n) + " " + ports.DisplayPathOf(n) + ": " +
                                     (opened ? std::string("free") : DescribeOpenFailure(error));
            std::fprintf(stderr, "velmor-config: %s\n", line.c_str());
            if (!opened && firstFailure.empty()) firstFailure = line;
            // Each reason keeps its first port. If COM1 is absent, COM2 busy and COM3 denied, the
            // tooltip names COM3, because denial is preferred below.
            if (!opened && (error == EACCES || error == EPERM) && deniedFailure.empty()) deniedFailure = line;
            if (!opened && error == EBUSY && busyFailure.empty()) busyFailure = line;
        }
        if (opened) {
            char text[16];
            std::snprintf(text, sizeof text, "COM%u", n);
            const int index = m_cbPort.AddString(text);
            m_cbPort.SetItemToolTip(index, ports.DisplayPathOf(n));
        }
    }
    if (m_cbPort.GetCount() > 0) {
        // The same call as in ClosePort, to leave the last port probed. When no port opened there
        // is none to leave.
        OpenPortAt(MaxSerialPortNum, 9600, 'N');
        m_cbPort.SetCurSel(0);
    } else {
        // The most likely reason first: no access, a port held elsewhere, an ignored folder.
        std::string reason = !deniedFailure.empty() ? deniedFailure : !busyFailure.empty() ? busyFailure : firstFailure;
        if (reason.empty() && !notes.empty()) reason = notes.front();
        if (reason.empty())
            reason = "No serial port found: " + PortMap::HowToAddAPort();
        m_cbPort.SetToolTip(reason);
    }
    // The lists are filled in table order because positions stand for values elsewhere:
    // CurrentSelections passes positions on, and UseFoundModule selects by table index.
    for (uint32_t baud : MODULE_BAUD_RATES) m_cbPcBaud.AddString(std::to_string(baud));
    m_cbPcBaud.SetCurSel(3);
    for (const char* parity : kParityTexts) m_cbPcParity.AddString(parity);
    m_cbPcParity.SetCurSel(0);
    for (Mode mode : kModes) m_cbMode.AddString(ModeText(mode, ModeSpelling::Dialog));
    m_cbMode.SetCurSel(0);
    for (Model model : kModels) m_cbModel.AddString(ModelName(model));
    m_cbModel.SetCurSel(0);
    // An id sits at position id - 1: id 1 at 0, id 254 at 253.
    for (int id = 1; id <= 254; ++id) m_cbModuleId.AddString(std::to_string(id));
    m_cbModuleId.SetCurSel(0);
    for (uint32_t baud : MODULE_BAUD_RATES) m_cbModBaud.AddString(std::to_string(baud));
    m_cbModBaud.SetCurSel(3);
    for (const char* parity : kParityTexts) m_cbModParity.AddString(parity);
    m_cbModParity.SetCurSel(0);
    for (int id = 1; id <= 254; ++id) m_cbNewId.AddString(std::to_string(id));
    m_cbNewId.SetCurSel(0);
    m_stStatus.SetWindowText("");
    m_stPortInfo.SetWindowText("");
    UpdateData(FALSE);
}

void CConfigDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The system uses the low four bits of a system command itself, so they are masked off; the
    // menu ids must have them zero to match.
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_TREND && m_pCompanions) {
        m_pCompanions->ShowTrend();
    } else if ((nID & 0xFFF0) == IDM_FIND && m_pCompanions) {
        m_pCompanions->ShowFind();
    } else if ((nID & 0xFFF0) == IDM_LOOP && m_pCompanions) {
        m_pCompanions->ShowLoopCheck();
    } else if ((nID & 0xFFF0) == IDM_PANEL && m_pCompanions) {
        m_pCompanions->ShowPanel();
    } else if ((nID & 0xFFF0) == IDM_LOG && m_pCompanions) {
        // The one menu item both starts and stops the log, following the recorder's state.
        if (m_Recorder.Logging()) {
            LogTo("");
        } else {
            const std::string path = m_pCompanions->AskLogPath();
            if (!path.empty()) LogTo(path);
        }
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// An empty path stops the log. The title is refreshed on failure too, because it shows what the
// recorder reports rather than what was asked for.
bool CConfigDlg::LogTo(const std::string& path)
{
    if (path.empty()) {
        m_Recorder.StopLog();
    } else {
        std::string error;
        if (!m_Recorder.StartLog(path, error)) {
            MessageBox("The log cannot be written: " + error, "Log to CSV", MB_OK | MB_ICONSTOP);
            ShowLoggingInTitle();
            return false;
        }
    }
    ShowLoggingInTitle();
    return true;
}

void CConfigDlg::ShowLoggingInTitle()
{
    const bool logging = m_Recorder.Logging();
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) pSysMenu->ModifyMenu(IDM_LOG, logging ? "Stop logging" : "Log to CSV...");
    SetWindowText(logging ? m_strCaption + " - logging to " + m_Recorder.LogPath() : m_strCaption);
}

void CConfigDlg::AfterReadVerdicts()
{
    // An unchanged generation means nothing new to show, so this can be called after each byte
    // without redrawing the windows each time.
    if (m_Recorder.Generation() == m_nRecorderSeen) return;
    m_nRecorderSeen = m_Recorder.Generation();
    if (m_pCompanions) m_pCompanions->Refresh();
    const std::string failure = m_Recorder.TakeLogFailure();
    if (!failure.empty()) {
        // The log is closed by now; the dialog goes on without it. The box waits until the
        // handler of this byte or request is through.
        ShowLoggingInTitle();
        PostToDialogThread([failure] { MessageBox("Logging stopped: " + failure, "Log to CSV", MB_OK | MB_ICONSTOP); });
    }
}

void CConfigDlg::SetPollInterval(UINT ms)
{
    m_nPollIntervalMs = ms;
    // A search has the port: polling takes the new interval when it resumes.
    if (m_btnPolling.GetWindowText() == "Stop Poll" && !Searching()) SetTimer(POLL_TIMER_ID, m_nPollIntervalMs);
}

// Gives 0 when nothing is selected or the number is unusable. MaxSerialPortNum itself is refused,
// since ClosePort uses that number for the closed state.
unsigned CConfigDlg::ChosenPortNumber() const
{
    const int index = m_cbPort.GetCurSel();
    if (index < 0) return 0;
    const int number = ComNumberOf(m_cbPort.GetLBText(index));
    return number >= 1 && number < static_cast<int>(MaxSerialPortNum) ? static_cast<unsigned>(number) : 0;
}

void CConfigDlg::EnablePortButtons(BOOL enable)
{
    EnableRequestButtons(enable);
    m_btnOpen.EnableWindow(enable);
    m_btnPolling.EnableWindow(enable);
}

// Both refusals come before anything is changed, so a false result leaves polling, pending reads
// and the buttons as they were.
bool CConfigDlg::SearchBegins(std::function<void(uint8_t)> sink, std::function<void()> cancel, std::string& error)
{
    if (m_searchLease.Held()) {
        error = "A search is running already.";
        return false;
    }
    PortBeforeSearch before;
    // An open port wins over the list, where another one may have been chosen since it was opened.
    before.port = PortIsOpen() ? m_SerialPort.GetPortNumber() : ChosenPortNumber();
    if (before.port == 0) {
        error = "No serial port to search: choose one in the port list.";
        return false;
    }
    before.open = PortIsOpen();
    if (before.open) {
        const LineState dcb = m_SerialPort.GetDCB();
        before.baud = dcb.baud;
        before.parity = dcb.parity;
    }
    before.polling = Polling();
    // Just the timer stops; the button goes on saying "Stop Poll", and SearchEnds starts the timer
    // again.
    if (before.polling) KillTimer(POLL_TIMER_ID);
    // Reads still waiting are closed in the recorder before the lease is taken, because from then
    // on incoming bytes go to the search and not to them.
    InterruptReads();
    m_searchLease.Take(before, std::move(sink), std::move(cancel));
    EnablePortButtons(FALSE);
    return true;
}

bool CConfigDlg::SearchSwitchTo(uint32_t baud, char parity, std::string& error)
{
    const unsigned port = m_searchLease.Before().port;
    if (!OpenPortAt(port, static_cast<int>(baud), parity)) {
        error = "COM" + std::to_string(port) + " cannot be opened: " + DescribeOpenFailure(m_SerialPort.LastOpenError());
        return false;
    }
    // Follows each open from which bytes are expected, as in OnOpen and SearchEnds.
    m_SerialPort.StartMonitor();
    return true;
}

bool CConfigDlg::SearchFoundPortOpen(uint32_t& baud, char& parity) const
{
    const PortBeforeSearch& before = m_searchLease.Before();
    // Both are written whatever the result, and hold a setting to rely on just when it is true.
    baud = before.baud;
    parity = before.parity;
    return m_searchLease.Held() && before.open;
}

// Goes round SendRequest, so a search's requests appear neither in the Send Data Area nor in the
// recorder.
void CConfigDlg::SearchSend(const uint8_t* bytes, size_t count)
{
    m_SerialPort.WriteBytes(bytes, static_cast<int>(count));
}

void CConfigDlg::SearchEnds()
{
    // With no lease held there is nothing to restore, so a second call ends here. The saved state
    // is still read from the lease after it is given back.
    if (!m_searchLease.GiveBack()) return;
    const PortBeforeSearch& before = m_searchLease.Before();
    bool reopened = true;
    if (before.open) {
        reopened = OpenPortAt(before.port, static_cast<int>(before.baud), before.parity);
        if (reopened) m_SerialPort.StartMonitor();
    } else {
        ClosePort();
    }
    // Enables the request buttons too; if polling goes on they are disabled again below.
    EnablePortButtons(TRUE);
    if (!reopened) {
        // The port went away during the search (an adapter pulled out): the dialog says it is
        // closed, as it is, and why.
        const std::string reason = DescribeOpenFailure(m_SerialPort.LastOpenError());
        ClosePort();
        m_btnOpen.SetWindowText("Open");
        m_btnPolling.SetWindowText("Polling");
        m_stPortInfo.SetWindowText("");
        PostToDialogThread([port = before.port, reason] {
            MessageBox("COM" + std::to_string(port) + " could not be opened again after the search: " + reason,
                       "Find module", MB_OK | MB_ICONSTOP);
        });
        return;
    }
    // Reached once the port is back as it was. The timer takes m_nPollIntervalMs as it is now,
    // including a change made during the search.
    if (before.polling) {
        EnableRequestButtons(FALSE);
        SetTimer(POLL_TIMER_ID, m_nPollIntervalMs);
    }
}

// The selections are set first because OnOpen reads the port setting from the controls.
void CConfigDlg::UseFoundModule(const FoundModule& module)
{
    const ModuleParameters& p = module.parameters;
    m_cbPcBaud.SetCurSel(ModuleBaudIndex(module.baud));
    m_cbPcParity.SetCurSel(ModuleParityIndex(module.parity));
    m_cbModuleId.SetCurSel(p.id - 1);
    m_cbModel.SetCurSel(ModelIndex(p.model));
    // A module without a mode leaves the mode list as it is.
    if (p.mode != Mode::None) m_cbMode.SetCurSel(ModeRegister(p.mode));
    // OnOpen toggles: with the port open this call closes it, which also ends polling, and the
    // next opens it at the new setting. With the port closed the next call alone is enough.
    if (PortIsOpen()) OnOpen(); // "Close" first
    OnOpen();
}

void CConfigDlg::UsePortSetting(uint32_t baud, char parity)
{
    m_cbPcBaud.SetCurSel(ModuleBaudIndex(baud));
    m_cbPcParity.SetCurSel(ModuleParityIndex(parity));
    if (PortIsOpen()) OnOpen(); // "Close" first
    OnOpen();
}

void CConfigDlg::OnHelpButton()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

ModuleSelections CConfigDlg::CurrentSelections() const
{
    // ReadModule sets this for the length of its call, so that the request and the recorder's
    // context both name its module and not the one in the lists.
    if (m_readAs) return *m_readAs;
    ModuleSelections s;
    s.moduleId = m_cbModuleId.GetCurSel();
    s.model = m_cbModel.GetCurSel();
    s.newId = m_cbNewId.GetCurSel();
    s.modBaud = m_cbModBaud.GetCurSel();
    s.modParity = m_cbModParity.GetCurSel();
    s.mode = m_cbMode.GetCurSel();
    return s;
}

void CConfigDlg::SendRequest(RequestKind kind)
{
    // Armed before anything is sent, so the first byte of the reply finds the buffer ready for
    // this kind of request.
    ArmReplyBuffer(m_Reply, kind);
    m_strSend = "";
    // Shown in advance: it stays until a reply brings a status text, so no time-out is needed to
    // report silence.
    m_stStatus.SetWindowText("No response!");
    const RequestFrame frame = BuildRequestFrame(kind, CurrentSelections());
    for (uint8_t byte : frame) AppendHexText(m_strSend, byte);
    // The control must have the new text before UpdateData(TRUE), which would otherwise overwrite
    // m_strSend with the previous request.
    SetDlgItemText(IDC_SEND_AREA, m_strSend);
    UpdateData(TRUE);
    // What goes out is what the Send Data Area says.
    const std::vector<uint8_t> bytes = HexTextToBytes(m_strSend);
    m_SerialPort.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Comes after the write because it passes on the port's queued and sent block numbers.
    RecordRequest(kind);
    m_strRecv = "";
    SetDlgItemText(IDC_RECV_AREA, "");
}

ReadContext CConfigDlg::ReadTarget() const
{
    const LineState line = m_SerialPort.GetDCB();
    // While polling, the spacing of the series is the poll interval; otherwise it is what
    // ReadInSeries was given, and 0 for a single read.
    const int32_t seriesMs = Polling() ? static_cast<int32_t>(m_nPollIntervalMs) : m_seriesMs;
    return {"COM" + std::to_string(m_SerialPort.GetPortNumber()), CurrentSelections(), line.baud, line.parity, seriesMs};
}

void CConfigDlg::ReadInSeries(int32_t everyMs)
{
    // OnRead records its request before it returns, so the interval is needed just around this
    // call and later single reads see 0 again.
    m_seriesMs = everyMs;
    OnRead();
    m_seriesMs = 0;
}

void CConfigDlg::ReadModule(int id, Model model, Mode mode, int32_t everyMs)
{
    // Starts from the dialog's selections, so what is not given here, and the mode when it is
    // Mode::None, stays as chosen there.
    ModuleSelections s = CurrentSelections();
    s.moduleId = IndexOfId(id);
    s.model = ModelIndex(model);
    if (mode != Mode::None) s.mode = ModeRegister(mode);
    m_readAs = s;
    ReadInSeries(everyMs);
    m_readAs.reset();
}

void CConfigDlg::RecordRequest(RequestKind kind)
{
    // Reads without an open port go nowhere: they are no part of the session.
    ReadContext read;
    const bool isRead = kind == ReadInputs && PortIsOpen();
    if (isRead) read = ReadTarget();
    // Other requests are reported too, with a null context, so the recorder knows of traffic that
    // is no read of inputs.
    m_Recorder.RequestQueued(m_SerialPort.QueuedBlock(), isRead ? &read : nullptr, m_SerialPort.SentBlock(), NowMs());
    AfterReadVerdicts();
}

void CConfigDlg::InterruptReads()
{
    m_Recorder.Interrupt(m_SerialPort.SentBlock());
    AfterReadVerdicts();
}

void CConfigDlg::OnCallModule()
{
    SendRequest(ReadParameters);
}

void CConfigDlg::OnSetId()
{
    SendRequest(SetId);
}

void CConfigDlg::OnSetBaud()
{
    SendRequest(SetBaud);
}

void CConfigDlg::OnSetParity()
{
    SendRequest(SetParity);
}

// The Read button, the poll timer and ReadInSeries all come through here, so their reads are sent
// and recorded alike.
void CConfigDlg::OnRead()
{
    SendRequest(ReadInputs);
}

void CConfigDlg::OnSetMode()
{
    SendRequest(SetMode);
}

LRESULT CConfigDlg::OnPortByte(WPARAM wParam, LPARAM)
{
    // While a search holds the port it takes the byte, and neither the dialog's reply nor the
    // recorder sees it.
    if (m_searchLease.Deliver(static_cast<uint8_t>(wParam))) return 0;
    // Brings the members up to date with the controls, so that the UpdateData(FALSE) further down
    // does not put old values over what the user has chosen.
    UpdateData(TRUE);
    const uint8_t byte = static_cast<uint8_t>(wParam);
    StoreReplyByte(m_Reply, byte);
    AppendHexText(m_strRecv, byte);
    SetDlgItemText(IDC_RECV_AREA, m_strRecv);

    const ModuleSelections selections = CurrentSelections();
    // The reply is evaluated after each byte; until one completes something to act on, dispatched
    // is false and the controls below stay untouched.
    const ReplyOutcome outcome = EvaluateReply(m_Reply, selections);
    if (m_Recorder.ReadPending()) {
        // The recorder keeps its own reply per read, in the line's order and time.
        m_Recorder.LineByte(byte, m_SerialPort.SentBlock(), m_SerialPort.LineTimeMs());
        AfterReadVerdicts();
    }
    if (!outcome.dispatched) return 0;
    // The lists move just for the values this reply carries; the rest keep their selection.
    if (outcome.newIdIndex) m_cbNewId.SetCurSel(*outcome.newIdIndex);
    if (outcome.modBaudIndex) m_cbModBaud.SetCurSel(*outcome.modBaudIndex);
    if (outcome.modParityIndex) m_cbModParity.SetCurSel(*outcome.modParityIndex);
    if (outcome.modeIndex) m_cbMode.SetCurSel(*outcome.modeIndex);
    if (outcome.inputsRead) {
        m_nRawInput = outcome.rawInputs;
        m_fInput = outcome.inputs;
    }
    if (!outcome.status.empty()) m_stStatus.SetWindowText(outcome.status);
    // This is what brings new input values from m_fInput to the screen.
    if (outcome.exchangeToControls) UpdateData(FALSE);
    return 0;
}

bool CConfigDlg::OpenPortAt(unsigned port, int baud, char parity)
{
    // Eight data bits and one stop bit are fixed for each open, which is why OnOpen can write
    // ",8,1" into the port text.
    return m_SerialPort.OpenPort(this, port, baud, parity, 8, 1, PORT_EVENT_MASK, PORT_TX_BUFFER_SIZE);
}

// Leaves the request buttons alone: OnOpen and OnPolling enable them afterwards, while OnQuit is
// ending the program anyway.
void CConfigDlg::StopPolling()
{
    KillTimer(POLL_TIMER_ID);
    m_btnPolling.SetWindowText("Polling");
}

void CConfigDlg::ClosePort()
{
    // Done first, so that the sent block number is read while the old port is still the current
    // one.
    InterruptReads();
    OpenPortAt(MaxSerialPortNum, 9600, 'N');
}

void CConfigDlg::EnableRequestButtons(BOOL enable)
{
    for (int id : kRequestButtons)
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable);
}

void CConfigDlg::OnOpen()
{
    const std::string caption = m_btnOpen.GetWindowText();
    UpdateData(TRUE);
    if (caption == "Close") {
        ClosePort();
        m_btnOpen.SetWindowText("Open");
        UpdateData(FALSE);
        m_stPortInfo.SetWindowText("");
        // Closing ends polling as well; otherwise the timer would go on sending reads with no port
        // open.
        if (Polling()) {
            StopPolling();
            EnableRequestButtons(TRUE);
        }
        return;
    }
    if (m_cbPort.GetCount() <= 0) return;

    UpdateData(TRUE);
    const int portnr = ComNumberOf(m_strPort);
    const int baud = std::atoi(m_strBaud.c_str());
    const char parity = m_strParity.empty() ? '\0' : m_strParity[0];
    // A number outside 1..65 names no port; it fails like an absent device.
    const bool opened = portnr >= 1 && portnr <= static_cast<int>(MaxSerialPortNum) &&
                        OpenPortAt(static_cast<unsigned>(portnr), baud, parity);
    // On failure the caption and the port text are left alone, so the dialog still shows the port
    // as closed and the next click tries again.
    if (!opened) {
        AfxMessageBox("The serial port has been occupied!");
        return;
    }
    m_SerialPort.StartMonitor();
    m_btnOpen.SetWindowText("Close");
    UpdateData(FALSE);
    // Gives a text such as "9600,N,8,1". OnPolling takes an empty text to mean that no port is
    // open, so this must be set on opening and cleared on closing.
    std::string info = m_strBaud;
    info += ",";
    info += parity;
    info += ",8,1";
    m_stPortInfo.SetWindowText(info);
}

namespace {

// Whether the program may end now: an unfinished loop check asks first.
bool LoopCheckLetsGo(CompanionWindows* companions)
{
    LoopCheckWindow* loop = companions ? companions->LoopCheck() : nullptr;
    // A loop check window that was never made has nothing unfinished, so it does not hold up the
    // exit.
    return !loop || loop->MayQuit();
}

} // namespace

// OK and Cancel both end the dialog, so both ask the loop check first.
void CConfigDlg::OnOK()
{
    if (LoopCheckLetsGo(m_pCompanions.get())) CDialog::OnOK();
}

void CConfigDlg::OnCancel()
{
    if (LoopCheckLetsGo(m_pCompanions.get())) CDialog::OnCancel();
}

void CConfigDlg::OnQuit()
{
    // Asked before anything is stopped, so a refusal leaves the search, polling and the port as
    // they were.
    if (!LoopCheckLetsGo(m_pCompanions.get())) return;
    // A search gives the port back first, so that the close below is the last word.
    m_searchLease.CancelSearch();
    UpdateData(TRUE);
    // Tested after the search is cancelled, because giving the port back can start the poll timer
    // again.
    if (Polling()) {
        StopPolling();
        UpdateData(FALSE);
    }
    ClosePort();
    PostQuitMessage(0);
}

void CConfigDlg::OnPolling()
{
    UpdateData(TRUE);
    if (m_stPortInfo.GetWindowText().empty()) {
        AfxMessageBox("Please open the communication port (Serial port)!");
        return;
    }
    if (Polling()) {
        StopPolling();
        EnableRequestButtons(TRUE);
        UpdateData(FALSE);
    } else {
        // The first read comes one interval after the click, not at once. The request buttons stay
        // disabled so that a manual request does not mix with the polled ones.
        SetTimer(POLL_TIMER_ID, m_nPollIntervalMs);
        m_btnPolling.SetWindowText("Stop Poll");
        EnableRequestButtons(FALSE);
    }
}

void CConfigDlg::OnTimer(UINT_PTR nIDEvent)
{
    UpdateData(TRUE);
    // The timer's id is not looked at, so each timer event of this dialog sends a read. It does
    // not wait for the last reply: a module that stays silent is asked again at the next tick.
    OnRead();
    CDialog::OnTimer(nIDEvent);
}
