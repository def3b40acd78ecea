#pragma once
// The Telnet side of an RFC 2217 serial server: the line's bytes escaped (a 0xFF data byte is
// sent twice), the COM-PORT-OPTION requests that set the server's serial side, and a reader
// that takes the server's stream apart into the line's bytes, the answers to send back to its
// option negotiation, and its COM-PORT answers. Pure code: no sockets.
//
// Contract: TelnetReader keeps its place between calls, so the stream may be cut anywhere (TCP
// keeps no boundaries). A subnegotiation longer than kMaxSubnegotiation is dropped whole; an
// unknown command is skipped. The reader agrees to BINARY and SUPPRESS-GO-AHEAD both ways and to
// COM-PORT-OPTION on the client's side, refuses every other option, and answers each change of
// state once (no negotiation loop).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// The client's COM-PORT-OPTION commands; the server answers each with its code + 100.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                  kNotifyLineState = 6, kNotifyModemState = 7, kSetLineStateMask = 10, kSetModemStateMask = 11,
                  kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
} // namespace telnet

// The line's bytes as Telnet carries them.
std::vector<uint8_t> TelnetEscape(const uint8_t* data, size_t length);
// IAC SB COM-PORT-OPTION command value IAC SE (the value escaped).
std::vector<uint8_t> ComPortRequest(uint8_t command, const std::vector<uint8_t>& value);
// The values of the settings, as RFC 2217 numbers them: parity N 1, O 2, E 3, M 4, S 5 (0 for
// anything else); stop bits 1 → 1, 2 → 2, one and a half (15) → 3; the baud rate big-endian.
uint8_t ComPortParity(char parity);
uint8_t ComPortStopSize(int stopBits);
std::vector<uint8_t> ComPortBaud(uint32_t baud);

class TelnetReader {
public:
    static constexpr size_t kMaxSubnegotiation = 64;
    // A client (the tool) sets the line; a server (a serial device server, the simulator's
    // listener) applies what the client asks and answers it.
    enum class Side { Client, Server };

    struct Answer {
        uint8_t command = 0; // the client's command: what the server answered (its code - 100),
                             // or, on the server's side, what the client asks
        std::vector<uint8_t> value;
    };

    explicit TelnetReader(Side side = Side::Client) : m_side(side) {}

    // What the side says first: a client WILL COM-PORT-OPTION, a server DO COM-PORT-OPTION; both
    // BINARY and SUPPRESS-GO-AHEAD both ways.
    std::vector<uint8_t> Opening();
    // Appends the line's bytes to `data` and what must be sent back to `reply`.
    void Feed(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);
    // The COM-PORT answers (on the server's side: requests) since the last call, in arrival order.
    // A client keeps no notification (line or modem state, which it never waits for), and at
    // most kMaxAnswers answers: a server may send them without end while nobody asks.
    std::vector<Answer> TakeAnswers();
    static constexpr size_t kMaxAnswers = 64;
    // The server said DONT COM-PORT-OPTION: its serial side cannot be set from here.
    bool ComPortRefused() const { return m_comPortRefused; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    void Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    void EndSubnegotiation();

    Side m_side;
    State m_state = State::Data;
    uint8_t m_verb = 0;
    std::vector<uint8_t> m_sub;
    bool m_subTooLong = false;
    // What we last said of each option: our side (WILL true / WONT false) and theirs (DO / DONT).
    int8_t m_our[256] = {};
    int8_t m_their[256] = {};
    bool m_comPortRefused = false;
    std::vector<Answer> m_answers;
};
