#pragma once
// The data areas (multi-line edits) on Windows: what the program wrote to each is kept beside
// it, so an exchange compares and appends at a cost that does not grow with the text.

#include "Win32Api.h"

#include <string>

bool IsDataArea(HWND control);
// Sets the area to `value`, adding only the new tail when the area holds its beginning.
void WriteDataAreaText(HWND area, const std::string& value);
