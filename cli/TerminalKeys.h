#pragma once
// The terminal read a key at a time while velmor asks for them (a loop check's Enter, s, r):
// without waiting for Enter and without echoing, the terminal's own settings back when done
// (also when the run is stopped by a signal velmor catches). Does nothing when standard input
// is no terminal. A terminal on Linux, the console on Windows.

#include <memory>
#include <string>

// Whether the descriptor (0 standard input, 2 standard error) is a terminal or console.
bool IsTerminal(int fd);

class TerminalKeys {
public:
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // A key pressed within `ms` (Enter is '\n'); false when none came or a stop was asked for.
    static bool Key(int ms, char& key);
    // A line typed with the terminal's own echo and editing (a remark), without its line end;
    // keys again after it. False when a stop was asked for, input ended, or there is no terminal.
    bool Line(std::string& text);

    // A line read from standard input (an answer to a question), without its line end; false when
    // a stop was asked for or input ended first.
    static bool Answer(std::string& text);

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
