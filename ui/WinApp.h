#pragma once
// The application object: its name (the executable's file name without its extension), its
// main window and its icon resources.

#include "Afx.h"

#include <functional>
#include <map>
#include <string>

class CDialog;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Names the application after argv[0] and runs InitInstance. The process ends afterwards.
    int Run(int argc, char** argv);
    virtual BOOL InitInstance();

    void SetAppName(const std::string& exeName) { m_pszExeName = exeName; }
    HICON LoadIcon(int id) const;
    void RegisterIcon(int id, std::function<HICON()> loader) { m_iconLoaders[id] = std::move(loader); }

    // The application's message map: a command that the active dialog did not handle (F1's
    // ID_HELP, with the dialog's template number as the help topic). True when handled.
    virtual BOOL OnCmdMsg(UINT id, int helpTopic);
    // The default help handler: shows the help text registered for the topic (the active
    // dialog's number) in a box of its own.
    void OnHelp(int helpTopic);
    void RegisterHelpTopic(int topic, std::string text) { m_helpTopics[topic] = std::move(text); }

    std::string m_pszExeName;
    CDialog* m_pMainWnd = nullptr;

private:
    std::map<int, std::function<HICON()>> m_iconLoaders;
    std::map<int, std::string> m_helpTopics;
};

CWinApp* AfxGetApp();

// The program's entry on this platform: sets up the windowing system for argv, then runs the
// application object (its Run). Numbers are formatted with '.' whatever the user's locale.
int AfxWinMain(int argc, char** argv, CWinApp& app);
// The answer to a command line that the dialog does not run for (--help, --version, a usage
// error): `out` for standard output, `err` for standard error. On Windows a windowed program
// has no console of its own: where its streams lead nowhere, the text goes to the console it
// was started from, which it leaves again at once, and without one (a shortcut, a file dropped
// on the program) to a message box. Never nothing.
void AfxShowCommandLineAnswer(const std::string& out, const std::string& err);
// The program's file as it was started: argv[0] on Linux; on Windows the module's own file name
// (argv[0] there is in the system's ANSI code page, not UTF-8).
std::string AfxProgramPath(const char* argv0);
// Whether a window can be shown here (a Wayland or X11 display, or a platform chosen by the
// environment).
bool AfxDisplayAvailable();

// Optional layers of the original platform; nothing to do here, kept for the start sequence.
inline void AfxEnableControlContainer() {}
inline void Enable3dControlsStatic() {}
