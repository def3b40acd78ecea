#include "CommandLine.h"
#include "ConfigApp.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (const int code = HandleCommandLine(argc, argv, stdout, stderr); code >= 0) return code;
    if (!DisplayAvailable()) {
        std::fputs("velmor-config: no display to show the dialog on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    // Numbers in the dialog always use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    return g_ConfigApp.Run(argc, argv);
}
