#include "TtyDevice.h"

#include "LineSettingsText.h"
#include "OpenFailure.h"
#include "PortMap.h"
#include "SerialNotifications.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

// Repeats a call that a signal interrupted. It fits calls that return an int and report failure as
// a negative value with errno set, such as open, flock, tcsetattr and poll.
template <typename F>
int RetryOnEintr(F call)
{
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

struct SpeedEntry {
    uint32_t baud;
    speed_t speed;
};

// speed_t values are codes, not bits per second, hence the table. Both directions search it from
// the start, so the order of entries does not matter.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t DataBitsFlag(int bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// CMSPAR makes the parity bit constant: with PARODD it is mark, without it space. Any other
// letter, 'N' included, gives no parity.
tcflag_t ParityFlags(char parity)
{
    switch (parity) {
    case 'O': return PARENB | PARODD;
    case 'E': return PARENB;
    case 'M': return PARENB | PARODD | CMSPAR;
    case 'S': return PARENB | CMSPAR;
    default: return 0;
    }
}

// The bits that make up the line format. SetState() clears them before setting new ones and
// compares them again after the change.
constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

} // namespace

// Accepts exact rates only and does not round: 14400 is not in the table, so it returns false and
// leaves speed untouched.
bool BaudToSpeed(uint32_t baud, speed_t& speed)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    return false;
}

namespace {

// Returned by reference so that SetLockDirectories() can replace the list, which is shared by
// every TtyDevice in the process. No lock guards it.
std::vector<std::string>& LockDirectories()
{
    static std::vector<std::string> dirs = {"/run/lock", "/var/lock"};
    return dirs;
}

// Whether a UUCP lock file names a process that still runs: ten ASCII digits (the usual form)
// or a binary int (the old one).
bool LockIsLive(const std::string& lockPath)
{
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Reads one byte less than the array holds, so the text stays zero-terminated for strtol.
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    long pid = 0;
    // Four bytes count as binary only if the first is neither a digit nor a space; a file holding
    // "1234" is read as text.
    if (n == 4 && !std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != ' ') {
        int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else {
        pid = std::strtol(text, nullptr, 10);
    }
    // kill() gives 0 and negative numbers a special meaning, addressing process groups or all
    // processes, so they must not reach it.
    if (pid <= 0 || pid > INT32_MAX) return false;
    // Signal 0 delivers nothing and only checks that the process exists. EPERM means it does, but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Another serial program holds the device by a UUCP lock file ("LCK..ttyUSB0").
bool LockedByAnotherProgram(const std::string& path)
{
    // Resolves symbolic links first, since the lock carries the real device's name. A path that
    // cannot be resolved counts as unlocked, and the open that follows reports the actual error.
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(path, ec);
    if (ec) return false;
    // Names under /dev/ keep their folders with '_' ("pts/3" -> "LCK..pts_3"), as lock writers do.
    std::string name = device.string();
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    else name = device.filename().string();
    for (char& c : name)
        if (c == '/') c = '_';
    for (const std::string& dir : LockDirectories())
        if (LockIsLive(dir + "/LCK.." + name)) return true;
    return false;
}

// Compares device numbers instead of names, so a link or second node for the console is recognised
// too.
bool IsConsoleDevice(dev_t device)
{
    const std::vector<dev_t> console = PortMap::ConsoleDevices(PortMap::PerUser());
    return std::find(console.begin(), console.end(), device) != console.end();
}

} // namespace

void TtyDevice::SetLockDirectories(std::vector<std::string> directories)
{
    LockDirectories() = std::move(directories);
}

uint32_t SpeedToBaud(speed_t speed)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed) return e.baud;
    return 0;
}

