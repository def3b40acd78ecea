/*
 * Carries requests and reply bytes over a local terminal or a connection to a serial device
 * server, behind one interface. MakeTransport picks the kind from the device text and hands back a
 * transport that is not open yet; the caller has to Open it before reading or sending. Open may be
 * called again to switch the line: the terminal is then closed and taken anew, while the server
 * connection stays up and only its line setting is sent again. Failures of reading and sending
 * reach the caller through errno in both kinds.
 */
#include "LineTransport.h"

#include "ModuleRequest.h"
#include "NetworkLine.h"
#include "OpenFailure.h"
#include "TtyDevice.h"

#include <modbus/modbus.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// libmodbus on a local terminal, taken exclusively as the dialog takes it (flock + TIOCEXCL).
class TerminalTransport final : public LineTransport {
public:
    TerminalTransport(std::string device, bool rs485) : m_device(std::move(device)), m_rs485(rs485) {}
    ~TerminalTransport() override { Close(); }

    bool Open(LineSetting line, std::string& error) override
    {
        // A second Open must first let go of the old descriptor: its exclusive mode and its flock
        // would turn away our own new one.
        Close();
        m_ctx = modbus_new_rtu(m_device.c_str(), static_cast<int>(line.baud), line.parity, 8, 1);
        if (!m_ctx) {
            error = m_device + ": " + std::strerror(errno);
            return false;
        }
        if (modbus_connect(m_ctx) != 0) {
            // The text is made before Close, whose system calls may overwrite errno.
            error = m_device + ": " + DescribeOpenFailure(errno);
            Close();
            return false;
        }
        const int fd = modbus_get_socket(m_ctx);
        // LOCK_NB makes a held lock fail at once instead of waiting for its owner. The lock goes
        // with the descriptor, so Close has no unlocking to do.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = m_device + ": " + DescribeOpenFailure(EBUSY);
            Close();
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        // The mode is set on the open descriptor, so this has to come after modbus_connect.
        if (m_rs485 && modbus_rtu_set_serial_mode(m_ctx, MODBUS_RTU_RS485) != 0) {
            error = m_device + ": no RS-485 mode (" + modbus_strerror(errno) + ")";
            Close();
            return false;
        }
        return true;
    }
    void Close() override
    {
        if (!m_ctx) return;
        // The exclusive mode belongs to the terminal, not to this descriptor: it would outlive
        // us where another program keeps the terminal open (the simulator does).
        ::ioctl(modbus_get_socket(m_ctx), TIOCNXCL);
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
    int Fd() const override { return m_ctx ? modbus_get_socket(m_ctx) : -1; }
    // Read goes straight to the descriptor and keeps no bytes back, so poll on Fd shows all there
    // is.
    bool Pending() const override { return false; }
    ssize_t Read(uint8_t* buffer, size_t size) override
    {
        const ssize_t n = ::read(Fd(), buffer, size);
        // A read of 0 bytes is reported as a lost line, because a 0 from this method means nothing
        // has come yet.
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return n;
    }
    long Discard() override
    {
        int queued = 0;
        // Counted before the flush, which leaves nothing to count. A failed count becomes 0 and
        // does not by itself mean that the line is gone.
        if (::ioctl(Fd(), FIONREAD, &queued) != 0 || queued < 0) queued = 0;
        // Only these three errors say that the terminal went away; after another flush error the
        // count is still returned.
        if (::tcflush(Fd(), TCIFLUSH) != 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) return -1;
        return queued;
    }
    bool Send(const uint8_t request[6]) override
    {
        // libmodbus frames the request (check bytes) and drives the line's direction. It takes
        // every ID the modules use, 248..254 included, in a raw request.
        return modbus_send_raw_request(m_ctx, request, 6) >= 0;
    }
    bool CanChangeLine() const override { return true; }
    int RoundTripMs() const override { return 0; }

private:
    std::string m_device;
    bool m_rs485;
    modbus_t* m_ctx = nullptr;
};

// A serial device server's port; the connection stays up across a switch of the line.
class ServerTransport final : public LineTransport {
public:
    explicit ServerTransport(NetworkEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}

