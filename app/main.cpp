/*
 * Answers the command line first and exits with its code when that is 0 or more, so such calls
 * need no display. Otherwise it checks for a display and runs the dialog.
 */
#include "CommandLine.h"
#include "ConfigApp.h"
#include "WinApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (const CommandLineAnswer answer = AnswerCommandLine(argc, argv); answer.code >= 0) {
        AfxShowCommandLineAnswer(answer.out, answer.err);
        return answer.code;
    }
    if (!AfxDisplayAvailable()) {
        std::fputs("velmor-config: no display to show the dialog on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   stderr);
        return 1;
    }
    // Naming the application object here also keeps it in the program.
    return AfxWinMain(argc, argv, g_ConfigApp);
}
