#pragma once
// The common Save As and Open dialogs: the path the user chose (UTF-8), empty when they cancelled.

#include "Win32Api.h"

#include <string>

// `filter` as the dialog takes it: pairs of a name and a pattern, each ending in \0.
// `suggested`: the path the dialog opens with (UTF-8; empty: none).
std::string AskSaveFile(HWND owner, const wchar_t* title, const wchar_t* filter, const wchar_t* extension,
                        const std::string& suggested = "");
// The common Open dialog: the file the user chose (UTF-8), empty when they cancelled.
std::string AskOpenFile(HWND owner, const wchar_t* title, const wchar_t* filter);
