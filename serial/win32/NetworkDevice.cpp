// The channel's device for a serial device server's port on Windows: the socket's event waited
// on with the channel's own in one WaitForMultipleObjects (stop, line, send: the lowest index
// wins, as for a COM port).
#include "LineDevices.h"

#include "NetworkDeviceBase.h"
#include "SerialNotifications.h"
#include "Win32Api.h"

#include <cerrno>

namespace {

class NetworkSerialDevice final : public NetworkDeviceBase {
public:
    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const bool rxchar = (m_eventMask & EV_RXCHAR) != 0;
        const bool watch = watchDevice && rxchar && m_line.IsOpen();
        HANDLE handles[3];
        DWORD count = 0;
        handles[count++] = stop.Handle();
        const DWORD lineIndex = watch ? count : MAXDWORD;
        if (watch) handles[count++] = m_line.Socket().ReadableHandle();
        const DWORD sendIndex = count;
        handles[count++] = send.Handle();
        // Bytes already taken from the socket are waiting: look, but do not wait.
        const bool ready = watch && m_line.Pending();
        const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, ready ? 0 : INFINITE);
        if (r == WAIT_FAILED) {
            failure = {"WaitCommEvent()", static_cast<int>(::GetLastError()), true};
            return Wake::Failed;
        }
        if (r == WAIT_OBJECT_0) return Wake::Stop;
        if (r == WAIT_OBJECT_0 + lineIndex || ready) {
            if (r == WAIT_OBJECT_0 + lineIndex) m_line.Socket().ClearReadable();
            m_lineReady = true;
            return Wake::Line;
        }
        if (r == WAIT_OBJECT_0 + sendIndex) return Wake::Send;
        return Wake::Again;
    }

    Wake TakeLine(DeviceFailure&) override
    {
        const bool ready = m_lineReady;
        m_lineReady = false;
        return ready ? Wake::Line : Wake::Again;
    }

protected:
    // The system's code for what an errno value of the line says, for the reports.
    int SystemCode(int errnoValue) const override
    {
        switch (errnoValue) {
        case ECONNREFUSED: return 10061; // WSAECONNREFUSED
        case ETIMEDOUT: return 10060;    // WSAETIMEDOUT
        case ECONNRESET: return 10054;   // WSAECONNRESET
        case EHOSTUNREACH: return 10065; // WSAEHOSTUNREACH
        case EPIPE: return 10058;        // WSAESHUTDOWN
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        default: return ERROR_GEN_FAILURE;
        }
    }
    void SetLastError(int errnoValue) const override { ::SetLastError(static_cast<DWORD>(SystemCode(errnoValue))); }

private:
    bool m_lineReady = false;
};

} // namespace

std::unique_ptr<SerialDevice> CreateNetworkDevice()
{
    return std::make_unique<NetworkSerialDevice>();
}
