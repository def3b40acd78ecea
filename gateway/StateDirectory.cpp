/*
 * Picks the folder for lasting state from the environment, and keeps a counter that survives
 * restarts in a file. The file is read at the first Next() alone; from then on the number in
 * memory leads, and each call tries to write it back.
 */
#include "StateDirectory.h"

#include "Journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

std::string StateDirectory()
{
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
#ifdef _WIN32
        return state; // one folder (a Windows path holds ':')
#else
        const std::string paths = state; // systemd's, ':' between several
        // "/a:/b" gives "/a"; without a ':' find returns npos and the whole string stays.
        return paths.substr(0, paths.find(':'));
#endif
    }
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) return std::string(local) + "\\velmor";
    return "";
#else
    // A relative path is passed over, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/velmor";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/velmor";
    return "";
#endif
}

int WrappingCounterFile::Next()
{
    namespace fs = std::filesystem;
    if (!m_read) {
        m_read = true;
        std::ifstream in(m_path);
        int last = -1;
        // Text that is no number, or one outside 0..255, leaves m_last at -1, so the step below
        // gives 0.
        if (in >> last && last >= 0 && last <= 255) m_last = last;
    }
    m_last = (m_last + 1) % 256;
    // Written whole or not at all: a new file put in the old one's place.
    std::error_code ec;
    fs::create_directories(fs::path(m_path).parent_path(), ec);
    const std::string temporary = m_path + ".new";
    bool written = false;
    if (FILE* f = std::fopen(temporary.c_str(), "wb")) { // the same bytes on every platform
        written = std::fprintf(f, "%d\n", m_last) > 0;
        // Buffered bytes may reach the disk only at fclose, so its result counts too; it stands
        // first so that the file is closed even after a failed fprintf.
        written = std::fclose(f) == 0 && written;
    }
    if (written) {
        fs::rename(temporary, m_path, ec);
        written = !ec;
    }
    if (!written && !m_saidUnwritable) {
        m_saidUnwritable = true;
        Tell(Priority::Warning, "velmor: %s: cannot be written (%s); bdSeq starts at 0 again after a restart\n",
             m_path.c_str(), ec ? ec.message().c_str() : std::strerror(errno));
    }
    return m_last;
}
