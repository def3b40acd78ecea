#pragma once
// What a dialog is on Windows, under CDialog: a dialog window of the system's dialog manager,
// made from an in-memory template, whose messages go to the dialog's handlers, and the loop that
// runs it.

#include "AfxTypes.h"

#include <functional>
#include <map>

class CDialog;

class DialogWindow {
public:
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Whether the dialog is created and not yet destroyed.
    bool IsWindowCreated() const { return m_hWnd != nullptr; }
    // Runs the dialog's messages until `done` says so (the modal loop, and tests' pumping).
    void PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs = INFINITE);
    // How the last run ended (IDOK, IDCANCEL, ...), as the Qt backend's result().
    int result() const { return m_modalResult; }
    bool IsEnded() const { return m_modalDone; }

protected:
    explicit DialogWindow(CDialog* parent) : m_pParentWnd(parent) {}

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    CDialog* m_pParentWnd = nullptr;
    bool m_modalDone = false;
    int m_modalResult = IDCANCEL;
    std::map<UINT_PTR, UINT> m_timers;
    // The controls by number, looked up once: the system's lookup asks the window server each
    // time (under Wine some tens of microseconds), and a data exchange asks for every control.
    // The controls live as long as the dialog's window.
    mutable std::map<int, HWND> m_controlHandles;

private:
    // Every DialogWindow is the window of a CDialog.
    CDialog& Dialog();
};
