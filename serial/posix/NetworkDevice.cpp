// The channel's device for a serial device server's port on Linux: the socket waited on with
// poll() together with the channel's event descriptors.
#include "LineDevices.h"

#include "DescriptorWait.h"
#include "NetworkDeviceBase.h"
#include "SerialNotifications.h"

#include <cerrno>

namespace {

class NetworkSerialDevice final : public NetworkDeviceBase {
public:
    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const bool rxchar = (m_eventMask & EV_RXCHAR) != 0;
        // Bytes already taken from the socket are waiting: look, but do not wait.
        const bool ready = watchDevice && rxchar && m_line.Pending();
        return m_wait.Wait(stop, watchDevice ? m_line.Socket().ReadableHandle() : -1, rxchar, send, ready, failure);
    }

    Wake TakeLine(DeviceFailure& failure) override { return m_wait.TakeLine(ECONNRESET, failure); }

protected:
    int SystemCode(int errnoValue) const override { return errnoValue; }
    void SetLastError(int errnoValue) const override { errno = errnoValue; }

private:
    DescriptorWait m_wait;
};

} // namespace

std::unique_ptr<SerialDevice> CreateNetworkDevice()
{
    return std::make_unique<NetworkSerialDevice>();
}
