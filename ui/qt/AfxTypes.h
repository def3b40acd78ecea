#pragma once
// The dialog code's shapes and constants on Linux, where the window system has none of them:
// our own, with the values Windows gives them.

#include <QIcon>

#include <cstdint>

class QWidget;

using BOOL = int;
using UINT = unsigned;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// System commands of the window menu.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// Message box styles.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONSTOP = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;

// Ends the main dialog's modal run (the quit message); posted, so the caller returns first.
void PostQuitMessage(int exitCode);

// A control, or a dialog, as the wrappers hold it.
using WindowHandle = QWidget*;
// The window system's own window menu: none here (the dialog's context menu stands in).
using MenuHandle = void*;
// An icon of the application's resources.
using HICON = QIcon;
// A list's answer for no such item.
constexpr int CB_ERR = -1;
