/*
 * Switches a terminal on standard input to single-key reading for the object's lifetime, and back
 * to its saved settings while a line is typed. The waits also watch the stop descriptor, so a
 * caught signal ends them early.
 */
#include "TerminalKeys.h"

#include "StopSignals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct TerminalKeys::Saved {
    termios settings;
};

TerminalKeys::TerminalKeys()
{
    termios settings{};
    if (!::isatty(0) || ::tcgetattr(0, &settings) != 0) return;
    m_saved = std::make_unique<Saved>(Saved{settings});
    // ISIG is left as it was, so Ctrl-C can still raise SIGINT.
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
    text.clear();
    bool ended = false;
    while (!ended) {
        pollfd p[2] = {{0, POLLIN, 0}, {StopSignals::Fd(), POLLIN, 0}};
        // A stop without pending input leaves the loop; a hangup goes on to read, which then
        // reports the end.
        if (::poll(p, 2, -1) <= 0 || !(p[0].revents & (POLLIN | POLLHUP))) break;
        char chunk[256];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !ended; ++i) {
            if (chunk[i] == '\n') ended = true;
            else if (chunk[i] != '\r') text += chunk[i];
        }
    }
    ::tcsetattr(0, TCSANOW, &keys);
    return ended;
}

bool TerminalKeys::Key(int ms, char& key)
{
    pollfd p[2] = {{0, POLLIN, 0}, {StopSignals::Fd(), POLLIN, 0}};
    // poll ignores a descriptor of -1, so keys work before Install too.
    if (::poll(p, 2, ms) <= 0 || !(p[0].revents & POLLIN)) return false;
    char c = 0;
    if (::read(0, &c, 1) != 1) return false;
    key = c == '\r' ? '\n' : c;
    return true;
}
