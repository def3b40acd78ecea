/*
 * Carries a serial line over a TCP socket, either raw or inside Telnet with COM-PORT requests.
 * Connect has to succeed first; SetLine then sets the server's serial side when the endpoint is a
 * Telnet one. Whatever arrives passes through Receive, which puts line bytes in m_pending and
 * leaves COM-PORT answers in m_reader, so line bytes that come while SetLine waits are still there
 * for Read. Whatever leaves goes through SendWire. Failures reach the caller as a return value,
 * with the reason in errno.
 */
#include "NetworkLine.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A signal that interrupts poll is not a result: callers see ready, timed out (0) or a real error
// (-1).
int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

int MsLeft(Clock::time_point until)
{
    // The cast cuts towards zero, so 0.9 ms left gives 0. A deadline already passed gives 0 as
    // well, because poll would take a negative number as waiting for ever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

UniqueFd ConnectTo(const NetworkEndpoint& endpoint)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        // getaddrinfo reports through its return value, so errno is set here for the caller.
        errno = ENOENT;
        return UniqueFd();
    }
    int error = ECONNREFUSED;
    // One deadline serves all addresses: if the first uses up the time, the next are still tried,
    // but with 0 ms to wait.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kConnectMs);
    for (addrinfo* a = found; a; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.Valid()) {
            error = errno;
            continue;
        }
        // A request is a few bytes that must leave at once.
        const int one = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
            // EINPROGRESS is the normal start of a connect on a non-blocking socket; other errors
            // end this address at once.
            if (errno != EINPROGRESS) {
                error = errno;
                continue;
            }
            pollfd p{fd.Get(), POLLOUT, 0};
            const int r = PollRetry(&p, 1, MsLeft(until));
            if (r <= 0) {
                error = r == 0 ? ETIMEDOUT : errno;
                continue;
            }
            // The socket also becomes writable when the connect failed, so SO_ERROR has to say
            // which it was.
            int soError = 0;
            socklen_t length = sizeof soError;
            ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length);
            if (soError != 0) {
                error = soError;
                continue;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }
    ::freeaddrinfo(found);
    // Set after freeaddrinfo, which may change errno. With several addresses it is the error of
    // the last one tried.
    errno = error;
    return UniqueFd();
}

} // namespace

bool NetworkLine::Connect(const NetworkEndpoint& endpoint)
{
    Close();
    m_fd = ConnectTo(endpoint);
    if (!m_fd.Valid()) return false;
    m_telnet = endpoint.kind == NetworkEndpoint::Kind::Rfc2217;
    // A new reader, so that option states or a half-read block of an earlier connection do not
    // carry over.
    m_reader = TelnetReader();
    if (m_telnet && !SendWire(m_reader.Opening(), kConfirmMs, -1, nullptr)) {
        // Closing may overwrite errno, so the reason the opening could not be sent is kept across
        // it.
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    return true;
}

void NetworkLine::Close()
{
    m_fd.Reset();
    m_pending.clear();
}

bool NetworkLine::Receive()
{
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            // Acknowledged at once: a server that holds the rest of a reply until its first
            // part is acknowledged (Nagle) would otherwise wait out our delayed ACK (40 ms).
            const int one = 1;
            ::setsockopt(m_fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            if (!m_telnet) {
                m_pending.insert(m_pending.end(), chunk, chunk + n);
            } else {
                std::vector<uint8_t> reply;
                m_reader.Feed(chunk, static_cast<size_t>(n), m_pending, reply);
                // Negotiation is answered from here, so a call that only reads may also send, and
                // may wait when the socket has no room.
                if (!reply.empty()) SendWire(reply, kConfirmMs, -1, nullptr);
            }
            // A short read means the socket was drained for now; a full chunk may have more behind
            // it, so the loop goes on.
            if (static_cast<size_t>(n) < sizeof chunk) return true;
            continue;
        }
        if (n == 0) {
            // recv gives 0 for an orderly close and sets no errno. ECONNRESET is recorded in its
            // place, which Read reports as Closed.
            m_receiveError = ECONNRESET;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        m_receiveError = errno;
        return false;
    }
}

NetworkLine::ReadResult NetworkLine::Read(uint8_t* buffer, size_t capacity, size_t& got)
{
    got = 0;
    bool closed = false;
    // The socket is asked only when m_pending cannot fill the buffer. With 10 bytes pending and
    // room for 4, Read hands out 4 and leaves 6 without a system call.
    if (m_pending.size() < capacity) closed = !Receive();
    got = std::min(capacity, m_pending.size());
    std::copy(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got), buffer);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got));
    // By now the buffer and got are filled, so a Closed or Failed result can still come with
    // bytes; the caller has to look at got too.
    if (closed) {
        errno = m_receiveError;
        return m_receiveError == ECONNRESET ? ReadResult::Closed : ReadResult::Failed;
    }
    return got > 0 ? ReadResult::Bytes : ReadResult::Empty;
}

