#pragma once
// The data areas (multi-line edits) on Windows. What the program wrote to each area is kept
// beside it (its record), so an exchange compares by length and the first and last bytes
// (in full after the user's edits) and appends only the new tail at the control's end; the
// user's edits (EM_GETMODIFY) are taken into the record before anything else. An area keeps
// the newest 4 MiB of its text; beyond that the oldest whole lines go, down to 3.5 MiB, from
// the area and the member alike.

#include "Win32Api.h"

#include <string>

bool IsDataArea(HWND control);
// The area's text as the program knows it, the user's edits taken in first.
const std::string& DataAreaText(HWND area);
// Whether `member` holds what the area holds (see above).
bool DataAreaHolds(HWND area, const std::string& member);
// Sets the area to `value`: only the new tail is added when the area holds its beginning.
void WriteDataAreaText(HWND area, const std::string& value);
// The exchange has made member and area agree: later comparisons may look at the ends only.
void DataAreaAgreed(HWND area);
// Drops the oldest whole lines beyond the limit; returns the number of bytes dropped.
size_t TrimDataArea(HWND area);
