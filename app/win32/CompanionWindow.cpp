/*
 * Creates a top-level window beside its owner, scaled to the monitor's DPI, and routes its
 * messages to the C++ object behind it. CreateTopLevel has to succeed before controls are added,
 * since it settles the DPI, the font and the window handle that AddControl and Place use.
 * WindowProc keeps the object's pointer in the window's user data and calls HandleMessage through
 * it, so a derived class sees the messages first and passes on what it does not handle. A change
 * of DPI ends in a WM_SIZE, through which the derived class lays out its controls again.
 */
#include "CompanionWindow.h"

#include "TextConversion.h"
#include "WindowClass.h"
#include "WindowPlacement.h"

namespace {

const wchar_t kWindowClass[] = L"VelmorCompanionWindow";

// The DPI calls of Windows 10 (1607 on), looked up: on an older system the window keeps the
// system's DPI.
template <typename Call>
Call User32(const char* name)
{
    // Null where user32.dll has no such export, so each caller tests the pointer before calling
    // through it.
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

unsigned SystemDpi()
{
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    // Never 0, even without a screen DC: MessageFontFor divides by this value.
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

unsigned DpiOf(HWND window)
{
    static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = window && forWindow ? forWindow(window) : 0;
    // A missing call, a null window and a failed query all give 0 here and end at the system's
    // DPI.
    return dpi ? dpi : SystemDpi();
}

// The system's message font, as it is at `dpi`.
HFONT MessageFontFor(unsigned dpi)
{
    static const auto forDpi = User32<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    // These metrics are for the system's DPI, so the height is scaled by hand: -12 at 96 becomes
    // -18 at 144. The sign, which marks a character height, is kept.
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(SystemDpi()));
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

} // namespace

CompanionWindow::~CompanionWindow()
{
    // The derived part is already gone here. With the pointer cleared, the messages DestroyWindow
    // sends go to the system's default handling and not to this object.
    if (m_hWnd) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hWnd);
    }
    // Deleted after the window, whose controls draw with it until they are destroyed.
    if (m_font) ::DeleteObject(m_font);
}

bool CompanionWindow::CreateTopLevel(HWND owner, const std::string& title, int clientWidth, int clientHeight)
{
    // Registered on the first call only; the result, a failure too, holds for every later window.
    static const bool registered =
        RegisterWindowClass(kWindowClass, &CompanionWindow::WindowProc, CS_HREDRAW | CS_VREDRAW,
                            reinterpret_cast<LPCWSTR>(IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (!registered) return false;
    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Opened on its owner's monitor, at that monitor's DPI.
    m_dpi = DpiOf(owner);
    m_font = MessageFontFor(m_dpi);
    // Scaled reads m_dpi, so the DPI must be set by now: a client width of 700 at 144 DPI becomes
    // 1050.
    RECT frame{0, 0, Scaled(clientWidth), Scaled(clientHeight)};
    static const auto adjustForDpi = User32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    // Grows the client size to the outer size with borders and caption; the older call does so
    // without regard to m_dpi.
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, 0, m_dpi)) ::AdjustWindowRectEx(&frame, style, FALSE, 0);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Beside its owner, on the owner's monitor: by default a new window opens at the screen's
    // corner, over the dialog.
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    RECT owned{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Without an owner, or when a query fails, the system picks the position and the size stays
    // unfitted.
    if (owner && ::GetWindowRect(owner, &owned) &&
        ::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        // Fitted before it is placed, because PlaceBeside needs the final size.
        const ScreenSize fitted = FitOnScreen(width, height, {work.left, work.top, work.right, work.bottom});
        width = fitted.width;
        height = fitted.height;
        const ScreenPoint at = PlaceBeside({owned.left, owned.top, owned.right, owned.bottom}, width, height,
                                           {work.left, work.top, work.right, work.bottom});
        x = at.x;
        y = at.y;
    }
    // The last argument comes back in WM_NCCREATE, where WindowProc ties the window to this
    // object.
    m_hWnd = ::CreateWindowExW(0, kWindowClass, WideFromUtf8(title).c_str(), style, x, y, width, height, owner, nullptr,
                               ::GetModuleHandleW(nullptr), this);
    return m_hWnd != nullptr;
}

HWND CompanionWindow::AddControl(const wchar_t* windowClass, const std::string& text, DWORD style, int id, DWORD exStyle)
{
    // The size is provisional until Place moves the control. A child window takes its ID in the
    // menu argument, and Control finds it by that ID.
    HWND control = ::CreateWindowExW(exStyle, windowClass, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                     10, 10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    HGDIOBJ font = m_font ? static_cast<HGDIOBJ>(m_font) : ::GetStockObject(DEFAULT_GUI_FONT);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void CompanionWindow::Place(int id, int x, int y, int width, int height) const
{
    ::MoveWindow(Control(id), Scaled(x), Scaled(y), Scaled(width), Scaled(height), TRUE);
}

void CompanionWindow::DpiChanged(unsigned dpi, const RECT& suggested)
{
    // Logical divides by m_dpi, so it must not become 0.
    m_dpi = dpi ? dpi : 96;
    if (HFONT font = MessageFontFor(m_dpi)) {
        // Every child gets the new font before the old one is deleted; none is left holding a dead
        // handle. If no font can be made, the old one stays in use.
        for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (m_font) ::DeleteObject(m_font);
        m_font = font;
    }
    ::SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Laid out again at the new scale even where the frame kept its size.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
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
    if (message == WM_DPICHANGED) {
        // The low word holds the new DPI, and lParam points to the frame the system suggests for
        // it.
        DpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CompanionWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages sent before this one find no pointer and get default handling. The handle is stored
    // here since HandleMessage needs it while CreateWindowExW is still running.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CompanionWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_hWnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CompanionWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}
