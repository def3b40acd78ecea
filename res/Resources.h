#pragma once
// The application's resources as data: dialog templates 102 and 100, string 101, icon 128.

#include "DialogTemplate.h"
#include "WinApp.h"

#include <string>

const DialogTemplate& ConfigDialogTemplate();
const DialogTemplate& AboutDialogTemplate();
// The string resource `id`, or the empty text when there is none.
std::string LoadResourceString(int id);
// Icon 128 in its two sizes (32 and 16 pixels, 16 colours); on Windows from the program's
// resources.
HICON LoadAppIcon();
