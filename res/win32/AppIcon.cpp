#include "Resources.h"

#include "resource.h"

HICON LoadAppIcon()
{
    // The program's icon resource (app.rc), which holds the same two images.
    return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON));
}
