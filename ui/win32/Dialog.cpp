// CDialog on Windows: the system's dialog manager runs a template built in memory from the same
// template data as on Linux (DLGTEMPLATEEX), so Tab order, Enter, Esc and the close box are the
// system's own.
#include "Dialog.h"

#include "DataAreaWindow.h"
#include "TextConversion.h"
#include "ToolTips.h"
#include "WinApp.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Marks the windows that are our dialogs (the dialog object as its value).
const wchar_t* const kDialogProperty = L"VelmorDialog";

// Posted to the dialog with a heap-held job in lParam.
constexpr UINT WM_RUN_POSTED_JOB = WM_APP + 1;

// Control classes of a dialog template as the system's atoms.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;

class TemplateWriter {
public:
    void Word(WORD w) { Append(&w, sizeof w); }
    void Dword(DWORD d) { Append(&d, sizeof d); }
    void Short(short s) { Append(&s, sizeof s); }
    void Text(const std::string& utf8)
    {
        const std::wstring wide = WideFromUtf8(utf8);
        Append(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    }
    // A template's or an item's styles: the extended form puts a help id and the extended
    // style first, the standard form the style first.
    void Styles(bool extended, DWORD style, DWORD exStyle)
    {
        if (extended) {
            Dword(0); // help id
            Dword(exStyle);
            Dword(style);
        } else {
            Dword(style);
            Dword(exStyle);
        }
    }
    void AlignToDword()
    {
        while (m_bytes.size() % 4) m_bytes.push_back(0);
    }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    void Append(const void* data, size_t size)
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    std::vector<BYTE> m_bytes;
};

struct ControlClass {
    WORD atom; // 0: our own class, by name
    DWORD style;
};

ControlClass ClassOf(const ControlTemplate& c)
{
    switch (c.kind) {
    case ControlKind::DropDownList: return {kComboBoxAtom, CBS_DROPDOWNLIST | WS_VSCROLL};
    case ControlKind::GroupBox: return {kButtonAtom, BS_GROUPBOX};
    case ControlKind::Label: return {kStaticAtom, SS_LEFT};
    case ControlKind::PushButton: return {kButtonAtom, BS_PUSHBUTTON};
    case ControlKind::DefPushButton: return {kButtonAtom, BS_DEFPUSHBUTTON};
    case ControlKind::DataArea: return {0, WS_VSCROLL | WS_BORDER};
    case ControlKind::ValueBox: return {kEditAtom, ES_AUTOHSCROLL | WS_BORDER};
    case ControlKind::Icon: return {kStaticAtom, SS_ICON};
    }
    return {kStaticAtom, SS_LEFT};
}

// The template as the system's dialog manager reads it: DLGTEMPLATEEX (with the font's
// weight, italic flag and character set) or the standard DLGTEMPLATE, as the data says.
std::vector<BYTE> BuildTemplate(const DialogTemplate& t)
{
    TemplateWriter w;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    if (t.minimizeBox) style |= WS_MINIMIZEBOX;
    if (t.centerOnScreen) style |= DS_CENTER;
    const DWORD exStyle = t.appWindow ? WS_EX_APPWINDOW : 0;
    if (t.extendedTemplate) {
        w.Word(1);      // version
        w.Word(0xFFFF); // extended template
    }
    w.Styles(t.extendedTemplate, style, exStyle);
    w.Word(static_cast<WORD>(t.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(static_cast<short>(t.cx));
    w.Short(static_cast<short>(t.cy));
    w.Word(0); // no menu
    w.Word(0); // the dialog class
    w.Text(t.caption);
    w.Word(static_cast<WORD>(t.fontPoints));
    if (t.extendedTemplate) {
        w.Word(0);      // weight: the default
        w.Word(0x0100); // not italic; character set 1 (DEFAULT_CHARSET)
    }
    w.Text(t.fontFace);
    for (const ControlTemplate& c : t.controls) {
        w.AlignToDword();
        const ControlClass cls = ClassOf(c);
        DWORD controlStyle = WS_CHILD | WS_VISIBLE | cls.style;
        if (c.tabStop) controlStyle |= WS_TABSTOP;
        // Labels (and the About box's OK) start a group: arrow keys move within a group only.
        if (c.kind == ControlKind::Label || c.kind == ControlKind::DefPushButton) controlStyle |= WS_GROUP;
        DWORD controlExStyle = 0;
        if (c.kind == ControlKind::DataArea) controlExStyle |= WS_EX_STATICEDGE;
        if (c.modalFrame) controlExStyle |= WS_EX_DLGMODALFRAME;
        w.Styles(t.extendedTemplate, controlStyle, controlExStyle);
        w.Short(static_cast<short>(c.x));
        w.Short(static_cast<short>(c.y));
        w.Short(static_cast<short>(c.cx));
        w.Short(static_cast<short>(c.cy));
        const DWORD id = static_cast<DWORD>(c.id == -1 ? 0xFFFF : c.id);
        if (t.extendedTemplate)
            w.Dword(id);
        else
            w.Word(static_cast<WORD>(id));
        if (cls.atom) {
            w.Word(0xFFFF);
            w.Word(cls.atom);
        } else {
            w.Text(Utf8FromWide(kDataAreaClass));
        }
        if (c.kind == ControlKind::Icon) {
            w.Word(0xFFFF);
            w.Word(static_cast<WORD>(c.iconId));
        } else {
            w.Text(c.caption);
        }
        w.Word(0); // no creation data
    }
    return w.Bytes();
}

bool IsPushButton(HWND control)
{
    wchar_t cls[16] = {};
    ::GetClassNameW(control, cls, 16);
    if (_wcsicmp(cls, L"Button") != 0) return false;
    const LONG_PTR type = ::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

} // namespace

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text)
{
    m_items.push_back({flags, id, text});
    if (!m_hMenu) return TRUE;
    if (flags & MF_SEPARATOR) return ::AppendMenuW(m_hMenu, MF_SEPARATOR, 0, nullptr);
    return ::AppendMenuW(m_hMenu, flags, id, WideFromUtf8(text).c_str());
}

BOOL CMenu::ModifyMenu(UINT id, const std::string& text)
{
    for (Item& item : m_items)
        if (item.id == id && !(item.flags & MF_SEPARATOR)) {
            item.text = text;
            if (!m_hMenu) return TRUE;
            return ::ModifyMenuW(m_hMenu, id, MF_BYCOMMAND | MF_STRING, id, WideFromUtf8(text).c_str());
        }
    return FALSE;
}

void CDialog::SetWindowText(const std::string& text)
{
    if (m_hWnd) ::SetWindowTextW(m_hWnd, WideFromUtf8(text).c_str());
    else m_template.caption = text;
}

std::string CDialog::GetWindowText() const
{
    if (!m_hWnd) return m_template.caption;
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(m_hWnd, text.data(), length + 1)));
    return Utf8FromWide(text);
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CDialog* pParentWnd)
    : DialogWindow(pParentWnd), m_template(dialogTemplate)
{
}

