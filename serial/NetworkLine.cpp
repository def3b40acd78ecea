/*
 * Carries a serial line's bytes over one TCP connection in three ways: as they are, escaped inside
 * Telnet, or as Modbus TCP frames. Connect picks the way and clears what an earlier connection
 * left half done. Incoming bytes take one path: Receive empties the socket, undoes the wire's
 * framing and appends the line's bytes to m_pending, from which Read and Purge take them. Outgoing
 * bytes are framed by Send or SetLine and leave through SendWire, which holds the time limit.
 * SetLine also runs Receive while it waits for the server's confirmations, so line bytes that come
 * meanwhile are kept for Read.
 */
#include "NetworkLine.h"

#include "ModbusTcpFrames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and gives 0 once the moment has passed, so a wait is not
// handed a negative time.
int MsLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

bool NetworkLine::Connect(const NetworkEndpoint& endpoint)
{
    Close();
    if (!m_socket.Connect(endpoint.host, endpoint.port, kConnectMs)) {
        m_error = m_socket.Error();
        return false;
    }
    m_telnet = endpoint.kind == NetworkEndpoint::Kind::Rfc2217;
    m_modbus = endpoint.kind == NetworkEndpoint::Kind::ModbusTcp;
    // Part of a frame or of a Telnet sequence from the last connection would spoil the framing of
    // this one. m_transaction is not reset and counts on across connections.
    m_rtuOut.clear();
    m_adusIn.clear();
    m_reader = TelnetReader();
    // Without its opening sent whole, a Telnet connection is not kept: it is closed again, and
    // Error() tells why the sending failed.
    if (m_telnet && !SendWire(m_reader.Opening(), kConfirmMs, nullptr, nullptr)) {
        const int error = m_error;
        Close();
        m_error = error;
        return false;
    }
    return true;
}

void NetworkLine::Close()
{
    m_socket.Close();
    m_pending.clear();
}

bool NetworkLine::Receive()
{
    uint8_t chunk[4096];
    for (;;) {
        size_t n = 0;
        switch (m_socket.Receive(chunk, sizeof chunk, n)) {
        case TcpSocket::Io::Done:
            // Acknowledged at once: a server that holds the rest of a reply until its first
            // part is acknowledged (Nagle) would otherwise wait out our delayed ACK (40 ms).
            m_socket.AcknowledgeNow();
            if (m_modbus) {
                m_adusIn.insert(m_adusIn.end(), chunk, chunk + n);
                TakeGatewayReplies();
            } else if (!m_telnet) {
                m_pending.insert(m_pending.end(), chunk, chunk + n);
            } else {
                std::vector<uint8_t> reply;
                m_reader.Feed(chunk, n, m_pending, reply);
                if (!reply.empty()) SendWire(reply, kConfirmMs, nullptr, nullptr);
            }
            // A chunk that was not filled means the socket held no more just now; a full one (4096
            // bytes) may have more behind it, so the loop reads again.
            if (n < sizeof chunk) return true;
            break;
        case TcpSocket::Io::WouldBlock: return true;
        case TcpSocket::Io::Closed:
        case TcpSocket::Io::Failed: m_error = m_socket.Error(); return false;
        }
    }
}

NetworkLine::ReadResult NetworkLine::Read(uint8_t* buffer, size_t capacity, size_t& got)
{
    got = 0;
    bool closed = false;
    // The socket is asked only when m_pending cannot fill the buffer by itself: with 12 bytes
    // pending and room for 10, the call is served from memory and 2 stay for the next.
    if (m_pending.size() < capacity) closed = !Receive();
    got = std::min(capacity, m_pending.size());
    std::copy(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got), buffer);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(got));
    if (closed) return m_error == ECONNRESET ? ReadResult::Closed : ReadResult::Failed;
    return got > 0 ? ReadResult::Bytes : ReadResult::Empty;
}

size_t NetworkLine::Purge()
{
    if (!m_socket.Valid()) return 0;
    // Telnet answers that came are kept; the line's bytes go.
    Receive();
    // Receive() has just moved the socket's bytes here, so those not yet taken are dropped and
    // counted too. A gateway reply that has come only in part stays in m_adusIn: without its head
    // the rest could not be framed.
    const size_t dropped = m_pending.size();
    m_pending.clear();
    return dropped;
}

size_t NetworkLine::Queued() const
{
    return m_pending.size() + m_socket.Available();
}

void NetworkLine::TakeGatewayReplies()
{
    // m_transaction is the number of the latest request sent, so a late reply to an earlier one is
    // thrown away instead of being taken for the current answer.
    TakeRepliesAsRtu(m_adusIn, m_transaction, m_pending);
}

