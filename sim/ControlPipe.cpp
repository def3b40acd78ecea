/*
 * Collects newline-ended text from a FIFO without blocking. Open must succeed before TakeLines is
 * called. The destructor removes the FIFO only if this object made it.
 */
#include "ControlPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ControlPipe::~ControlPipe()
{
    if (m_read >= 0) ::close(m_read);
    if (m_write >= 0) ::close(m_write);
    if (m_made) ::unlink(m_path.c_str());
}

bool ControlPipe::Open(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkfifo(path.c_str(), 0600) != 0) {
            error = std::strerror(errno);
            return false;
        }
        m_made = true;
    } else if (!S_ISFIFO(st.st_mode)) {
        error = "not a named pipe";
        return false;
    }
    m_path = path;
    // The read end comes first: a non-blocking open for writing fails with ENXIO while the FIFO
    // has no reader.
    m_read = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_read >= 0) m_write = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_read < 0 || m_write < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> ControlPipe::TakeLines()
{
    char buffer[512];
    // Ends once the FIFO is empty, where read gives -1 instead of waiting.
    for (ssize_t n; (n = ::read(m_read, buffer, sizeof buffer)) > 0;) m_pending.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> lines;
    // With "AI1 12 mA\nAI" pending, one line is taken and "AI" stays for the next call.
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        std::string line = m_pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        m_pending.erase(0, end + 1);
    }
    return lines;
}
