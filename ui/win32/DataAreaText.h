#pragma once
// The data exchange's rules for the data areas on Windows (see DataAreaWindow.h for the window):
// a member is compared with what the area holds by length and the first and last bytes (in
// full after the user's edits; the program itself only appends or replaces), and only the new
// tail is appended. An area keeps the newest 4 MiB of its text; beyond that the oldest whole
// lines go, down to 3.5 MiB, from the area and the member alike.

#include "Win32Api.h"

#include <string>

bool IsDataArea(HWND control);
// The area's text, the user's edits included.
const std::string& DataAreaText(HWND area);
// Whether `member` holds what the area holds (see above).
bool DataAreaHolds(HWND area, const std::string& member);
// Sets the area to `value`: only the new tail is added when the area holds its beginning.
void WriteDataAreaText(HWND area, const std::string& value);
// The exchange has made member and area agree: later comparisons may look at the ends only.
void DataAreaAgreed(HWND area);
// Drops the oldest whole lines beyond the limit; returns the number of bytes dropped.
size_t TrimDataArea(HWND area);