bool NetworkLine::Send(const uint8_t* data, size_t length, int timeoutMs, const WaitableEvent* cancel, size_t& done)
{
    if (m_modbus) {
        // Whole requests (eight bytes: address, function, register, value or count, check)
        // go as Modbus TCP; a frame whose check fails is no request, and the bytes resync.
        m_rtuOut.insert(m_rtuOut.end(), data, data + length);
        bool all = true;
        // Fewer than eight bytes wait for a later call: 5 bytes now and 3 next time make one
        // request, and the first call already reports its 5 as done.
        while (all && m_rtuOut.size() >= 8) {
            std::vector<uint8_t> adu;
            if (!AduOfRtuRequest(m_rtuOut.data(), 8, static_cast<uint16_t>(m_transaction + 1), adu)) {
                // Only one byte goes, so a request that starts later in the buffer is still found:
                // after one stray byte, the second try matches.
                m_rtuOut.erase(m_rtuOut.begin());
                continue;
            }
            // Counted up before the request leaves, so its reply finds the number it is compared
            // with. Both this and the cast above wrap from 65535 to 0.
            ++m_transaction;
            all = SendWire(adu, timeoutMs, cancel, nullptr);
            // Removed even when sending failed, so the next call does not send an old request
            // again.
            m_rtuOut.erase(m_rtuOut.begin(), m_rtuOut.begin() + 8);
        }
        done = all ? length : 0;
        return all;
    }
    size_t wire = 0;
    const bool all = m_telnet ? SendWire(TelnetEscape(data, length), timeoutMs, cancel, &wire)
                              : SendWire(std::vector<uint8_t>(data, data + length), timeoutMs, cancel, &wire);
    // The line's bytes, not the wire's: an escaped 0xFF counts once.
    done = all ? length : std::min(length, wire);
    return all;
}

bool NetworkLine::SendWire(const std::vector<uint8_t>& bytes, int timeoutMs, const WaitableEvent* cancel, size_t* done)
{
    size_t at = 0;
    // One deadline for all the bytes, not one per wait: of 2000 ms with 1500 used up, the next
    // wait gets at most 500.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (at < bytes.size()) {
        size_t n = 0;
        const TcpSocket::Io io = m_socket.Send(bytes.data() + at, bytes.size() - at, n);
        if (io == TcpSocket::Io::Done) {
            at += n;
            continue;
        }
        if (io != TcpSocket::Io::WouldBlock) {
            m_error = m_socket.Error();
            break;
        }
        // Reached only when the system's send buffer is full. The wait ends on room, on the
        // deadline or on `cancel`; bytes already sent stay sent, and `done` counts them.
        const TcpSocket::Wait w = m_socket.WaitWritable(MsLeft(until), cancel);
        if (w == TcpSocket::Wait::Ready) continue;
        m_error = w == TcpSocket::Wait::Timeout ? ETIMEDOUT : w == TcpSocket::Wait::Cancelled ? ECANCELED : m_socket.Error();
        break;
    }
    if (done) *done = at;
    return at == bytes.size();
}

bool NetworkLine::SetLine(const LineState& state)
{
    // Raw TCP and the Modbus gateway have no way to pass settings on, so true here does not mean
    // that the line runs at `state`.
    if (!m_telnet) return true;
    using namespace telnet;
    // Each entry is a command and the value the server must answer with; the loop below compares
    // both. RTS is sent separately and is not in this list, so a missing answer to it fails
    // nothing.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> asked = {
        {kSetBaudRate, ComPortBaud(state.baud)},
        {kSetDataSize, {static_cast<uint8_t>(state.dataBits)}},
        {kSetParity, {ComPortParity(state.parity)}},
        {kSetStopSize, {ComPortStopSize(state.stopBits)}},
        // The server's buffers emptied once its side runs at the new setting. Confirmed before
        // any request follows: a purge the server carried out later could take the request.
        {kPurgeData, {3}},
    };
    std::vector<uint8_t> out;
    for (const auto& [command, value] : asked) {
        const std::vector<uint8_t> one = ComPortRequest(command, value);
        out.insert(out.end(), one.begin(), one.end());
    }
    // RTS as on a local port: 11 raises it, 12 drops it.
    const std::vector<uint8_t> rts = ComPortRequest(kSetControl, {static_cast<uint8_t>(state.rtsEnable ? 11 : 12)});
    out.insert(out.end(), rts.begin(), rts.end());
    m_reader.TakeAnswers(); // answers to earlier settings say nothing of these
    if (!SendWire(out, kConfirmMs, nullptr, nullptr)) return false;

    // Same index as `asked`: confirmations may come in any order and over several reads.
    std::vector<bool> confirmed(asked.size(), false);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kConfirmMs);
    for (;;) {
        for (const TelnetReader::Answer& a : m_reader.TakeAnswers()) {
            for (size_t i = 0; i < asked.size(); ++i) {
                if (a.command != asked[i].first) continue;
                // The server answers with the value it really runs at: asked for 19200 and
                // answering 9600, it ends the call at once instead of at the time limit.
                if (a.value != asked[i].second) {
                    m_error = EINVAL;
                    return false;
                }
                confirmed[i] = true;
            }
        }
        if (std::all_of(confirmed.begin(), confirmed.end(), [](bool c) { return c; })) return true;
        // Checked before waiting, so a refusal already known from the connection's negotiation
        // fails here without using up kConfirmMs.
        if (m_reader.ComPortRefused()) {
            m_error = EINVAL;
            return false;
        }
        const TcpSocket::Wait w = m_socket.WaitReadable(MsLeft(until));
        if (w != TcpSocket::Wait::Ready) {
            m_error = w == TcpSocket::Wait::Timeout ? ETIMEDOUT : m_socket.Error();
            return false;
        }
        // Feeds the Telnet reader, whose new answers the next pass takes. The time limit is shared
        // by all the confirmations and is not renewed by each one.
        if (!Receive()) return false;
    }
}
