#include "NetworkDevice.h"

#include "NetworkEndpoint.h"
#include "PortMap.h"
#include "SerialNotifications.h"
#include "TelnetComPort.h"
#include "TtyDevice.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

int MsLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A non-blocking socket connected to `endpoint`, or an invalid one with errno set.
UniqueFd Connect(const NetworkEndpoint& endpoint)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        errno = ENOENT;
        return UniqueFd();
    }
    int error = ECONNREFUSED;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kConnectMs);
    for (addrinfo* a = found; a; a = a->ai_next) {
        UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.Valid()) {
            error = errno;
            continue;
        }
        // Each request is a few bytes that must leave at once.
        const int one = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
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
    errno = error;
    return UniqueFd();
}

class NetworkSerialDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the socket itself is waited on

    bool Open(unsigned portnr) override
    {
        Close();
        NetworkEndpoint endpoint;
        std::string why;
        if (!ParseNetworkEndpoint(PortMap::Process().PathOf(portnr).value_or(std::string()), endpoint, why)) {
            m_openError = ENOENT;
            return false;
        }
        m_fd = Connect(endpoint);
        if (!m_fd.Valid()) {
            m_openError = errno;
            return false;
        }
        m_telnet = endpoint.kind == NetworkEndpoint::Kind::Rfc2217;
        m_reader = TelnetReader();
        m_pending.clear();
        m_openError = 0;
        if (m_telnet && !SendAll(m_reader.Opening(), kConfirmMs)) {
            m_openError = errno;
            m_fd.Reset();
            return false;
        }
        return true;
    }
    int OpenError() const override { return m_openError; }
    void Close() override
    {
        m_fd.Reset();
        m_pending.clear();
    }
    bool IsOpen() const override { return m_fd.Valid(); }

    bool SetTimeouts(const CommTimeouts& timeouts) override
    {
        m_timeouts = timeouts;
        return true;
    }
    bool SetEventMask(uint32_t mask) override
    {
        if (mask & ~EV_ALL_VALID) {
            errno = EINVAL;
            return false;
        }
        m_eventMask = mask;
        return true;
    }
    uint32_t EventMask() const override { return m_eventMask; }
    bool GetState(LineState& state) override
    {
        state = m_state;
        return true;
    }
    bool BuildState(const std::string& settings, LineState& state) override
    {
        return TtyDevice::BuildState(settings, state);
    }
    bool SetState(const LineState& state) override
    {
        if (m_telnet && !SetServerState(state)) return false;
        m_state = state;
        return true;
    }
    bool Purge() override
    {
        if (!m_fd.Valid()) return false;
        // What the server sent and nobody read is dropped, its Telnet answers kept.
        std::vector<uint8_t> dropped;
        ReceiveAvailable(dropped);
        m_pending.clear();
        if (m_telnet) SendAll(ComPortRequest(telnet::kPurgeData, {3}), 0);
        return true;
    }
    int QueueCount() override
    {
        if (!m_fd.Valid()) return -1;
        int queued = 0;
        if (::ioctl(m_fd.Get(), FIONREAD, &queued) != 0) queued = 0;
        return static_cast<int>(m_pending.size()) + queued;
    }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const bool rxchar = (m_eventMask & EV_RXCHAR) != 0;
        pollfd fds[3] = {
            {stop.Handle(), POLLIN, 0},
            {watchDevice ? m_fd.Get() : -1, static_cast<short>(rxchar ? POLLIN : 0), 0},
            {send.Handle(), POLLIN, 0},
        };
        // Bytes already taken from the socket are waiting: look, but do not wait.
        const bool ready = watchDevice && rxchar && !m_pending.empty();
        if (PollRetry(fds, 3, ready ? 0 : -1) < 0) {
            failure = {"WaitCommEvent()", errno, true};
            return Wake::Failed;
        }
        if (fds[0].revents & POLLIN) return Wake::Stop;
        if (fds[1].revents || ready) {
            m_lineRevents = static_cast<short>(fds[1].revents | (ready ? POLLIN : 0));
            return Wake::Line;
        }
        if (fds[2].revents & POLLIN) return Wake::Send;
        return Wake::Again;
    }

    Wake TakeLine(DeviceFailure& failure) override
    {
        const short revents = m_lineRevents;
        m_lineRevents = 0;
        if (revents & POLLIN) return Wake::Line;
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            failure = {"WaitCommEvent()", ECONNRESET, true};
            return Wake::Failed;
        }
        return Wake::Again;
    }

    void EndWait() override {}

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent&,
                          DeviceFailure& failure) override
    {
        got = 0;
        bool closed = false;
        if (m_pending.size() < capacity) closed = !ReceiveAvailable(m_pending);
        got = std::min(capacity, m_pending.size());
        std::copy(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got), buffer);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got));
        if (closed) {
            failure = {"ReadFile()", m_receiveError, true};
            return ReadResult::Failed;
        }
        return got > 0 ? ReadResult::Bytes : ReadResult::Empty;
    }

    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        sent = 0;
        const std::vector<uint8_t> wire = m_telnet ? TelnetEscape(data, length) : std::vector<uint8_t>(data, data + length);
        const int timeout = static_cast<int>(m_timeouts.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) +
                                             m_timeouts.WriteTotalTimeoutConstant);
        size_t done = 0;
        const bool all = SendAll(wire, timeout, stop.Handle(), &done);
        // Bytes of the line, not of the wire: an escaped 0xFF counts once.
        sent = all ? length : std::min(length, done);
        if (all) return WriteResult::Written;
        const int error = errno;
        if (error == ECANCELED) return WriteResult::Stopped;
        failure = {"WriteFile()", error, error == EPIPE || error == ECONNRESET || error == ENOTCONN};
        return WriteResult::Failed;
    }

