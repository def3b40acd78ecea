#pragma once
// A list's tooltip follows its selected entry (the device behind a port, for instance).

#include "Win32Api.h"

void RefreshComboToolTip(HWND combo);
