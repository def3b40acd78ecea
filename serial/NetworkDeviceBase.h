#pragma once
// What the channel's network device is on both platforms (LineDevices.h): a NetworkLine under
// SerialDevice's contract, all but the wait, which each platform's device writes with its own
// calls (poll on Linux, WaitForMultipleObjects on Windows). Failures are said in the system's
// own codes (SystemCode: errno on Linux, the Win32/Winsock code on Windows).

#include "NetworkLine.h"
#include "SerialDevice.h"

class NetworkDeviceBase : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the socket's own comes with the connection
    bool Open(unsigned portnr) override;
    int OpenError() const override { return m_openError; }
    void Close() override { m_line.Close(); }
    bool IsOpen() const override { return m_line.IsOpen(); }

    bool SetTimeouts(const CommTimeouts& timeouts) override;
    bool SetEventMask(uint32_t mask) override;
    uint32_t EventMask() const override { return m_eventMask; }
    bool GetState(LineState& state) override;
    // "baud=%d parity=%c data=%d stop=%d", as a local port takes it.
    bool BuildState(const std::string& settings, LineState& state) override;
    bool SetState(const LineState& state) override;
    bool Purge() override;
    int QueueCount() override;
    void EndWait() override {}

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                          DeviceFailure& failure) override;
    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override;

protected:
    // The system's code for an errno value of the line's, and that code made the thread's last
    // error (what LastSystemError reads).
    virtual int SystemCode(int errnoValue) const = 0;
    virtual void SetLastError(int errnoValue) const = 0;

    NetworkLine m_line;
    uint32_t m_eventMask = 0;

private:
    int m_openError = 0;
    CommTimeouts m_timeouts;
    LineState m_state{9600, 'N', 8, 1, false};
};
