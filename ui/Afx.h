#pragma once
// Shapes and constants that the dialog code uses: on Linux our own, on Windows the system's
// (AfxTypes.h of each backend).

#include <cstdint>
#include <string>

#include "AfxTypes.h" // the platform's own: ui/qt or ui/win32

// The command that F1 raises in a dialog; a dialog that does not handle it passes it to the
// application object.
constexpr UINT ID_HELP = 0xE146;

// The application message box: OK only, caption = the executable's file name. Returns IDOK
// once the user has dismissed it.
int AfxMessageBox(const std::string& text);

// A message box with its own caption, over the main window; returns IDOK once dismissed, or
// with MB_YESNO, IDYES or IDNO (No when it is closed otherwise).
int MessageBox(const std::string& text, const std::string& caption, UINT type);

// The platform's prompt when a value box does not hold a number.
extern const char* const AFX_IDP_PARSE_REAL;
