/*
 * Puts standard input into a mode that gives single keys without echo, and reads keys or whole
 * lines from it, once for the Windows console and once for a POSIX terminal. The constructor keeps
 * the settings it found; Line puts them back for one answer, the destructor for good. An empty
 * m_saved means there is nothing to restore, and Line then refuses. Key and Answer also heed the
 * stop state kept by StopSignals.
 */
#include "TerminalKeys.h"

#include "StopSignals.h"

#include <algorithm>
#include <chrono>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

bool IsTerminal(int fd)
{
    return ::_isatty(fd) != 0;
}

namespace {

HANDLE Input()
{
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

} // namespace

struct TerminalKeys::Saved {
    DWORD mode;
};

TerminalKeys::TerminalKeys()
{
    DWORD mode = 0;
    if (!IsTerminal(0) || !::GetConsoleMode(Input(), &mode)) return;
    m_saved = std::make_unique<Saved>(Saved{mode});
    ::SetConsoleMode(Input(), mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
}

TerminalKeys::~TerminalKeys()
{
    if (m_saved) ::SetConsoleMode(Input(), m_saved->mode);
}

bool TerminalKeys::Line(std::string& text)
{
    if (!m_saved) return false;
    DWORD keys = 0;
    ::GetConsoleMode(Input(), &keys);
    ::SetConsoleMode(Input(), m_saved->mode);
    const bool ended = Answer(text);
    ::SetConsoleMode(Input(), keys);
    return ended;
}

bool TerminalKeys::Key(int ms, char& key)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Worked out afresh each turn, so passed-over events don't lengthen the wait: of 200 ms,
        // 50 remain after 150.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        HANDLE both[2] = {Input(), StopSignals::Event().Handle()};
        // Without a stop event only the console is waited on, since a null handle would fail the
        // whole call. With both signalled the lower index is reported, so input comes before the
        // stop.
        const DWORD woke = ::WaitForMultipleObjects(both[1] ? 2 : 1, both, FALSE,
                                                    static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        if (woke != WAIT_OBJECT_0) return false;
        // The console's input is events: a key pressed is one of them, and the rest are passed.
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!::ReadConsoleInputA(Input(), &record, 1, &read) || read == 0) return false;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const char c = record.Event.KeyEvent.uChar.AsciiChar;
        // Shift, arrows and the like carry no character.
        if (c == 0) continue;
        key = c == '\r' ? '\n' : c;
        return true;
    }
}

bool TerminalKeys::Answer(std::string& text)
{
    text.clear();
    for (;;) {
        if (StopSignals::Caught()) return false;
        char c = 0;
        DWORD n = 0;
        if (!::ReadFile(Input(), &c, 1, &n, nullptr) || n == 0) return false;
        // A stop may have come while ReadFile was blocked; what it returned is then dropped.
        if (StopSignals::Caught()) return false;
        if (c == '\n') return true;
        if (c != '\r') text += c;
    }
}

#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

bool IsTerminal(int fd)
{
    return ::isatty(fd) != 0;
}

struct TerminalKeys::Saved {
    termios settings;
};

TerminalKeys::TerminalKeys()
{
    termios settings{};
    if (!::isatty(0) || ::tcgetattr(0, &settings) != 0) return;
    m_saved = std::make_unique<Saved>(Saved{settings});
    // ISIG stays as it was, so Ctrl-C can still raise SIGINT while keys are read.
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &settings);
}

TerminalKeys::~TerminalKeys()
{
    if (m_saved) ::tcsetattr(0, TCSANOW, &m_saved->settings);
}

bool TerminalKeys::Line(std::string& text)
{
    if (!m_saved) return false;
    termios keys{};
    ::tcgetattr(0, &keys);
    ::tcsetattr(0, TCSANOW, &m_saved->settings);
    const bool ended = Answer(text);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    ::tcsetattr(0, TCSANOW, &keys);
    return ended;
}

bool TerminalKeys::Key(int ms, char& key)
{
    // Before Install the second descriptor is -1, which poll ignores.
    pollfd p[2] = {{0, POLLIN, 0}, {StopSignals::Fd(), POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0 || !(p[0].revents & POLLIN)) return false;
    char c = 0;
    if (::read(0, &c, 1) != 1) return false;
    key = c == '\r' ? '\n' : c;
    return true;
}

bool TerminalKeys::Answer(std::string& text)
{
    text.clear();
    for (;;) {
        pollfd wait[2] = {{0, POLLIN, 0}, {StopSignals::Fd(), POLLIN, 0}};
        // A caught signal interrupts poll with EINTR, which is let through to the check below;
        // revents are still zero then, so any other signal just polls again.
        if (::poll(wait, 2, -1) < 0 && errno != EINTR) return false;
        if (StopSignals::Caught() || (wait[1].revents & POLLIN)) return false;
        // A closed pipe may report POLLHUP alone: the read then returns 0 and ends the answer
        // instead of looping.
        if (!(wait[0].revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        if (::read(0, &c, 1) != 1) return false;
        if (c == '\n') return true;
        text += c;
    }
}
#endif
