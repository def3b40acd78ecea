// velmor's line on a local terminal: the terminal device opened exclusively as the dialog opens
// it, the wait a ppoll on it and the stop together, to the nanosecond (the line's silence is a
// fraction of a millisecond at high speeds).
#include "LineTransport.h"

#include "OpenFailure.h"
#include "TtyDevice.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>

#include <cerrno>

namespace {

bool DeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

class TerminalTransport final : public LineTransport {
public:
    TerminalTransport(std::string device, bool rs485) : m_device(std::move(device)), m_rs485(rs485) {}
    ~TerminalTransport() override { Close(); }

    bool Open(uint32_t baud, char parity, std::string& error) override
    {
        if (!m_tty.IsOpen()) {
            if (!m_tty.Open(m_device)) {
                error = m_device + ": " + DescribeOpenFailure(errno);
                return false;
            }
            if (m_rs485 && !EnableRs485()) {
                error = m_device + ": no RS-485 mode (" + ErrnoText(errno) + ")";
                Close();
                return false;
            }
        }
        LineState state;
        state.baud = baud;
        state.parity = parity;
        if (!m_tty.SetState(state)) {
            error = m_device + ": the line did not take " + std::to_string(baud) + " baud, parity " +
                    std::string(1, parity) + " (" + ErrnoText(errno) + ")";
            return false;
        }
        return true;
    }
    void Close() override { m_tty.Close(); }

    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Deadline;
            const int woke = WaitableEvent::WaitEitherFor(m_tty.Fd(), stop.Handle(), left);
            if (woke == 1) return Got::Stopped;
            if (woke == 2) return Got::Deadline;
            if (woke < 0) return m_error = errno, Got::Failed;
            switch (m_tty.ReadBlock(buffer, capacity, got)) {
            case TtyDevice::ReadResult::Byte: return Got::Bytes;
            case TtyDevice::ReadResult::Empty: continue;
            case TtyDevice::ReadResult::Gone: return m_error = EIO, Got::Gone;
            case TtyDevice::ReadResult::Failed:
                m_error = errno;
                return DeviceGone(m_error) ? Got::Gone : Got::Failed;
            }
        }
    }
    long Flush() override
    {
        const int queued = m_tty.QueueCount();
        if (!m_tty.Purge() && DeviceGone(errno)) return m_error = errno, -1;
        return queued > 0 ? queued : 0;
    }
    bool Send(const uint8_t* frame, size_t length) override
    {
        if (m_tty.WriteAll(frame, length, 1000) == length) return true;
        m_error = errno;
        return false;
    }
    bool CanChangeLine() const override { return true; }
    int RoundTripMs() const override { return 0; }

private:
    // The driver turns the line around itself (RTS high while sending), as the adapter asks.
    bool EnableRs485()
    {
        serial_rs485 conf{};
        if (::ioctl(m_tty.Fd(), TIOCGRS485, &conf) < 0) return false;
        conf.flags |= SER_RS485_ENABLED;
        return ::ioctl(m_tty.Fd(), TIOCSRS485, &conf) == 0;
    }

    std::string m_device;
    bool m_rs485;
    TtyDevice m_tty;
};

} // namespace

std::string LocalPortState(const std::string& device)
{
    TtyDevice probe;
    const bool free = probe.Open(device);
    return free ? "free" : DescribeOpenFailure(errno);
}

bool MakeLocalTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport,
                        std::string& error)
{
    // The frame gap is a fraction of a millisecond at high speeds: wake-ups as precise as the
    // kernel gives (the default slack is 50 us, a sixth of the gap at 115200 baud).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The device layer says plainly why a port cannot be had (absent, busy, no permission,
    // another program's lock file, the console, not a terminal).
    TtyDevice probe;
    if (!probe.Open(device)) {
        error = device + ": " + DescribeOpenFailure(errno);
        return false;
    }
    probe.Close();
    transport = std::make_unique<TerminalTransport>(device, rs485);
    return true;
}
