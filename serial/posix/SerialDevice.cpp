// The channel's local device on Linux: a terminal device (TtyDevice), waited on with poll()
// together with the channel's event descriptors.
#include "SerialDevice.h"

#include "DescriptorWait.h"
#include "LineDevices.h"
#include "PortMap.h"
#include "SerialNotifications.h"
#include "SystemErrorText.h"
#include "TtyDevice.h"

#include <cerrno>
#include <cstring>

namespace {

// Adapts a TtyDevice to the SerialDevice interface: calls go to m_tty, and failures reported
// through errno are turned into stored or returned values before a later call can overwrite them.
class TtySerialDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the descriptor itself is waited on

    bool Open(unsigned portnr) override
    {
        // A number with no device behind it fails like an absent device (the empty path: ENOENT).
        const bool opened = m_tty.Open(PortMap::Process().PathOf(portnr).value_or(std::string()));
        // Taken before m_wait.Reset(), which could change errno; OpenError() returns this copy,
        // and 0 after a successful open.
        m_openError = opened ? 0 : errno;
        m_wait.Reset();
        return opened;
    }
    int OpenError() const override { return m_openError; }
    void Close() override { m_tty.Close(); }
    bool IsOpen() const override { return m_tty.IsOpen(); }

    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_tty.SetTimeouts(timeouts); }
    bool SetEventMask(uint32_t mask) override { return m_tty.SetEventMask(mask); }
    uint32_t EventMask() const override { return m_tty.EventMask(); }
    bool GetState(LineState& state) override { return m_tty.GetState(state); }
    bool BuildState(const std::string& settings, LineState& state) override
    {
        return TtyDevice::BuildState(settings, state);
    }
    bool SetState(const LineState& state) override { return m_tty.SetState(state); }
    bool Purge() override { return m_tty.Purge(); }
    // -1 means closed, so a caller can tell that apart from an open device with an empty queue,
    // which gives 0.
    int QueueCount() override { return m_tty.IsOpen() ? m_tty.QueueCount() : -1; }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        // The mask is read afresh for each wait, so a change made by SetEventMask() takes effect
        // on the next call.
        const bool rxchar = (m_tty.EventMask() & EV_RXCHAR) != 0;
        return m_wait.Wait(stop, watchDevice ? m_tty.Fd() : -1, rxchar, send, false, failure);
    }

    Wake TakeLine(DeviceFailure& failure) override { return m_wait.TakeLine(EIO, failure); }

    // A finished poll() leaves no request pending on the descriptor, so there is nothing to
    // withdraw here.
    void EndWait() override {}

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent&,
                          DeviceFailure& failure) override
    {
        got = 0;
        const TtyDevice::ReadResult result = m_tty.ReadBlock(buffer, capacity, got);
        // Copied straight after the read, as errno holds only until the next call that sets it.
        const int error = errno;
        switch (result) {
        case TtyDevice::ReadResult::Byte: return ReadResult::Bytes;
        case TtyDevice::ReadResult::Empty: return ReadResult::Empty;
        // An end of file sets no errno, so a zero is replaced by EIO and the failure still carries
        // a real error code.
        case TtyDevice::ReadResult::Gone: failure = {"ReadFile()", error == 0 ? EIO : error, true}; break;
        case TtyDevice::ReadResult::Failed:
            // A read that fails while bytes stay queued would fail on every pass.
            failure = {"ReadFile()", error, true};
            break;
        }
        return ReadResult::Failed;
    }

    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        const CommTimeouts& t = m_tty.Timeouts();
        // The limit in milliseconds grows with the block: with multiplier and constant both 1000,
        // 10 bytes give 1000 * 10 + 1000 = 11000.
        const int timeout =
            static_cast<int>(t.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) + t.WriteTotalTimeoutConstant);
        // A stop ends the wait for room at once: closing never waits for a stalled line.
        sent = m_tty.WriteAll(data, length, timeout, stop.Handle());
        if (sent == length) return WriteResult::Written;
        const int error = errno;
        // A stop is not a failure: failure stays untouched, while sent still holds the count
        // WriteAll() returned.
        if (error == ECANCELED) return WriteResult::Stopped;
        // These three codes mean the device itself no longer answers; other errors, such as a
        // timeout, leave the last field false.
        failure = {"WriteFile()", error, error == EIO || error == ENXIO || error == ENODEV};
        return WriteResult::Failed;
    }

private:
    TtyDevice m_tty;
    int m_openError = 0;
    DescriptorWait m_wait;
};

} // namespace

std::unique_ptr<SerialDevice> CreateLocalDevice()
{
    return std::make_unique<TtySerialDevice>();
}

// Call it directly after the failing call, before anything else can change errno.
int LastSystemError()
{
    return errno;
}

// System errors are already errno values on this platform, so no translation is needed.
int OpenErrorAsErrno(int systemError)
{
    return systemError;
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}
