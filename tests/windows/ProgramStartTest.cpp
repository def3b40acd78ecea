// velmor-config.exe started as a user starts it on Windows: from a console with its streams
// redirected, or from a shortcut (no console at all) with an argument it does not take.
#include "TextConversion.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The program beside the tests in the build tree: app\velmor-config.exe.
std::wstring ProgramPath()
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    for (int up = 0; up < 3; ++up) path = path.substr(0, path.find_last_of(L"\\/"));
    return path + L"\\app\\velmor-config.exe";
}

struct Finished {
    DWORD code = 0;
    std::string err;
};

// With standard error into a pipe, as a console's redirection gives it.
Finished RunRedirected(const std::wstring& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + ProgramPath() + L"\" " + arguments;
    Finished finished;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
        return finished;
    ::CloseHandle(writeEnd);
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] != '\r') finished.err += buffer[i]; // the streams are in text mode
    ::WaitForSingleObject(process.hProcess, 10000);
    ::GetExitCodeProcess(process.hProcess, &finished.code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::CloseHandle(readEnd);
    return finished;
}

struct BoxSearch {
    DWORD pid;
    HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    wchar_t cls[16] = {};
    ::GetClassNameW(window, cls, 16);
    if (pid == search->pid && ::IsWindowVisible(window) && wcscmp(cls, L"#32770") == 0) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

TEST(WindowsProgramStart, AnswersItsCommandLineOnRedirectedStreams)
{
    Finished f = RunRedirected(L"--version");
    EXPECT_EQ(f.code, 0u);
    EXPECT_EQ(f.err, "velmor-config 1.0.0.1\n");
    f = RunRedirected(L"--bogus");
    EXPECT_EQ(f.code, 2u);
    EXPECT_EQ(f.err.rfind("velmor-config: unknown option '--bogus'\n", 0), 0u) << f.err;
}

TEST(WindowsProgramStart, AnArgumentItDoesNotTakeIsSaidInAMessageBoxWhenThereIsNoConsole)
{
    // As from a shortcut with an argument, or a file dropped on the program: no console, no
    // streams. It used to end with exit 2 and nothing on the screen.
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + ProgramPath() + L"\" C:\\readings.csv";
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                                 &start, &process));
    BoxSearch search{process.dwProcessId};
    for (int i = 0; i < 200 && !search.box; ++i) {
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (!search.box) ::Sleep(50);
    }
    ASSERT_NE(search.box, nullptr) << "no message box";
    wchar_t caption[64] = {};
    ::GetWindowTextW(search.box, caption, 64);
    EXPECT_EQ(Utf8FromWide(caption), "Velmor Configuration");
    const std::string text = WindowTextOf(::GetDlgItem(search.box, 0xFFFF));
    EXPECT_EQ(text.rfind("velmor-config: unknown option 'C:\\readings.csv'", 0), 0u) << text;
    EXPECT_NE(text.find("usage: velmor-config"), std::string::npos) << text;
    ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 2u);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
}

} // namespace
