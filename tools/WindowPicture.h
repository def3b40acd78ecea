#pragma once
// What the tools that make the README's pictures share: the dialog's event loop run for a while,
// and on Windows a window saved as the screen shows it (a BMP; Wine's PrintWindow leaves the
// controls out).

#include "ConfigDlg.h"

#include <string>

#ifdef _WIN32
#include "win32/DibPicture.h"

#include <fstream>
#else
#include <QEventLoop>
#include <QTimer>
#endif

inline void RunFor(CConfigDlg& dialog, int ms)
{
#ifdef _WIN32
    dialog.PumpMessagesUntil([] { return false; }, static_cast<DWORD>(ms));
#else
    (void)dialog;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
#endif
}

#ifdef _WIN32
inline bool SaveWindowBmp(HWND window, const std::string& path)
{
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    DibPicture picture(client.right, client.bottom);
    if (!picture.Valid()) return false;
    HDC screen = ::GetDC(nullptr);
    const bool drawn =
        ::BitBlt(picture.Dc(), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY) != FALSE;
    ::ReleaseDC(nullptr, screen);
    const DWORD size = static_cast<DWORD>(client.right) * static_cast<DWORD>(client.bottom) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + size;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&picture.Header()), sizeof(BITMAPINFOHEADER));
    out.write(reinterpret_cast<const char*>(picture.Pixels()), size);
    return drawn && out.good();
}
#endif