size_t NetworkLine::Purge()
{
    if (!m_fd.Valid()) return 0;
    // Telnet answers that came are kept; the line's bytes go.
    Receive();
    const size_t dropped = m_pending.size();
    m_pending.clear();
    return dropped;
}

size_t NetworkLine::Queued() const
{
    // The system counts raw bytes. On a Telnet connection they include escapes and commands, so
    // the sum can be more than Read will deliver.
    int queued = 0;
    if (!m_fd.Valid() || ::ioctl(m_fd.Get(), FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    return m_pending.size() + static_cast<size_t>(queued);
}

bool NetworkLine::Send(const uint8_t* data, size_t length, int timeoutMs, int cancelFd, size_t& done)
{
    size_t wire = 0;
    const bool all = m_telnet ? SendWire(TelnetEscape(data, length), timeoutMs, cancelFd, &wire)
                              : SendWire(std::vector<uint8_t>(data, data + length), timeoutMs, cancelFd, &wire);
    // The line's bytes, not the wire's: an escaped 0xFF counts once.
    done = all ? length : std::min(length, wire);
    return all;
}

bool NetworkLine::SendWire(const std::vector<uint8_t>& bytes, int timeoutMs, int cancelFd, size_t* done)
{
    size_t at = 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; a SIGPIPE would by default
        // end the process.
        const ssize_t n = ::send(m_fd.Get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += static_cast<size_t>(n);
            const int one = 1;
            ::setsockopt(m_fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // poll skips a negative descriptor, so callers with nothing to cancel them pass -1.
        pollfd fds[2] = {{m_fd.Get(), POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        const int r = PollRetry(fds, 2, MsLeft(until));
        if (r == 0) {
            errno = ETIMEDOUT;
            break;
        }
        if (r < 0) break;
        if (fds[1].revents & POLLIN) {
            errno = ECANCELED;
            break;
        }
    }
    if (done) *done = at;
    return at == bytes.size();
}

bool NetworkLine::SetLine(const LineState& state)
{
    // A raw connection has no way to carry settings, so this succeeds without changing anything on
    // the server.
    if (!m_telnet) return true;
    using namespace telnet;
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> asked = {
        {kSetBaudRate, ComPortBaud(state.baud)},
        {kSetDataSize, {static_cast<uint8_t>(state.dataBits)}},
        {kSetParity, {ComPortParity(state.parity)}},
        {kSetStopSize, {ComPortStopSize(state.stopBits)}},
        // The server's buffers emptied once its side runs at the new setting. Confirmed before
        // any request follows: a purge the server carried out later could take the request.
        {kPurgeData, {3}},
    };
    std::vector<uint8_t> out;
    for (const auto& [command, value] : asked) {
        const std::vector<uint8_t> one = ComPortRequest(command, value);
        out.insert(out.end(), one.begin(), one.end());
    }
    // RTS as on a local port: 11 raises it, 12 drops it.
    const std::vector<uint8_t> rts = ComPortRequest(kSetControl, {static_cast<uint8_t>(state.rtsEnable ? 11 : 12)});
    // This request is not in the list above, so its answer is not waited for.
    out.insert(out.end(), rts.begin(), rts.end());
    m_reader.TakeAnswers(); // answers to earlier settings say nothing of these
    if (!SendWire(out, kConfirmMs, -1, nullptr)) return false;

    std::vector<bool> confirmed(asked.size(), false);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kConfirmMs);
    for (;;) {
        for (const TelnetReader::Answer& a : m_reader.TakeAnswers()) {
            for (size_t i = 0; i < asked.size(); ++i) {
                if (a.command != asked[i].first) continue;
                // The answer carries the value the server set. If 9600 was asked and 19200 comes
                // back, the setting failed.
                if (a.value != asked[i].second) {
                    errno = EINVAL;
                    return false;
                }
                confirmed[i] = true;
            }
        }
        // Tested before the poll, because one Receive may bring several answers and a wait after
        // the last would only time out.
        if (std::all_of(confirmed.begin(), confirmed.end(), [](bool c) { return c; })) return true;
        if (m_reader.ComPortRefused()) {
            errno = EINVAL;
            return false;
        }
        pollfd p{m_fd.Get(), POLLIN, 0};
        const int r = PollRetry(&p, 1, MsLeft(until));
        if (r <= 0) {
            if (r == 0) errno = ETIMEDOUT;
            return false;
        }
        if (!Receive()) {
            errno = m_receiveError;
            return false;
        }
    }
}