    bool Open(LineSetting line, std::string& error) override
    {
        // Connects only when there is no connection, so a switch of the line keeps the one it has.
        if (!m_line.IsOpen() && !m_line.Connect(m_endpoint)) {
            error = m_endpoint.Text() + ": " + std::strerror(m_line.Error());
            return false;
        }
        LineState state;
        state.baud = line.baud;
        state.parity = line.parity;
        state.rtsEnable = true;
        if (!m_line.SetLine(state)) {
            if (m_line.ComPortRefused())
                error = m_endpoint.Text() + ": the server does not offer RFC 2217 (it refused the COM-PORT-OPTION; "
                                            "a raw TCP port is tcp://)";
            else
                error = m_endpoint.Text() + ": the server did not take " + std::to_string(line.baud) + " baud, parity " +
                        std::string(1, line.parity) + " (" + std::strerror(m_line.Error()) + ")";
            // Dropped after a refused setting, so that nothing is held and the next Open connects
            // afresh.
            m_line.Close();
            return false;
        }
        return true;
    }
    void Close() override { m_line.Close(); }
    int Fd() const override { return m_line.Socket().ReadableHandle(); }
    bool Pending() const override { return m_line.Pending(); }
    ssize_t Read(uint8_t* buffer, size_t size) override
    {
        size_t got = 0;
        switch (m_line.Read(buffer, size, got)) {
        case NetworkLine::ReadResult::Bytes: return static_cast<ssize_t>(got);
        case NetworkLine::ReadResult::Empty: return 0;
        // The connection keeps its own error code; it is copied to errno, where callers look for
        // it with either transport.
        default: errno = m_line.Error(); return -1;
        }
    }
    long Discard() override { return static_cast<long>(m_line.Purge()); }
    bool Send(const uint8_t request[6]) override
    {
        // No libmodbus on this path to add the check bytes, so the six request bytes get them
        // here.
        const RequestFrame frame = FrameWithCheck(request);
        size_t done = 0;
        if (m_line.Send(frame.data(), frame.size(), 1000, nullptr, done)) return true;
        errno = m_line.Error();
        return false;
    }
    bool CanChangeLine() const override { return m_line.IsTelnet(); }
    int RoundTripMs() const override
    {
        // Rounded up, so that a short round trip does not vanish: 1 us gives 1 ms, 1000 us gives 1
        // and 1001 us gives 2, while 0 stays 0.
        return static_cast<int>((m_line.Socket().RoundTripUs() + 999) / 1000);
    }

private:
    NetworkEndpoint m_endpoint;
    NetworkLine m_line;
};

} // namespace

bool MakeTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport, std::string& error)
{
    if (LooksLikeNetworkEndpoint(device)) {
        NetworkEndpoint endpoint;
        // Only the text is checked here; a server that cannot be reached shows up in Open.
        if (!ParseNetworkEndpoint(device, endpoint, error)) {
            error = EndpointTextToSay(device) + ": " + error;
            return false;
        }
        if (rs485) {
            error = device + ": --rs485 is the serial server's setting, not ours";
            return false;
        }
        transport = std::make_unique<ServerTransport>(endpoint);
        return true;
    }
    // The device layer says plainly why a port cannot be had (absent, busy, no permission,
    // another program's lock file, the console, not a terminal); libmodbus then takes it.
    TtyDevice probe;
    if (!probe.Open(device)) {
        error = device + ": " + DescribeOpenFailure(errno);
        return false;
    }
    // Released before libmodbus opens the same device. Another program may take it in between, so
    // Open checks and reports a busy port itself.
    probe.Close();
    transport = std::make_unique<TerminalTransport>(device, rs485);
    return true;
}
