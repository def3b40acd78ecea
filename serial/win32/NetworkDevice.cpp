// The channel's device for a serial device server's port on Windows: a NetworkLine, its socket's
// event waited on with the channel's own in one WaitForMultipleObjects (stop, line, send: the
// lowest index wins, as for a COM port).
#include "LineDevices.h"

#include "NetworkLine.h"
#include "PortMap.h"
#include "SerialNotifications.h"
#include "Win32Api.h"

#include <cerrno>
#include <cstdio>

namespace {

// The system's code for what an errno value of the network line says, for the reports.
DWORD SystemCodeOf(int error)
{
    switch (error) {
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

// "baud=%d parity=%c data=%d stop=%d", as the channel builds it.
bool ParseSettings(const std::string& settings, LineState& state)
{
    int baud = 0, data = 0, stop = 0, consumed = 0;
    char parity = 0;
    if (std::sscanf(settings.c_str(), "baud=%d parity=%c data=%d stop=%d%n", &baud, &parity, &data, &stop, &consumed) != 4 ||
        consumed != static_cast<int>(settings.size()))
        return false;
    if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
    const bool parityOk = parity == 'N' || parity == 'O' || parity == 'E' || parity == 'M' || parity == 'S';
    if (baud <= 0 || !parityOk || data < 5 || data > 8 || (stop != 1 && stop != 2)) return false;
    state.baud = static_cast<uint32_t>(baud);
    state.parity = parity;
    state.dataBits = data;
    state.stopBits = stop;
    return true;
}

class NetworkSerialDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the socket's event comes with the connection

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
        if (!connected) ::SetLastError(SystemCodeOf(m_openError));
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
            ::SetLastError(ERROR_INVALID_PARAMETER);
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
        if (ParseSettings(settings, state)) return true;
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool SetState(const LineState& state) override
    {
        if (!m_line.SetLine(state)) {
            ::SetLastError(SystemCodeOf(m_line.Error()));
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

    void EndWait() override {}

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent&,
                          DeviceFailure& failure) override
    {
        switch (m_line.Read(buffer, capacity, got)) {
        case NetworkLine::ReadResult::Bytes: return ReadResult::Bytes;
        case NetworkLine::ReadResult::Empty: return ReadResult::Empty;
        default: failure = {"ReadFile()", static_cast<int>(SystemCodeOf(m_line.Error())), true}; return ReadResult::Failed;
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
        failure = {"WriteFile()", static_cast<int>(SystemCodeOf(error)), error == EPIPE || error == ECONNRESET};
        return WriteResult::Failed;
    }

private:
    NetworkLine m_line;
    int m_openError = 0;
    bool m_lineReady = false;
    uint32_t m_eventMask = 0;
    CommTimeouts m_timeouts;
    LineState m_state{9600, 'N', 8, 1, false};
};

} // namespace

std::unique_ptr<SerialDevice> CreateNetworkDevice()
{
    return std::make_unique<NetworkSerialDevice>();
}
