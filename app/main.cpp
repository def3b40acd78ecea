#include "CommandLine.h"
#include "ConfigApp.h"
#include "WinApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    AfxUseParentConsole();
    if (const int code = HandleCommandLine(argc, argv, stdout, stderr); code >= 0) return code;
    if (!AfxDisplayAvailable()) {
        std::fputs("velmor-config: no display to show the dialog on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   stderr);
        return 1;
    }
    // Naming the application object here also keeps it in the program.
    return AfxWinMain(argc, argv, g_ConfigApp);
}
