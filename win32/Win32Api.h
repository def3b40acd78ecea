#pragma once
// Windows' API for our Win32 layers, without the A/W name macros that would rename the
// dialog layer's own functions (MessageBox, GetWindowText, ...) in one file and not another.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef MessageBox
#undef GetWindowText
#undef SetWindowText
#undef LoadIcon
#undef AppendMenu
#undef GetDlgItemText
#undef SetDlgItemText
#undef CreateEvent
#undef SendMessage
#undef PostMessage
#undef CreateFile
#undef FormatMessage
#undef BuildCommDCB
#undef DrawText
#undef GetMessage
#undef DispatchMessage
#undef IsDialogMessage
#undef DialogBoxIndirectParam
#undef CreateDialogIndirectParam
#undef DefWindowProc
#undef LoadString
#undef ERROR
#undef FindWindow
