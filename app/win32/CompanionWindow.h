#pragma once
// A companion window on Win32: a top-level window owned by the dialog (above it, minimised and
// closed with it), with child controls in the system's message font. Its close box hides it; the
// window goes when its object does.
//
// The program is aware of each monitor's DPI (its manifest): a window's layout is written in
// pixels at 96 DPI and placed scaled to the DPI of the monitor it is on; moved to a monitor of
// another DPI, it takes the size the system suggests, a font of that DPI, and lays itself out
// again.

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
    // Places a control in client coordinates at 96 DPI (scaled to the window's DPI).
    void Place(int id, int x, int y, int width, int height) const;
    // Pixels at 96 DPI to the window's, and back (a client size to lay out in).
    int Scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(m_dpi), 96); }
    int Logical(int pixels) const { return ::MulDiv(pixels, 96, static_cast<int>(m_dpi)); }
    // The controls' font, for what the window draws itself.
    HFONT Font() const { return m_font; }
    static bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static void Check(HWND button, bool on) { ::SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
    // The window's messages; the default is the system's.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

private:
    // A new DPI: the font of that DPI on every control, the suggested frame, the layout again.
    void DpiChanged(unsigned dpi, const RECT& suggested);

    unsigned m_dpi = 96;
    HFONT m_font = nullptr;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
