// The channel's device for a serial device server's port on Linux: the socket waited on with
// poll() together with the channel's event descriptors.
#include "LineDevices.h"

#include "NetworkDeviceBase.h"
#include "SerialNotifications.h"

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

class NetworkSerialDevice final : public NetworkDeviceBase {
public:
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

protected:
    int SystemCode(int errnoValue) const override { return errnoValue; }
    void SetLastError(int errnoValue) const override { errno = errnoValue; }

private:
    short m_lineRevents = 0;
};

} // namespace

std::unique_ptr<SerialDevice> CreateNetworkDevice()
{
    return std::make_unique<NetworkSerialDevice>();
}