CDialog& DialogWindow::Dialog()
{
    return static_cast<CDialog&>(*this);
}

CDialog::~CDialog()
{
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

bool CDialog::Create()
{
    if (m_created) return true;
    if (!RegisterDataAreaClass()) return false;
    const std::vector<BYTE> bytes = BuildTemplate(m_template);
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    HWND hwnd = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
    m_created = hwnd != nullptr;
    return m_created;
}

INT_PTR CALLBACK DialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        ::SetPropW(hwnd, kDialogProperty, reinterpret_cast<HANDLE>(lParam));
        DialogWindow* self = reinterpret_cast<CDialog*>(lParam);
        self->m_hWnd = hwnd;
        return self->HandleMessage(message, wParam, lParam);
    }
    DialogWindow* self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE;
    const INT_PTR result = self->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kDialogProperty);
        self->m_hWnd = nullptr;
        self->Dialog().m_created = false;
        self->m_controlHandles.clear();
    }
    return result;
}

INT_PTR DialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        Dialog().m_systemMenu.Attach(::GetSystemMenu(m_hWnd, FALSE));
        if (!Dialog().m_template.centerOnScreen && m_pParentWnd && m_pParentWnd->GetSafeHwnd()) {
            // Centred over its owner.
            RECT owner, self;
            ::GetWindowRect(m_pParentWnd->GetSafeHwnd(), &owner);
            ::GetWindowRect(m_hWnd, &self);
            const int x = (owner.left + owner.right) / 2 - (self.right - self.left) / 2;
            const int y = (owner.top + owner.bottom) / 2 - (self.bottom - self.top) / 2;
            ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return Dialog().OnInitDialog();
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        // Enter and Esc arrive from the dialog manager as IDOK / IDCANCEL; a push button's click
        // as BN_CLICKED. Any change of a value box or list makes its cached value stale.
        if (id == IDOK || id == IDCANCEL || (code == BN_CLICKED && (!control || IsPushButton(control)))) {
            Dialog().OnCommand(id);
        } else if (code == EN_CHANGE || code == CBN_SELCHANGE) {
            Dialog().m_exchangeCaches[id].valid = false;
            if (code == CBN_SELCHANGE) RefreshComboToolTip(control);
        }
        return TRUE;
    }
    case WM_SYSCOMMAND:
        Dialog().OnSysCommand(static_cast<UINT>(wParam), lParam);
        return TRUE;
    case WM_QUERYDRAGICON:
        // One of the messages whose answer a dialog procedure returns itself.
        return reinterpret_cast<INT_PTR>(Dialog().OnQueryDragIcon());
    case WM_TIMER:
        Dialog().OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_RUN_POSTED_JOB: {
        auto* job = reinterpret_cast<std::function<void()>*>(lParam);
        (*job)();
        delete job;
        return TRUE;
    }
    case WM_DESTROY: {
        // Jobs posted but not run are dropped with the window (their senders do not wait on
        // them once they stop).
        MSG pending;
        while (::PeekMessageW(&pending, m_hWnd, WM_RUN_POSTED_JOB, WM_RUN_POSTED_JOB, PM_REMOVE))
            delete reinterpret_cast<std::function<void()>*>(pending.lParam);
        return FALSE;
    }
    default: return FALSE;
    }
}

