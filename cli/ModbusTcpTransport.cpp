#include "ModbusTcpTransport.h"

#include "Crc16.h"
#include "HostPort.h"
#include "TcpSocket.h"

#include <cerrno>
#include <cstring>
#include <deque>

namespace {

constexpr const char* kScheme = "modbus://";
constexpr int kConnectMs = 3000;
constexpr int kQueueAllowanceMs = 100;

class ModbusTcpTransport final : public LineTransport {
public:
    ModbusTcpTransport(std::string host, uint16_t port, std::string text)
        : m_host(std::move(host)), m_port(port), m_text(std::move(text))
    {
    }

    bool Open(uint32_t, char, std::string& error) override
    {
        if (m_socket.Valid()) return true; // the gateway's serial side is its own
        if (!m_socket.Connect(m_host, m_port, kConnectMs)) {
            error = m_text + ": " + ErrnoText(m_socket.Error());
            return false;
        }
        return true;
    }
    void Close() override
    {
        m_socket.Close();
        m_in.clear();
        m_rtu.clear();
    }

    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        for (;;) {
            if (!m_rtu.empty()) {
                while (got < capacity && !m_rtu.empty()) {
                    buffer[got++] = m_rtu.front();
                    m_rtu.pop_front();
                }
                return Got::Bytes;
            }
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Deadline;
            const int woke = WaitableEvent::WaitEitherFor(m_socket.ReadableHandle(), stop.Handle(), left);
            if (woke == 1) return Got::Stopped;
            if (woke == 2) return Got::Deadline;
            if (woke < 0) return m_error = errno, Got::Failed;
            m_socket.ClearReadable();
            uint8_t chunk[512];
            size_t n = 0;
            switch (m_socket.Receive(chunk, sizeof chunk, n)) {
            case TcpSocket::Io::Done: m_in.insert(m_in.end(), chunk, chunk + n); break;
            case TcpSocket::Io::WouldBlock: break;
            case TcpSocket::Io::Closed: return m_error = ECONNRESET, Got::Gone;
            case TcpSocket::Io::Failed:
                m_error = m_socket.Error();
                return m_error == ECONNRESET || m_error == EPIPE ? Got::Gone : Got::Failed;
            }
            TakeReplies();
        }
    }
    long Flush() override
    {
        const long dropped = static_cast<long>(m_rtu.size());
        m_rtu.clear();
        return dropped;
    }
    bool Send(const uint8_t* frame, size_t length) override
    {
        // The check as the protocol's frames carry it: its high byte first (Crc16.h).
        if (length < 4 || Crc16OfBlock(frame, length - 2) != (frame[length - 2] << 8 | frame[length - 1])) {
            m_error = EINVAL;
            return false;
        }
        // The RTU frame without its check bytes, under an MBAP header: the address is the unit.
        const size_t pdu = length - 3;
        ++m_transaction;
        std::vector<uint8_t> adu = {static_cast<uint8_t>(m_transaction >> 8), static_cast<uint8_t>(m_transaction), 0, 0,
                                    static_cast<uint8_t>((pdu + 1) >> 8), static_cast<uint8_t>(pdu + 1), frame[0]};
        adu.insert(adu.end(), frame + 1, frame + length - 2);
        size_t done = 0;
        while (done < adu.size()) {
            size_t sent = 0;
            const TcpSocket::Io io = m_socket.Send(adu.data() + done, adu.size() - done, sent);
            if (io == TcpSocket::Io::Done) {
                done += sent;
                continue;
            }
            if (io != TcpSocket::Io::WouldBlock || m_socket.WaitWritable(1000, nullptr) != TcpSocket::Wait::Ready) {
                m_error = m_socket.Error() ? m_socket.Error() : EPIPE;
                return false;
            }
        }
        return true;
    }
    bool CanChangeLine() const override { return false; }
    // A gateway queues a request behind the others on its line (its own poll's among them):
    // every answer's wait has that allowance beside the connection's round trip.
    int RoundTripMs() const override { return kQueueAllowanceMs + static_cast<int>((m_socket.RoundTripUs() + 999) / 1000); }

private:
    // Each whole reply of the transaction last sent, as the RTU frame it stands for.
    void TakeReplies()
    {
        while (m_in.size() >= 7) {
            const size_t length = static_cast<size_t>(m_in[4] << 8 | m_in[5]);
            if (m_in[2] != 0 || m_in[3] != 0 || length < 2 || length > 254) {
                m_in.clear(); // not Modbus TCP: nothing after it can be framed
                return;
            }
            if (m_in.size() < 6 + length) return;
            const uint16_t transaction = static_cast<uint16_t>(m_in[0] << 8 | m_in[1]);
            if (transaction == m_transaction) {
                std::vector<uint8_t> rtu(m_in.begin() + 6, m_in.begin() + 6 + static_cast<std::ptrdiff_t>(length));
                const uint16_t crc = Crc16OfBlock(rtu.data(), rtu.size());
                rtu.push_back(static_cast<uint8_t>(crc >> 8));
                rtu.push_back(static_cast<uint8_t>(crc));
                m_rtu.insert(m_rtu.end(), rtu.begin(), rtu.end());
            }
            m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(6 + length));
        }
    }

    std::string m_host;
    uint16_t m_port;
    std::string m_text;
    TcpSocket m_socket;
    uint16_t m_transaction = 0;
    std::vector<uint8_t> m_in;
    std::deque<uint8_t> m_rtu;
};

} // namespace

bool IsModbusTcpGateway(const std::string& device)
{
    return device.rfind(kScheme, 0) == 0;
}

bool MakeModbusTcpTransport(const std::string& device, std::unique_ptr<LineTransport>& transport, std::string& error)
{
    std::string rest = device.substr(std::strlen(kScheme));
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        error = device + ": a Modbus TCP gateway's address holds no user or password: modbus://HOST[:PORT]";
        return false;
    }
    // HOST:PORT or [ADDRESS]:PORT; or the host alone, on Modbus's own port.
    std::string host, port;
    if (!SplitHostPort(rest, host, port)) {
        host = rest;
        port = "502";
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        else if (host.find_first_of(":[]") != std::string::npos) host.clear();
    }
    if (host.empty()) {
        error = device + ": not modbus://HOST[:PORT]";
        return false;
    }
    transport = std::make_unique<ModbusTcpTransport>(host, static_cast<uint16_t>(std::stoi(port)), device);
    return true;
}
