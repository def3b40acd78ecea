#pragma once
// CDialog: a dialog built from a template in dialog units (on Linux with Qt Widgets, on Windows
// with the system's dialog manager from an in-memory template), with controls addressed by number, data exchange, window timers, a window menu and the base OK/Cancel
// handling (no push button is a default button; Enter outside a push button is OK with an
// exchange, Enter on a push button clicks it; Esc and the close box are Cancel).

#include "Afx.h"
#include "DialogTemplate.h"
#include "Wnd.h"

#ifndef _WIN32
#include <QDialog>
#endif

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDataExchange;
#ifndef _WIN32
class QMenu;
class DataArea;
class QTimer;
#endif

// The window menu. Where the window system gives the program no system menu of its own
// (X11, Wayland), its items are the end of the dialog's context menu.
class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        std::string text;
    };
    BOOL AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
    // Gives the item of command `id` a new text; FALSE when there is no such item.
    BOOL ModifyMenu(UINT id, const std::string& text);
    const std::vector<Item>& Items() const { return m_items; }
#ifdef _WIN32
    // The window's own system menu, which the items are added to as well.
    void Attach(HMENU menu) { m_hMenu = menu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
#endif

private:
    std::vector<Item> m_items;
#ifdef _WIN32
    HMENU m_hMenu = nullptr;
#endif
};

#ifdef _WIN32
class CDialog {
#else
class CDialog : public QDialog {
#endif
public:
    explicit CDialog(const DialogTemplate& dialogTemplate, CDialog* pParentWnd = nullptr);
    virtual ~CDialog();

    // Builds the window and its controls and runs OnInitDialog, without showing it.
    bool Create();
    // Create, show, and run the dialog's own loop until it ends; returns its result.
    int DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    WindowHandle Control(int id) const;
    CWnd* GetDlgItem(int id);
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id);

    virtual void OnOK();
    virtual void OnCancel();
    // A click of a push button; the base handles IDOK and IDCANCEL.
    virtual void OnCommand(int id);
    // A command of the window menu; the base does the system's default (minimise, close, ...).
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    // The picture shown while the minimised dialog is dragged (none: the system's own).
    virtual HICON OnQueryDragIcon() const { return HICON{}; }

    CMenu* GetSystemMenu(BOOL bRevert);
    // The caption of the dialog's window.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
#ifdef _WIN32
    void SetIcon(HICON icon, BOOL bBigIcon);
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Whether the dialog is created and not yet destroyed.
    bool IsWindowCreated() const { return m_hWnd != nullptr; }
    // Runs the dialog's messages until `done` says so (the modal loop, and tests' pumping).
    void PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs = INFINITE);
    // How the last run ended (IDOK, IDCANCEL, ...), as the Qt backend's result().
    int result() const { return m_modalResult; }
    bool IsEnded() const { return m_modalDone; }
#else
    void SetIcon(const QIcon& icon, BOOL bBigIcon);
    // The context menu that stands in for the window menu.
    QMenu* BuildSystemMenu(QWidget* parent);
#endif

    // Runs `job` once on the dialog's thread, after what is queued there; callable from any
    // thread (the serial channel's owner uses it to hand over its jobs).
    void PostToDialogThread(std::function<void()> job);

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);
    virtual void OnTimer(UINT_PTR id);
    // The interval of an armed timer, 0 when it is not armed.
    UINT ArmedTimerInterval(UINT_PTR id) const;

    const DialogTemplate& Template() const { return m_template; }
#ifndef _WIN32
    // Pixel rectangle of a control template, from the dialog font's base units.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
#endif

    // What the exchange last read from a value box or list, valid until the control changes
    // (by the user or the program), so reading an unchanged control costs nothing.
    struct ExchangeCache {
        bool valid = false;
        float number = 0;
        std::string text;
    };
    ExchangeCache& CacheOf(int id) { return m_exchangeCaches[id]; }
#ifndef _WIN32
    // Sets a data area to `value`. When the area already holds the beginning of `value`, only
    // the new tail is added. "Holds the beginning" is judged by the length and the first and
    // last bytes of what the area holds (not the whole text): the dialog only ever appends to or
    // replaces its data areas' members, and an edit by the user is always compared in full.
    static void WriteAreaText(DataArea* area, const std::string& value);
    // Whether `member` holds the area's text, judged the same way.
    static bool AreaHolds(const DataArea* area, const std::string& member);
#endif

protected:
#ifdef _WIN32
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
#else
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
#endif

private:
#ifdef _WIN32
    HWND m_hWnd = nullptr;
    CDialog* m_pParentWnd = nullptr;
    bool m_modalDone = false;
    int m_modalResult = IDCANCEL;
    std::map<UINT_PTR, UINT> m_timers;
    // The controls by number, looked up once: the system's lookup asks the window server each
    // time (under Wine some tens of microseconds), and a data exchange asks for every control.
    // The controls live as long as the dialog's window.
    mutable std::map<int, HWND> m_controlHandles;
#else
    void BuildControls();
    QFont DialogFont() const;

    int m_baseX = 6, m_baseY = 13;
    std::map<int, QWidget*> m_controls;
    std::map<UINT_PTR, QTimer*> m_timers;
#endif
    DialogTemplate m_template;
    bool m_created = false;
    std::map<int, CWnd> m_tempWrappers;
    std::map<int, ExchangeCache> m_exchangeCaches;
    CMenu m_systemMenu;
    bool m_ending = false;
};

// The context of one exchange: its direction and whether an entry has refused a value (the
// later entries then do nothing).
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL bSaveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(bSaveAndValidate) {}
    void Fail() { m_bFailed = true; }
    bool Failed() const { return m_bFailed; }

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;

private:
    bool m_bFailed = false;
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);
void DDX_CBString(CDataExchange* pDX, int id, std::string& value);

// "%.*g" with precision 6 for a float, whatever the process's locale.
std::string FormatFloatForDisplay(float value);
// A decimal number with optional blanks or tabs around it, from at most the first 31
// characters; false for anything else (an empty text included).
bool ParseFloatText(const std::string& text, float& value);
