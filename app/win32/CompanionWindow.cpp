#include "CompanionWindow.h"

#include "TextConversion.h"
#include "WindowClass.h"
#include "WindowPlacement.h"

namespace {

const wchar_t kWindowClass[] = L"VelmorCompanionWindow";

} // namespace

CompanionWindow::~CompanionWindow()
{
    if (m_hWnd) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hWnd);
    }
}

bool CompanionWindow::CreateTopLevel(HWND owner, const std::string& title, int clientWidth, int clientHeight)
{
    static const bool registered =
        RegisterWindowClass(kWindowClass, &CompanionWindow::WindowProc, CS_HREDRAW | CS_VREDRAW,
                            reinterpret_cast<LPCWSTR>(IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (!registered) return false;
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, 0);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Beside its owner, on the owner's monitor: by default a new window opens at the screen's
    // corner, over the dialog.
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    RECT owned{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (owner && ::GetWindowRect(owner, &owned) &&
        ::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        const ScreenSize fitted = FitOnScreen(width, height, {work.left, work.top, work.right, work.bottom});
        width = fitted.width;
        height = fitted.height;
        const ScreenPoint at = PlaceBeside({owned.left, owned.top, owned.right, owned.bottom}, width, height,
                                           {work.left, work.top, work.right, work.bottom});
        x = at.x;
        y = at.y;
    }
    m_hWnd = ::CreateWindowExW(0, kWindowClass, WideFromUtf8(title).c_str(), style, x, y, width, height, owner, nullptr,
                               ::GetModuleHandleW(nullptr), this);
    return m_hWnd != nullptr;
}

HWND CompanionWindow::AddControl(const wchar_t* windowClass, const std::string& text, DWORD style, int id, DWORD exStyle)
{
    HWND control = ::CreateWindowExW(exStyle, windowClass, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                     10, 10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return control;
}

void CompanionWindow::Place(int id, int x, int y, int width, int height) const
{
    ::MoveWindow(Control(id), x, y, width, height, TRUE);
}

void CompanionWindow::Show()
{
    if (!m_hWnd) return;
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
}

LRESULT CompanionWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        ::ShowWindow(m_hWnd, SW_HIDE); // the window stays for the next time it is asked for
        return 0;
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CompanionWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CompanionWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CompanionWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}
