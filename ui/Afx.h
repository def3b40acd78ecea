#pragma once
// Shapes and constants that the dialog code uses: on Linux our own, on Windows the system's.

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "Win32Api.h"
#else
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

// System commands of the window menu.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// Message box styles.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONSTOP = 0x0010;

// Ends the main dialog's modal run (the quit message); posted, so the caller returns first.
void PostQuitMessage(int exitCode);
#endif

// The command that F1 raises in a dialog; a dialog that does not handle it passes it to the
// application object.
constexpr UINT ID_HELP = 0xE146;

// The application message box: OK only, caption = the executable's file name. Returns IDOK
// once the user has dismissed it.
int AfxMessageBox(const std::string& text);

// A message box with its own caption, over the main window; returns IDOK once dismissed.
int MessageBox(const std::string& text, const std::string& caption, UINT type);

// The platform's prompt when a value box does not hold a number.
extern const char* const AFX_IDP_PARSE_REAL;