// The descriptor stays in the local fd until every check has passed, so any failure leaves m_fd
// empty and m_handle Invalid. Invalid differs from the Null set by Close(): it records that an
// open was tried.
bool TtyDevice::Open(const std::string& path)
{
    Close();
    m_handle = Handle::Invalid;
    if (!path.empty() && LockedByAnotherProgram(path)) {
        errno = EBUSY;
        return false;
    }
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        // Never the console, whatever it is called, and never the pseudo-terminal multiplexer
        // (opening it makes a new terminal that nothing is connected to).
        if (IsConsoleDevice(st.st_rdev)) {
            errno = ERROR_IS_CONSOLE;
            return false;
        }
        if (st.st_rdev == makedev(5, 2)) {
            errno = ENOTTY;
            return false;
        }
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads return at once.
    // O_NOCTTY stops the line from becoming the controlling terminal of the process.
    UniqueFd fd(RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.Valid()) return false;
    // Only terminals are ports: a file, /dev/null or /dev/zero would take every byte and
    // answer nothing the way a line does.
    termios probe{};
    if (::tcgetattr(fd.Get(), &probe) != 0) {
        errno = ENOTTY;
        return false;
    }
    // Another opener made the line exclusive: busy for us too, even where root may open it.
    int exclusive = 0;
    if (::ioctl(fd.Get(), TIOCGEXCL, &exclusive) == 0 && exclusive) {
        errno = EBUSY;
        return false;
    }
    // flock holds against every other opener that asks, root included; TIOCEXCL then refuses
    // plain opens by other unprivileged programs.
    if (RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) < 0) {
        // Reported like the other "in use" refusals above, so callers have one error to recognise.
        errno = (errno == EWOULDBLOCK) ? EBUSY : errno;
        return false;
    }
    ::ioctl(fd.Get(), TIOCEXCL);
    // A binary line from the start: whatever configuration step fails later, the line
    // neither echoes, nor waits for a line end, nor translates bytes.
    cfmakeraw(&probe);
    // CLOCAL ignores the modem status lines, so a missing carrier does not hang up the line; CREAD
    // turns the receiver on.
    probe.c_cflag |= CREAD | CLOCAL;
    probe.c_cc[VMIN] = 1;
    probe.c_cc[VTIME] = 0;
    RetryOnEintr([&] { return ::tcsetattr(fd.Get(), TCSANOW, &probe); });
    m_fd = std::move(fd);
    m_handle = Handle::Open;
    return true;
}

// Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted while the
// descriptor is still open.
void TtyDevice::Close()
{
    if (m_fd.Valid() && ::isatty(m_fd.Get())) ::ioctl(m_fd.Get(), TIOCNXCL);
    m_fd.Reset();
    m_handle = Handle::Null;
}

// Nothing is sent to the driver: the values are kept for the caller, which works out the timeout
// it passes to WriteAll().
bool TtyDevice::SetTimeouts(const CommTimeouts& timeouts)
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    if (!::isatty(m_fd.Get())) return false; // errno is ENOTTY
    m_timeouts = timeouts;
    return true;
}

// A mask with an unknown bit is refused whole, and the previous mask stays in force.
bool TtyDevice::SetEventMask(uint32_t mask)
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    if (mask & ~EV_ALL_VALID) {
        errno = EINVAL;
        return false;
    }
    m_eventMask = mask;
    return true;
}

// Decodes the driver's settings. A speed outside the table gives baud 0, and rtsEnable is left as
// the caller had it.
bool TtyDevice::GetState(LineState& state) const
{
    termios tio{};
    if (::tcgetattr(m_fd.Get(), &tio) < 0) return false;
    speed_t speed = cfgetospeed(&tio);
    state.baud = 0;
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed) state.baud = e.baud;
    const tcflag_t c = tio.c_cflag;
    state.parity = !(c & PARENB) ? 'N' : (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'E');
    const tcflag_t size = c & CSIZE;
    state.dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    state.stopBits = (c & CSTOPB) ? 2 : 1;
    return true;
}

bool TtyDevice::BuildState(const std::string& settings, LineState& state)
{
    if (ParseLineSettings(settings, state)) return true;
    errno = EINVAL;
    return false;
}

