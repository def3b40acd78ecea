#include "LineTransport.h"

#include "ModbusTcpFrames.h"
#include "NetworkEndpoint.h"
#include "NetworkLine.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// A serial device server's port; the connection stays up across a switch of the line.
class ServerTransport final : public LineTransport {
public:
    explicit ServerTransport(NetworkEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}

    bool Open(uint32_t baud, char parity, std::string& error) override
    {
        if (m_line.IsOpen()) return SetLine(baud, parity, error); // a switch: the connection stays
        // A server whose port another client has (or still holds for the one before) takes the
        // connection, says so and closes it: asked again until the open's time is up.
        const auto until = Clock::now() + std::chrono::milliseconds(kConnectMs);
        for (;;) {
            if (!m_line.Connect(m_endpoint)) {
                error = m_endpoint.Text() + ": " + ErrnoText(m_line.Error());
                return false;
            }
            const bool set = SetLine(baud, parity, error);
            const bool closed = !set && m_closedInSetUp;
            // A Modbus TCP gateway has no port to be busy with: it never says so.
            if (set && (m_endpoint.kind == NetworkEndpoint::Kind::ModbusTcp || !ClosedAtOnce())) return true;
            if (!set && !closed) return false;
            m_line.Close();
            if (Clock::now() + kBusyRetry >= until) {
                error = m_endpoint.Text() + ": the server's port is busy (another client?)";
                return false;
            }
            std::this_thread::sleep_for(kBusyRetry);
        }
    }
    void Close() override { m_line.Close(); }

private:
    static constexpr std::chrono::milliseconds kBusyRetry{200};
    static constexpr std::chrono::milliseconds kBusyLook{30};

    // Whether the server closes the connection it has just taken, or says it will (a busy port's
    // "Port already in use"; a module never speaks unasked): looked for a moment; what it sent
    // meanwhile answers nothing asked.
    bool ClosedAtOnce()
    {
        const auto until = Clock::now() + kBusyLook;
        uint8_t buffer[256];
        std::string said;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
            if (!m_line.Pending()) {
                if (left <= 0) return false;
                WaitableEvent none;
                if (WaitableEvent::WaitEitherFor(m_line.Socket().ReadableHandle(), none.Handle(), left) != 0) return false;
                m_line.Socket().ClearReadable();
            }
            size_t got = 0;
            const NetworkLine::ReadResult r = m_line.Read(buffer, sizeof buffer, got);
            if (r == NetworkLine::ReadResult::Closed || r == NetworkLine::ReadResult::Failed) return true;
            said.append(reinterpret_cast<const char*>(buffer), got);
            if (said.find("in use\r\n") != std::string::npos) return true;
        }
    }

    bool SetLine(uint32_t baud, char parity, std::string& error)
    {
        m_closedInSetUp = false;
        LineState state;
        state.baud = baud;
        state.parity = parity;
        state.rtsEnable = true;
        if (!m_line.SetLine(state)) {
            if (m_line.ComPortRefused())
                error = m_endpoint.Text() + ": the server does not offer RFC 2217 (it refused the COM-PORT-OPTION; "
                                            "a raw TCP port is tcp://)";
            else
                error = m_endpoint.Text() + ": the server did not take " + std::to_string(baud) + " baud, parity " +
                        std::string(1, parity) + " (" + ErrnoText(m_line.Error()) + ")";
            // A connection closed while it was being set up: a busy port's server.
            m_closedInSetUp = m_line.Error() == ECONNRESET || m_line.Error() == EPIPE;
            m_line.Close();
            return false;
        }
        return true;
    }

public:
    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        for (;;) {
            // Bytes already taken from the socket (behind a Telnet command) are read at once.
            if (!m_line.Pending()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
                if (left <= 0) return Got::Deadline;
                // A stop that is none has no handle (-1, null): only the socket is waited on.
                const int woke = WaitableEvent::WaitEitherFor(m_line.Socket().ReadableHandle(), stop.Handle(), left);
                if (woke == 1) return Got::Stopped;
                if (woke == 2) return Got::Deadline;
                if (woke < 0) return m_error = errno, Got::Failed;
                m_line.Socket().ClearReadable();
            }
            switch (m_line.Read(buffer, capacity, got)) {
            case NetworkLine::ReadResult::Bytes: return Got::Bytes;
            case NetworkLine::ReadResult::Empty: continue; // Telnet only: the line said nothing
            case NetworkLine::ReadResult::Closed: return m_error = ECONNRESET, Got::Gone;
            case NetworkLine::ReadResult::Failed:
                m_error = m_line.Error();
                return m_error == ECONNRESET || m_error == EPIPE ? Got::Gone : Got::Failed;
            }
        }
    }
    long Flush() override { return static_cast<long>(m_line.Purge()); }
    bool Send(const uint8_t* frame, size_t length) override
    {
        size_t done = 0;
        if (m_line.Send(frame, length, 1000, nullptr, done)) return true;
        m_error = m_line.Error();
        return false;
    }
    bool CanChangeLine() const override { return m_line.IsTelnet(); }
    int RoundTripMs() const override
    {
        const int queue = m_endpoint.kind == NetworkEndpoint::Kind::ModbusTcp ? kGatewayQueueMs : 0;
        return queue + static_cast<int>((m_line.Socket().RoundTripUs() + 999) / 1000);
    }

private:
    NetworkEndpoint m_endpoint;
    NetworkLine m_line;
    bool m_closedInSetUp = false;
};

} // namespace

bool MakeTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport, std::string& error)
{
    if (!LooksLikeNetworkEndpoint(device)) return MakeLocalTransport(device, rs485, transport, error);
    NetworkEndpoint endpoint;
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

std::string ErrnoText(int error)
{
    // The C library of Windows has no text for the network's errno values.
    switch (error) {
    case ECONNREFUSED: return "Connection refused";
    case ECONNRESET: return "Connection reset by peer";
    case ETIMEDOUT: return "Connection timed out";
    case EHOSTUNREACH: return "No route to host";
    case ENETUNREACH: return "Network is unreachable";
    case EPIPE: return "Broken pipe";
    case ECANCELED: return "Operation canceled";
    default: return std::strerror(error);
    }
}
