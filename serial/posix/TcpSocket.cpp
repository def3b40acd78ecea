/*
 * Opens a TCP connection and moves bytes over it without blocking in the transfers themselves.
 * Connect() must succeed first; Receive() and Send() then make one attempt each and answer
 * WouldBlock when nothing can move, after which the caller waits with WaitReadable() or
 * WaitWritable() and tries again. The methods share m_socket, where -1 means no connection, and
 * m_error, which keeps the code of a failure and is not cleared by a later success.
 */
#include "TcpSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

// Clamped at 0 because poll() takes a negative timeout as "wait for ever": a deadline passed 5 ms
// ago gives 0, not -5.
int MsLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

TcpSocket::TcpSocket() : m_socket(-1) {}

TcpSocket::~TcpSocket()
{
    Close();
}

bool TcpSocket::Valid() const
{
    return m_socket >= 0;
}

void TcpSocket::Close()
{
    if (m_socket >= 0) ::close(static_cast<int>(m_socket));
    // Resetting to -1 makes a repeated Close() harmless and keeps a reused descriptor number from
    // being closed by mistake.
    m_socket = -1;
}

bool TcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        // getaddrinfo() reports its own codes rather than errno values, so every lookup failure
        // becomes ENOENT.
        m_error = ENOENT;
        return false;
    }
    m_error = ECONNREFUSED;
    // One deadline is shared by all addresses and starts after the lookup: with 3000 ms, a first
    // address that fails after 2000 leaves about 1000 for the next.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            m_error = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // A non-blocking connect finishes in the background. POLLOUT only says that it ended;
            // SO_ERROR then overwrites error with the outcome, 0 if connected.
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int r = PollRetry(&p, 1, MsLeft(until));
                socklen_t length = sizeof error;
                if (r <= 0) error = r == 0 ? ETIMEDOUT : errno;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
        if (error == 0) {
            ::freeaddrinfo(found);
            m_socket = fd;
            return true;
        }
        // Each failed address replaces the code, so after a full round m_error describes the last
        // one tried.
        m_error = error;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return false;
}

// The capacity must be above zero: a zero-length recv() returns 0, which would be taken for a
// closed connection.
TcpSocket::Io TcpSocket::Receive(uint8_t* buffer, size_t capacity, size_t& got)
{
    got = 0;
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(m_socket), buffer, capacity, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Io::Done;
        }
        if (n == 0) {
            // An orderly close by the peer sets no errno, so a code is supplied here.
            m_error = ECONNRESET;
            return Io::Closed;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        m_error = errno;
        return Io::Failed;
    }
}

TcpSocket::Io TcpSocket::Send(const uint8_t* data, size_t length, size_t& sent)
{
    sent = 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = ::send(static_cast<int>(m_socket), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // Done may cover only part of the data; the caller goes on from data + sent.
            sent = static_cast<size_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        m_error = errno;
        return Io::Failed;
    }
}

TcpSocket::Wait TcpSocket::WaitReadable(int timeoutMs)
{
    pollfd p{static_cast<int>(m_socket), POLLIN, 0};
    const int r = PollRetry(&p, 1, timeoutMs);
    // A hang-up or socket error also counts as Ready; the next Receive() shows which it was.
    if (r > 0) return Wait::Ready;
    if (r == 0) return Wait::Timeout;
    m_error = errno;
    return Wait::Failed;
}

TcpSocket::Wait TcpSocket::WaitWritable(int timeoutMs, const WaitableEvent* cancel)
{
    // poll() skips a negative descriptor, so without a cancel event the second entry never fires.
    pollfd fds[2] = {{static_cast<int>(m_socket), POLLOUT, 0}, {cancel ? cancel->Handle() : -1, POLLIN, 0}};
    const int r = PollRetry(fds, 2, timeoutMs);
    if (r < 0) {
        m_error = errno;
        return Wait::Failed;
    }
    if (r == 0) return Wait::Timeout;
    // Tested before readiness, so a cancel wins when both arrive together.
    if (fds[1].revents & POLLIN) return Wait::Cancelled;
    return Wait::Ready;
}

size_t TcpSocket::Available() const
{
    int queued = 0;
    if (m_socket < 0 || ::ioctl(static_cast<int>(m_socket), FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
}

void TcpSocket::AcknowledgeNow()
{
    // Linux does not keep this option set for good, so it has to be requested again whenever a
    // prompt acknowledgement matters.
    const int one = 1;
    ::setsockopt(static_cast<int>(m_socket), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

int64_t TcpSocket::RoundTripUs() const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (m_socket < 0 || ::getsockopt(static_cast<int>(m_socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    // Smoothed round trip plus four times its variation, in microseconds: 20000 and 5000 give
    // 40000.
    return static_cast<int64_t>(info.tcpi_rtt) + 4 * static_cast<int64_t>(info.tcpi_rttvar);
}

NativeEventHandle TcpSocket::ReadableHandle() const
{
    return static_cast<int>(m_socket);
}

// Readiness follows the socket's receive queue, so reading the data clears it and there is no flag
// to reset.
void TcpSocket::ClearReadable() const {}