private:
    // Takes what the socket holds without waiting: the line's bytes onto `data`, the Telnet
    // answers into the reader (replies sent at once). False when the peer closed or the
    // connection failed (m_receiveError says why).
    bool ReceiveAvailable(std::vector<uint8_t>& data)
    {
        uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                if (!m_telnet) {
                    data.insert(data.end(), chunk, chunk + n);
                } else {
                    std::vector<uint8_t> reply;
                    m_reader.Feed(chunk, static_cast<size_t>(n), data, reply);
                    if (!reply.empty()) SendAll(reply, kConfirmMs);
                }
                if (static_cast<size_t>(n) < sizeof chunk) return true;
                continue;
            }
            if (n == 0) {
                m_receiveError = ECONNRESET;
                return false;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            m_receiveError = errno;
            return false;
        }
    }

    bool SendAll(const std::vector<uint8_t>& bytes, int timeoutMs, int cancelFd = -1, size_t* done = nullptr)
    {
        size_t at = 0;
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd.Get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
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

    // Sets the server's serial side and waits for its confirmation of each setting.
    bool SetServerState(const LineState& state)
    {
        using namespace telnet;
        const uint8_t parity = ComPortParity(state.parity);
        const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> asked = {
            {kSetBaudRate, ComPortBaud(state.baud)},
            {kSetDataSize, {static_cast<uint8_t>(state.dataBits)}},
            {kSetParity, {parity}},
            {kSetStopSize, {ComPortStopSize(state.stopBits)}},
        };
        std::vector<uint8_t> out;
        for (const auto& [command, value] : asked) {
            const std::vector<uint8_t> one = ComPortRequest(command, value);
            out.insert(out.end(), one.begin(), one.end());
        }
        // RTS as a local port raises it; a server without modem lines may not answer this one.
        const std::vector<uint8_t> rts = ComPortRequest(kSetControl, {static_cast<uint8_t>(state.rtsEnable ? 11 : 12)});
        out.insert(out.end(), rts.begin(), rts.end());
        if (!SendAll(out, kConfirmMs)) return false;

        std::vector<bool> confirmed(asked.size(), false);
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kConfirmMs);
        for (;;) {
            for (const TelnetReader::Answer& a : m_reader.TakeAnswers()) {
                for (size_t i = 0; i < asked.size(); ++i) {
                    if (a.command != asked[i].first) continue;
                    if (a.value != asked[i].second) {
                        errno = EINVAL; // the server runs something else than asked
                        return false;
                    }
                    confirmed[i] = true;
                }
            }
            if (std::all_of(confirmed.begin(), confirmed.end(), [](bool c) { return c; })) return true;
            if (m_reader.ComPortRefused()) {
                errno = EINVAL;
                return false;
            }
            pollfd p{m_fd.Get(), POLLIN, 0};
            const int r = PollRetry(&p, 1, MsLeft(until));
            if (r <= 0) {
                errno = r == 0 ? ETIMEDOUT : errno;
                return false;
            }
            if (!ReceiveAvailable(m_pending)) {
                errno = m_receiveError;
                return false;
            }
        }
    }

    UniqueFd m_fd;
    bool m_telnet = false;
    TelnetReader m_reader;
    std::vector<uint8_t> m_pending; // the line's bytes taken from the socket, not yet delivered
    int m_openError = 0;
    int m_receiveError = 0;
    short m_lineRevents = 0;
    uint32_t m_eventMask = 0;
    CommTimeouts m_timeouts;
    LineState m_state{9600, 'N', 8, 1, false};
};

} // namespace

std::unique_ptr<SerialDevice> CreateNetworkDevice()
{
    return std::make_unique<NetworkSerialDevice>();
}
