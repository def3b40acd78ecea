#pragma once
// A companion window on Win32: a top-level window owned by the dialog (above it, minimised and
// closed with it), with child controls in the system's GUI font. Its close box hides it; the
// window goes when its object does.

#include "Win32Api.h"

#include <string>

class CompanionWindow {
public:
    CompanionWindow() = default;
    virtual ~CompanionWindow();
    CompanionWindow(const CompanionWindow&) = delete;
    CompanionWindow& operator=(const CompanionWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    void Show();
    bool IsShown() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }

protected:
    bool CreateTopLevel(HWND owner, const std::string& title, int clientWidth, int clientHeight);
    HWND AddControl(const wchar_t* windowClass, const std::string& text, DWORD style, int id, DWORD exStyle = 0);
    HWND Control(int id) const { return ::GetDlgItem(m_hWnd, id); }
    // Places a control in client coordinates.
    void Place(int id, int x, int y, int width, int height) const;
    static bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static void Check(HWND button, bool on) { ::SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
    // The window's messages; the default is the system's.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
