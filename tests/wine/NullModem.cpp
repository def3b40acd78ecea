// A null-modem cable between two pseudo-terminals, for the Windows tests under Wine: whatever
// one side's program writes, the other side's program reads, and the second side sees the
// speed the first one set. Prints the two slave paths on one line, then relays until standard
// input closes.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct End {
    int master = -1;
    int slave = -1; // held open, so the master never reports a hang-up between tests
    char path[128] = {};
};

bool OpenEnd(End& end)
{
    end.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (end.master < 0 || ::grantpt(end.master) != 0 || ::unlockpt(end.master) != 0) return false;
    if (::ptsname_r(end.master, end.path, sizeof end.path) != 0) return false;
    end.slave = ::open(end.path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end.slave < 0) return false;
    termios tio{};
    if (::tcgetattr(end.slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(end.slave, TCSANOW, &tio);
    }
    return true;
}

// Moves what `from` has to `to`; the bytes wait in a small buffer when `to` is full.
void Relay(int from, int to)
{
    unsigned char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += w;
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{to, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
}

// The far end learns the speed the near end's program set, as a module on a real line would
// hear it: copied before the bytes that were sent at it (only this way, so that the near end
// keeps the settings its program made).
void CopySpeed(int from, int to)
{
    termios source{}, target{};
    if (::tcgetattr(from, &source) != 0 || ::tcgetattr(to, &target) != 0) return;
    if (::cfgetospeed(&source) == ::cfgetospeed(&target)) return;
    ::cfsetispeed(&target, ::cfgetospeed(&source));
    ::cfsetospeed(&target, ::cfgetospeed(&source));
    ::tcsetattr(to, TCSANOW, &target);
}

} // namespace

int main()
{
    End a, b;
    if (!OpenEnd(a) || !OpenEnd(b)) {
        std::perror("null_modem: pseudo-terminal");
        return 1;
    }
    std::printf("%s %s\n", a.path, b.path);
    std::fflush(stdout);
    for (;;) {
        pollfd fds[3] = {{a.master, POLLIN, 0}, {b.master, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[2].revents) {
            char c;
            if (::read(0, &c, 1) <= 0) return 0;
        }
        if (fds[0].revents & POLLIN) {
            CopySpeed(a.master, b.master);
            Relay(a.master, b.master);
        }
        if (fds[1].revents & POLLIN) Relay(b.master, a.master);
    }
}
