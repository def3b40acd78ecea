/*
 * Gives the simulator one line to send on, either a pseudo-terminal it creates or a real serial
 * device. One of the two open methods has to succeed first; both leave the descriptor in m_fd. An
 * open m_keepSlaveOpen marks the pseudo-terminal case, which decides who closes m_fd. Sending is
 * paced just on a pseudo-terminal, since a real device keeps its own byte rate, and the line's
 * speed is read back from the terminal settings.
 */
#include "SimLine.h"

#include "OpenFailure.h"

#include "LinePacing.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The pseudo-terminal's master is non-blocking, so a full buffer gives EAGAIN. The loop then waits
// up to 100 ms for room and tries again, with no limit on the number of tries; another error ends
// it with false.
bool WriteWhole(int fd, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return true;
}

namespace {

bool ApplyLine(TtyDevice& device, uint32_t baud, char parity)
{
    LineState state;
    char text[64];
    std::snprintf(text, sizeof text, "baud=%u parity=%c data=8 stop=1", baud, parity);
    // The current state is read first and the text is applied over it. The && chain stops at the
    // first step that fails, so nothing is set from a state that could not be read or built.
    return device.GetState(state) && TtyDevice::BuildState(text, state) && device.SetState(state);
}

} // namespace

SimLine::~SimLine()
{
    // For a real device m_fd is a descriptor borrowed from m_device, so it is not closed here.
    if (m_keepSlaveOpen >= 0) {
        ::close(m_keepSlaveOpen);
        ::close(m_fd);
    }
}

bool SimLine::OpenPseudoTerminal(std::string& slavePath, std::string& error)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        // The message is made first, because close may change errno.
        if (master >= 0) ::close(master);
        return false;
    }
    slavePath = ::ptsname(master);
    // Held open so the line never hangs up between the tool's opens; raw so nothing echoes.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = slavePath + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    // The members are set only once both ends are open; a failure before this leaves the object as
    // it was.
    m_fd = master;
    m_keepSlaveOpen = slave;
    return true;
}

bool SimLine::OpenDevice(const std::string& path, uint32_t baud, char parity, std::string& error)
{
    if (!m_device.Open(path)) {
        error = "cannot open " + path + ": " + DescribeOpenFailure(errno);
        return false;
    }
    if (!ApplyLine(m_device, baud, parity)) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        return false;
    }
    m_fd = m_device.Fd();
    return true;
}

uint32_t SimLine::Speed() const
{
    termios t{};
    // On the master side this reads the settings the other end made.
    if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0) return 0;
    return SpeedToBaud(cfgetospeed(&t));
}

bool SimLine::Send(const std::vector<uint8_t>& bytes, bool pace, uint32_t baud, char parity)
{
    if (pace && OnPseudoTerminal())
        return WritePaced(bytes.data(), bytes.size(), baud, parity, [this](const uint8_t* b) { return WriteWhole(m_fd, b, 1); });
    return WriteWhole(m_fd, bytes.data(), bytes.size());
}

bool SimLine::Switch(uint32_t baud, char parity)
{
    // For a real device, tcdrain below holds the change until the reply has left at the old speed;
    // otherwise its last bytes would go out at the new one.
    if (OnPseudoTerminal()) return true; // the other end sets a pseudo-terminal's speed
    ::tcdrain(m_fd);
    return ApplyLine(m_device, baud, parity);
}

// The slave end held open here keeps the terminal alive, so an exclusive flag set by a tool that
// ended without clearing it would stay and block later opens. Getting the lock without waiting
// shows that no other opener holds it, and only then is the flag cleared. The lock is released
// straight after, leaving it free for the next tool.
void SimLine::ClearStaleExclusive()
{
    if (m_keepSlaveOpen < 0) return;
    int exclusive = 0;
    if (::ioctl(m_keepSlaveOpen, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    if (::flock(m_keepSlaveOpen, LOCK_EX | LOCK_NB) != 0) return; // its holder is there
    ::ioctl(m_keepSlaveOpen, TIOCNXCL);
    ::flock(m_keepSlaveOpen, LOCK_UN);
}
