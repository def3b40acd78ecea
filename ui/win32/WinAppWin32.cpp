// The program's entry and console on Windows.
#include "WinApp.h"

#include <commctrl.h>

#include <clocale>
#include <cstdio>

int AfxWinMain(int argc, char** argv, CWinApp& app)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    std::setlocale(LC_NUMERIC, "C");
    return app.Run(argc, argv);
}

void AfxUseParentConsole()
{
    // Only when started from a console and the streams lead nowhere (not redirected).
    if (::GetStdHandle(STD_OUTPUT_HANDLE) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

bool AfxDisplayAvailable()
{
    return true;
}
