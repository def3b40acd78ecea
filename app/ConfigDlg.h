#pragma once
// The main dialog: the module's lists, the request buttons, the data areas, the open/close,
// polling and quit workflow, and the received bytes of the serial channel.

#include "CompanionWindows.h"
#include "Dialog.h"
#include "ModuleSearch.h"
#include "ReadRecorder.h"
#include "ReplyDispatch.h"
#include "SearchHost.h"
#include "SearchLease.h"
#include "SerialPort.h"
#include "WinApp.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

constexpr UINT_PTR POLL_TIMER_ID = 1;
constexpr UINT POLL_INTERVAL_MS = 500;
constexpr uint32_t PORT_EVENT_MASK = EV_RXCHAR | EV_CTS;
constexpr unsigned PORT_TX_BUFFER_SIZE = 512;

class CConfigDlg : public CDialog, public ISerialPortOwner, public SearchHost {
public:
    explicit CConfigDlg(CDialog* pParent = nullptr);
    ~CConfigDlg() override;

    // Message map handlers.
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    HICON OnQueryDragIcon() const override { return m_hIcon; }
    void OnOpen();
    void OnCallModule();
    LRESULT OnPortByte(WPARAM wParam, LPARAM lParam);
    void OnSetId();
    void OnSetBaud();
    void OnSetParity();
    void OnQuit();
    // Enter and Esc (and the close box) end the dialog as the base dialog does, once an
    // unfinished loop check lets them.
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnPolling();
    void OnHelpButton();
    void OnRead();
    void OnSetMode();

    // The serial channel's owner.
    void PostToOwnerThread(std::function<void()> job) override;
    void OnSerialNotification(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void ShowCommError(const std::string& text) override;

    // Read access for tests and tools.
    const ReplyBuffer& Reply() const { return m_Reply; }
    const std::array<uint32_t, 4>& RawInputs() const { return m_nRawInput; }
    const std::array<float, 4>& Inputs() const { return m_fInput; }
    const std::string& ReceivedText() const { return m_strRecv; }
    CSerialPort& SerialPort() { return m_SerialPort; }

    // The trend's and the log's view of the reads, shared by the companion windows.
    ReadRecorder& Recorder() { return m_Recorder; }
    CompanionWindows* Companions() { return m_pCompanions.get(); }
    // Logs every read to `path` from now on ("" stops logging); false with a message box when
    // the file cannot be made.
    bool LogTo(const std::string& path);
    // Polling's interval (500 ms unless the trend window changed it); a running poll takes
    // the new one at once.
    void SetPollInterval(UINT ms);
    UINT PollInterval() const { return m_nPollIntervalMs; }
    // Whether Polling runs (its button says "Stop Poll").
    bool Polling() const { return m_btnPolling.GetWindowText() == "Stop Poll"; }
    // Where a read sent now goes: the port's name, its line, the dialog's selections and the
    // interval of the series it is part of (Polling's, or ReadInSeries's).
    ReadContext ReadTarget() const;
    // A Read that a companion repeats every `everyMs` (its trace joins the one before).
    void ReadInSeries(int32_t everyMs);
    // A Read of another module of the line than the lists name (the panel's live table): its ID,
    // model and mode for the request and its verdict; the lists stay as they are.
    void ReadModule(int id, Model model, Mode mode, int32_t everyMs);
    // Whether the operator's port is open (the port settings line says so).
    bool PortIsOpen() const { return !m_stPortInfo.GetWindowText().empty(); }

    // Find module on the dialog's own channel: while a search runs, the line's bytes go to
    // `sink`, polling waits and the buttons that use the port are disabled; at its end the port
    // is as the search found it (open at its settings and polling, or closed). `cancel` stops
    // the search (Quit calls it before it closes the port).
    bool SearchBegins(std::function<void(uint8_t)> sink, std::function<void()> cancel, std::string& error) override;
    bool SearchSwitchTo(uint32_t baud, char parity, std::string& error) override;
    void SearchSend(const uint8_t* bytes, size_t count) override;
    void SearchEnds() override;
    bool Searching() const { return m_searchLease.Held(); }
    // Sets the port settings, Module ID, model and mode lists to a found module and opens the
    // port at its setting, as the operator would with Open.
    void UseFoundModule(const FoundModule& module) override;
    // Sets the port settings lists and opens the port there (closing it first when open), as the
    // operator would; the module lists stay as they are.
    void UsePortSetting(uint32_t baud, char parity);
    bool SearchFoundPortOpen(uint32_t& baud, char& parity) const override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void InitControls();
    ModuleSelections CurrentSelections() const;
    void SendRequest(RequestKind kind);
    // Tells the recorder of the request just queued, and of reads the dialog itself ends.
    void RecordRequest(RequestKind kind);
    void InterruptReads();
    void ClosePort();
    // The channel opened on a port with the dialog's framing (8 data bits, 1 stop bit), event
    // mask and output buffer; port 65 closes it.
    bool OpenPortAt(unsigned port, int baud, char parity);
    // The poll timer stopped and the button back to "Polling".
    void StopPolling();
    void EnableRequestButtons(BOOL enable);
    void AfterReadVerdicts();
    void ShowLoggingInTitle();
    unsigned ChosenPortNumber() const;
    void EnablePortButtons(BOOL enable);

    CSerialPort m_SerialPort;
    ReplyBuffer m_Reply;
    std::array<uint32_t, 4> m_nRawInput{};
    CComboBox m_cbModel;
    CComboBox m_cbMode;
    CButton m_btnPolling;
    CStatic m_stPortInfo;
    CStatic m_stStatus;
    CButton m_btnOpen;
    CComboBox m_cbNewId;
    CComboBox m_cbModParity;
    CComboBox m_cbModBaud;
    CComboBox m_cbModuleId;
    CComboBox m_cbPcParity;
    CComboBox m_cbPcBaud;
    CComboBox m_cbPort;
    std::string m_strRecv;
    std::string m_strSend;
    std::string m_strPort;
    std::string m_strBaud;
    std::string m_strParity;
    std::array<float, 4> m_fInput{};
    HICON m_hIcon;
    ReadRecorder m_Recorder;
    uint64_t m_nRecorderSeen = 0;
    UINT m_nPollIntervalMs = POLL_INTERVAL_MS;
    int32_t m_seriesMs = 0; // while ReadInSeries reads
    std::optional<ModuleSelections> m_readAs; // while ReadModule reads
    std::string m_strCaption;
    std::unique_ptr<CompanionWindows> m_pCompanions;
    SearchLease m_searchLease; // the port lent to Find module

};