void DialogWindow::PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG end = timeoutMs == INFINITE ? 0 : ::GetTickCount64() + timeoutMs;
    while (!done()) {
        // Looked at with every message too: a loop that always has one waiting still ends.
        if (end && ::GetTickCount64() >= end) return;
        MSG msg;
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DWORD wait = INFINITE;
            if (end) {
                const ULONGLONG now = ::GetTickCount64();
                if (now >= end) return;
                wait = static_cast<DWORD>(end - now);
            }
            ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit message ends the main dialog's run; an inner loop passes it on.
            if (m_pParentWnd)
                ::PostQuitMessage(static_cast<int>(msg.wParam));
            else
                m_modalResult = static_cast<int>(msg.wParam);
            m_modalDone = true;
            return;
        }
        HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        // F1 in one of our dialogs raises its help command (ID_HELP), whichever control has
        // the focus; a message box's own F1 stays its own.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && root) {
            if (auto* dialog = static_cast<CDialog*>(::GetPropW(root, kDialogProperty))) {
                dialog->OnCommand(static_cast<int>(ID_HELP));
                continue;
            }
        }
        // Each dialog's keys (Tab, Enter, Esc, Space) go through the dialog manager.
        if (root && ::IsDialogMessageW(root, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

int CDialog::DoModal()
{
    m_modalDone = false;
    m_modalResult = IDCANCEL;
    if (!Create()) return -1;
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (owner) ::EnableWindow(owner, FALSE);
    ::ShowWindow(m_hWnd, SW_SHOW);
    PumpMessagesUntil([this] { return m_modalDone || !m_hWnd; });
    if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    for (auto& [id, interval] : m_timers) ::KillTimer(m_hWnd, id);
    m_timers.clear();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    return m_modalResult;
}

void CDialog::EndDialog(int result)
{
    m_modalResult = result;
    m_modalDone = true;
    if (m_hWnd) {
        for (auto& [id, interval] : m_timers) ::KillTimer(m_hWnd, id);
        m_timers.clear();
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

WindowHandle CDialog::Control(int id) const
{
    if (!m_hWnd) return nullptr;
    if (const auto known = m_controlHandles.find(id); known != m_controlHandles.end()) return known->second;
    HWND control = ::GetDlgItem(m_hWnd, id);
    if (control) m_controlHandles[id] = control;
    return control;
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

void CDialog::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The system's own handling: minimise, move, close (which comes back as IDCANCEL), ...
    if (m_hWnd) ::DefWindowProcW(m_hWnd, WM_SYSCOMMAND, nID, lParam);
}

void CDialog::SetIcon(HICON icon, BOOL bBigIcon)
{
    if (m_hWnd) ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void CDialog::PostToDialogThread(std::function<void()> job)
{
    auto* held = new std::function<void()>(std::move(job));
    if (!m_hWnd || !::PostMessageW(m_hWnd, WM_RUN_POSTED_JOB, 0, reinterpret_cast<LPARAM>(held))) delete held;
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT elapseMs)
{
    if (!m_hWnd || !::SetTimer(m_hWnd, id, elapseMs, nullptr)) return 0;
    m_timers[id] = elapseMs;
    return id;
}

BOOL CDialog::KillTimer(UINT_PTR id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return FALSE;
    m_timers.erase(it);
    return m_hWnd ? ::KillTimer(m_hWnd, id) : FALSE;
}

UINT CDialog::ArmedTimerInterval(UINT_PTR id) const
{
    const auto it = m_timers.find(id);
    return it == m_timers.end() ? 0 : it->second;
}
