// The program's entry and console on Windows.
#include "WinApp.h"

#include "TextConversion.h"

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

void AfxShowCommandLineAnswer(const std::string& out, const std::string& err)
{
    const std::string& text = err.empty() ? out : err;
    // Streams that lead somewhere (redirected, or a console program's): written as they are.
    HANDLE stream = ::GetStdHandle(err.empty() ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (stream && stream != INVALID_HANDLE_VALUE) {
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        std::fflush(nullptr);
        return;
    }
    // Started from a console: written there, and the console is left again (a program that
    // stayed attached would end with it, and its Ctrl+Break, without closing its port).
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::wstring wide = WideFromUtf8(text);
            DWORD written = 0;
            ::WriteConsoleW(console, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
            ::CloseHandle(console);
        }
        ::FreeConsole();
        return;
    }
    // No console at all: a message box, so that the program never ends without a word.
    const std::wstring wide = WideFromUtf8(text);
    ::MessageBoxW(nullptr, wide.c_str(), L"Velmor Configuration", MB_OK | (err.empty() ? MB_ICONINFORMATION : MB_ICONERROR));
}

std::string AfxProgramPath(const char*)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got < path.size()) {
            path.resize(got);
            return Utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

bool AfxDisplayAvailable()
{
    return true;
}
