#pragma once
// Registers a window class of the program once (a second registration of the same name is
// no failure): the data areas, the companion windows, the trend's chart.

#include "Win32Api.h"

inline bool RegisterWindowClass(const wchar_t* name, WNDPROC proc, UINT style, LPCWSTR cursor, HBRUSH background)
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = style;
    cls.lpfnWndProc = proc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hCursor = ::LoadCursorW(nullptr, cursor);
    cls.hbrBackground = background;
    cls.lpszClassName = name;
    return ::RegisterClassExW(&cls) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