bool TtyDevice::SetState(const LineState& state)
{
    speed_t speed;
    if (!BaudToSpeed(state.baud, speed)) {
        errno = EINVAL;
        return false;
    }
    // What the device holds now is the base: only the line's own bits change.
    termios t{};
    if (::tcgetattr(m_fd.Get(), &t) < 0) return false;
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~(kLineBits | CRTSCTS | HUPCL);
    t.c_cflag |= CREAD | CLOCAL | DataBitsFlag(state.dataBits) | ParityFlags(state.parity);
    if (state.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: no data gives EAGAIN, and 0 bytes means hang-up
    t.c_cc[VTIME] = 0;
    // A pseudo-terminal has no line: its driver forces 8 data bits and no parity bit. Asked
    // for a parity bit and nothing else new (a reopen at the same baud rate, another parity),
    // the C library reports the driver's refusal as a failed call: so it is not asked for.
    const bool pseudo = IsPseudoTerminal();
    if (pseudo) t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
    if (cfsetispeed(&t, speed) < 0 || cfsetospeed(&t, speed) < 0) return false;
    if (RetryOnEintr([&] { return ::tcsetattr(m_fd.Get(), TCSANOW, &t); }) < 0) return false;

    // tcsetattr succeeds when any part of the change was taken: compare what the device holds.
    termios back{};
    if (::tcgetattr(m_fd.Get(), &back) < 0) return false;
    const tcflag_t compared = pseudo ? (kLineBits & ~(CSIZE | PARENB)) : kLineBits;
    if ((back.c_cflag & compared) != (t.c_cflag & compared) || cfgetospeed(&back) != speed ||
        cfgetispeed(&back) != speed) {
        errno = EINVAL;
        return false;
    }
    if (state.rtsEnable) {
        int rts = TIOCM_RTS;
        if (::ioctl(m_fd.Get(), TIOCMBIS, &rts) < 0 && errno != ENOTTY && errno != EINVAL && errno != ENOTSUP)
            return false;
    }
    return true;
}

bool TtyDevice::IsPseudoTerminal() const
{
    struct stat st {};
    if (::fstat(m_fd.Get(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned majorNumber = major(st.st_rdev);
    return majorNumber >= 136 && majorNumber <= 143; // Unix98 pseudo-terminal slaves
}

// Discards both directions: bytes received but not yet read, and bytes written but not yet sent.
bool TtyDevice::Purge()
{
    return ::tcflush(m_fd.Get(), TCIOFLUSH) == 0;
}

int TtyDevice::QueueCount() const
{
    int count = 0;
    if (::ioctl(m_fd.Get(), FIONREAD, &count) < 0) return -1;
    return count;
}

TtyDevice::ReadResult TtyDevice::ReadByte(uint8_t& byte) const
{
    size_t got = 0;
    return ReadBlock(&byte, 1, got);
}

// Byte means that at least one byte arrived, with the number in got. An interrupted read is not
// repeated but returned as Empty, so the caller can come back to it.
TtyDevice::ReadResult TtyDevice::ReadBlock(uint8_t* buffer, size_t capacity, size_t& got) const
{
    got = 0;
    const ssize_t n = ::read(m_fd.Get(), buffer, capacity);
    if (n > 0) {
        got = static_cast<size_t>(n);
        return ReadResult::Byte;
    }
    if (n == 0) return ReadResult::Gone;
    if (errno == EAGAIN || errno == EINTR) return ReadResult::Empty;
    if (errno == EIO || errno == ENXIO || errno == ENODEV) return ReadResult::Gone;
    return ReadResult::Failed;
}

// Returns how many bytes the driver accepted. A count below length comes with the reason in errno;
// after a full write errno means nothing. The deadline covers the whole block and is not renewed
// by progress.
size_t TtyDevice::WriteAll(const uint8_t* data, size_t length, int timeoutMs, int cancelFd) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::write(m_fd.Get(), data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return sent;
        // Reached only when the driver has no room. The write comes first, so even a timeout of 0
        // gets one attempt. When poll() runs out of time the loop writes once more, then ends here
        // with ETIMEDOUT.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return sent;
        }
        // A negative cancelFd drops the second entry from the poll. Cancelling is noticed only
        // here, while waiting for room, and takes precedence over a device error.
        pollfd p[2] = {{m_fd.Get(), POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        const int r = RetryOnEintr([&] { return ::poll(p, cancelFd >= 0 ? 2 : 1, static_cast<int>(left)); });
        if (r < 0) return sent;
        if (cancelFd >= 0 && (p[1].revents & POLLIN)) {
            errno = ECANCELED;
            return sent;
        }
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            errno = EIO;
            return sent;
        }
    }
    return sent;
}
