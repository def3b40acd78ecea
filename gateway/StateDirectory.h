#pragma once
// Where velmor keeps what must outlive a run (a Sparkplug edge node's bdSeq): $STATE_DIRECTORY
// (systemd's for the service, its first path), else $XDG_STATE_HOME/velmor, else
// ~/.local/state/velmor; on Windows %STATE_DIRECTORY%, else %LOCALAPPDATA%\velmor.

#include <string>

// "" when there is nowhere (no home).
std::string StateDirectory();

// A number 0..255 kept in a file, one more at each Next(): the first ever is 0, after 255 comes 0.
// A file that cannot be read counts as none; one that cannot be written is said once (the number
// still counts on in this run).
class WrappingCounterFile {
public:
    explicit WrappingCounterFile(std::string path) : m_path(std::move(path)) {}
    int Next();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_last = -1; // -1: not read yet
    bool m_read = false;
    bool m_saidUnwritable = false;
};
