#include "LineDevices.h"

#include "NetworkLine.h"
#include "PortMap.h"
#include "SerialNotifications.h"
#include "TtyDevice.h"

#include <poll.h>

#include <cerrno>

namespace {

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

class NetworkSerialDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the socket itself is waited on

    bool Open(unsigned portnr) override
    {
        NetworkEndpoint endpoint;
        std::string why;
        if (!ParseNetworkEndpoint(PortMap::Process().PathOf(portnr).value_or(std::string()), endpoint, why)) {
            m_openError = ENOENT;
            return false;
        }
        const bool connected = m_line.Connect(endpoint);
        m_openError = connected ? 0 : m_line.Error();
        errno = m_openError;
        return connected;
    }
    int OpenError() const override { return m_openError; }
    void Close() override { m_line.Close(); }
    bool IsOpen() const override { return m_line.IsOpen(); }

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
        if (!m_line.SetLine(state)) {
            errno = m_line.Error();
            return false;
        }
        m_state = state;
        return true;
    }
    bool Purge() override
    {
        if (!m_line.IsOpen()) return false;
        m_line.Purge();
        return true;
    }
    int QueueCount() override { return m_line.IsOpen() ? static_cast<int>(m_line.Queued()) : -1; }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const bool rxchar = (m_eventMask & EV_RXCHAR) != 0;
        pollfd fds[3] = {
            {stop.Handle(), POLLIN, 0},
            {watchDevice ? m_line.Socket().ReadableHandle() : -1, static_cast<short>(rxchar ? POLLIN : 0), 0},
            {send.Handle(), POLLIN, 0},
        };
        // Bytes already taken from the socket are waiting: look, but do not wait.
        const bool ready = watchDevice && rxchar && m_line.Pending();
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
        switch (m_line.Read(buffer, capacity, got)) {
        case NetworkLine::ReadResult::Bytes: return ReadResult::Bytes;
        case NetworkLine::ReadResult::Empty: return ReadResult::Empty;
        default: failure = {"ReadFile()", m_line.Error(), true}; return ReadResult::Failed;
        }
    }

    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        const int timeout = static_cast<int>(m_timeouts.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) +
                                             m_timeouts.WriteTotalTimeoutConstant);
        if (m_line.Send(data, length, timeout, &stop, sent)) return WriteResult::Written;
        const int error = m_line.Error();
        if (error == ECANCELED) return WriteResult::Stopped;
        failure = {"WriteFile()", error, error == EPIPE || error == ECONNRESET || error == ENOTCONN};
        return WriteResult::Failed;
    }

private:
    NetworkLine m_line;
    int m_openError = 0;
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
