// The program's entry and display on Linux (Qt).
#include "WinApp.h"

#include <QApplication>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int AfxWinMain(int argc, char** argv, CWinApp& app)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // A write into a pipe or socket whose reader went away fails and is handled where it
    // happens (the session log stops with its message); it never ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    return app.Run(argc, argv);
}

void AfxShowCommandLineAnswer(const std::string& out, const std::string& err)
{
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
}

std::string AfxProgramPath(const char* argv0)
{
    return argv0 ? argv0 : "";
}

bool AfxDisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}
