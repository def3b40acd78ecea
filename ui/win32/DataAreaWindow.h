#pragma once
// The data areas on Windows: a window class of our own ("VelmorDataArea") over a TextLayout, so
// that appending, reading back and painting cost the same whatever the area holds (the
// system's edit control re-wraps what it holds on every append). It is an editable multi-line
// text with a vertical scroll bar: cursor, mouse and keyboard selection, double-click word,
// copy, cut, paste (also from its context menu), typing, Backspace and Delete. Tab, Enter and
// Esc are left to the dialog manager.
//
// Its messages: WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH (UTF-16, as every window), EM_GETSEL
// and EM_SETSEL (in UTF-16 units), EM_GETMODIFY and EM_SETMODIFY (the user's edits), WM_SETFONT,
// WM_GETFONT, WM_COPY, WM_CUT, WM_PASTE, WM_CLEAR. The program's own writes go through the
// functions below.

#include "TextLayout.h"
#include "Win32Api.h"

#include <string_view>

constexpr const wchar_t* kDataAreaClass = L"VelmorDataArea";

// Registers the window class once per process; true when it is there.
bool RegisterDataAreaClass();
// The layout behind a data area window, or null for any other window.
const TextLayout* DataAreaLayoutOf(HWND window);

// The program's writes: they never count as the user's edits.
void DataAreaSetText(HWND area, std::string_view text);
void DataAreaAppend(HWND area, std::string_view text);
// Drops the oldest whole lines beyond the area's limit; returns the bytes dropped.
size_t DataAreaTrim(HWND area);
void DataAreaClearUserEdited(HWND area);
// How many bytes the area keeps before its oldest lines go (4 MiB unless set).
void DataAreaSetLimit(HWND area, size_t bytes);
