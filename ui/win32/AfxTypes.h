#pragma once
// The dialog code's shapes and constants on Windows: the system's own.

#include "Win32Api.h"

// A control, or a dialog, as the wrappers hold it.
using WindowHandle = HWND;
// The window's own system menu.
using MenuHandle = HMENU;
