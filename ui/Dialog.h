#pragma once
// CDialog: a dialog built from a template in dialog units (on Linux with Qt Widgets, on Windows
// with the system's dialog manager from an in-memory template), with controls addressed by number, data exchange, window timers, a window menu and the base OK/Cancel
// handling (no push button is a default button; Enter outside a push button is OK with an
// exchange, Enter on a push button clicks it; Esc and the close box are Cancel).

#include "Afx.h"
#include "DialogTemplate.h"
#include "DialogWindow.h" // the platform's window under the dialog: ui/qt or ui/win32
#include "Wnd.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDataExchange;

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
    // The window's own system menu, where the window system has one, which the items are added
    // to as well.
    void Attach(MenuHandle menu) { m_hMenu = menu; }
    MenuHandle GetSafeHmenu() const { return m_hMenu; }

private:
    std::vector<Item> m_items;
    MenuHandle m_hMenu = nullptr;
};

class CDialog : public DialogWindow {
    friend class DialogWindow;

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
    void SetIcon(HICON icon, BOOL bBigIcon);

    // Runs `job` once on the dialog's thread, after what is queued there; callable from any
    // thread (the serial channel's owner uses it to hand over its jobs).
    void PostToDialogThread(std::function<void()> job);

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);
    virtual void OnTimer(UINT_PTR id);
    // The interval of an armed timer, 0 when it is not armed.
    UINT ArmedTimerInterval(UINT_PTR id) const;

    const DialogTemplate& Template() const { return m_template; }

    // What the exchange last read from a value box or list, valid until the control changes
    // (by the user or the program), so reading an unchanged control costs nothing.
    struct ExchangeCache {
        bool valid = false;
        float number = 0;
        std::string text;
    };
    ExchangeCache& CacheOf(int id) { return m_exchangeCaches[id]; }

private:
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
