// The channel's device on Linux: a terminal device (TtyDevice), or a serial device server's
// connection where the port map names a network endpoint (NetworkDevice.h); either is waited
// on with poll() together with the channel's event descriptors.
#include "SerialDevice.h"

#include "NetworkDevice.h"
#include "NetworkEndpoint.h"
#include "PortMap.h"
#include "SerialNotifications.h"
#include "SystemErrorText.h"
#include "TtyDevice.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace {

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

class TtySerialDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return true; } // the descriptor itself is waited on

    bool Open(unsigned portnr) override
    {
        // A number with no device behind it fails like an absent device (the empty path: ENOENT).
        const bool opened = m_tty.Open(PortMap::Process().PathOf(portnr).value_or(std::string()));
        m_openError = opened ? 0 : errno;
        m_lineRevents = 0;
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
    int QueueCount() override { return m_tty.IsOpen() ? m_tty.QueueCount() : -1; }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        const bool rxchar = (m_tty.EventMask() & EV_RXCHAR) != 0;
        pollfd fds[3] = {
            {stop.Handle(), POLLIN, 0},
            // A hung-up device stays readable for ever: one that is not watched is left out.
            {watchDevice ? m_tty.Fd() : -1, static_cast<short>(rxchar ? POLLIN : 0), 0},
            {send.Handle(), POLLIN, 0},
        };
        if (PollRetry(fds, 3, -1) < 0) {
            failure = {"WaitCommEvent()", errno, true};
            return Wake::Failed;
        }
        if (fds[0].revents & POLLIN) return Wake::Stop;
        if (fds[1].revents) {
            m_lineRevents = fds[1].revents;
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
            failure = {"WaitCommEvent()", EIO, true};
            return Wake::Failed;
        }
        return Wake::Again;
    }

    void EndWait() override {}

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent&,
                          DeviceFailure& failure) override
    {
        got = 0;
        const TtyDevice::ReadResult result = m_tty.ReadBlock(buffer, capacity, got);
        const int error = errno;
        switch (result) {
        case TtyDevice::ReadResult::Byte: return ReadResult::Bytes;
        case TtyDevice::ReadResult::Empty: return ReadResult::Empty;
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
        const int timeout =
            static_cast<int>(t.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) + t.WriteTotalTimeoutConstant);
        // A stop ends the wait for room at once: closing never waits for a stalled line.
        sent = m_tty.WriteAll(data, length, timeout, stop.Handle());
        if (sent == length) return WriteResult::Written;
        const int error = errno;
        if (error == ECANCELED) return WriteResult::Stopped;
        failure = {"WriteFile()", error, error == EIO || error == ENXIO || error == ENODEV};
        return WriteResult::Failed;
    }

private:
    TtyDevice m_tty;
    int m_openError = 0;
    short m_lineRevents = 0;
};

// The device each open picks by what the port map names: a network endpoint or a terminal.
class PortDevice final : public SerialDevice {
public:
    bool CreateWaitObjects() override { return m_tty.CreateWaitObjects() && m_network->CreateWaitObjects(); }
    bool Open(unsigned portnr) override
    {
        m_active->Close();
        const bool network = LooksLikeNetworkEndpoint(PortMap::Process().PathOf(portnr).value_or(std::string()));
        m_active = network ? m_network.get() : static_cast<SerialDevice*>(&m_tty);
        return m_active->Open(portnr);
    }
    int OpenError() const override { return m_active->OpenError(); }
    void Close() override { m_active->Close(); }
    bool IsOpen() const override { return m_active->IsOpen(); }
    bool SetTimeouts(const CommTimeouts& timeouts) override { return m_active->SetTimeouts(timeouts); }
    bool SetEventMask(uint32_t mask) override { return m_active->SetEventMask(mask); }
    uint32_t EventMask() const override { return m_active->EventMask(); }
    bool GetState(LineState& state) override { return m_active->GetState(state); }
    bool BuildState(const std::string& settings, LineState& state) override
    {
        return m_active->BuildState(settings, state);
    }
    bool SetState(const LineState& state) override { return m_active->SetState(state); }
    bool Purge() override { return m_active->Purge(); }
    int QueueCount() override { return m_active->QueueCount(); }
    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        return m_active->Wait(stop, send, watchDevice, failure);
    }
    Wake TakeLine(DeviceFailure& failure) override { return m_active->TakeLine(failure); }
    void EndWait() override { m_active->EndWait(); }
    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                          DeviceFailure& failure) override
    {
        return m_active->ReadQueued(buffer, capacity, got, stop, failure);
    }
    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        return m_active->Write(data, length, stop, sent, failure);
    }

private:
    TtySerialDevice m_tty;
    std::unique_ptr<SerialDevice> m_network = CreateNetworkDevice();
    SerialDevice* m_active = &m_tty;
};

} // namespace

std::unique_ptr<SerialDevice> SerialDevice::Create()
{
    return std::make_unique<PortDevice>();
}

int LastSystemError()
{
    return errno;
}

int OpenErrorAsErrno(int systemError)
{
    return systemError;
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}
