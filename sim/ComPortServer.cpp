/*
 * Keeps the line settings a client has asked for and answers its requests with the values that
 * result. Begin starts a fresh session, so it has to run before a new client's bytes reach Feed.
 * Feed lets the Telnet reader separate line data from requests, then works through the requests in
 * order. Baud rates and purges go out through the two callbacks, while the other settings change
 * just the state held here.
 */
#include "ComPortServer.h"

namespace {

// Code 1 and codes not listed give 'N'; Feed filters out 0 beforehand, because there it asks for
// the current parity.
char ParityOf(uint8_t code)
{
    switch (code) {
    case 2: return 'O';
    case 3: return 'E';
    case 4: return 'M';
    case 5: return 'S';
    default: return 'N';
    }
}

} // namespace

std::vector<uint8_t> ComPortServer::Begin()
{
    m_reader = TelnetReader(TelnetReader::Side::Server);
    m_state = LineState{9600, 'N', 8, 1, true};
    m_dtr = m_rts = true;
    return m_reader.Opening();
}

void ComPortServer::Feed(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply)
{
    using namespace telnet;
    m_reader.Feed(in, length, data, reply);
    for (const TelnetReader::Answer& asked : m_reader.TakeAnswers()) {
        std::vector<uint8_t> value = asked.value;
        switch (asked.command) {
        case kSetBaudRate:
            // The rate comes as four bytes, high byte first: 00 00 25 80 is 0x25 * 256 + 0x80 =
            // 9600. A value of another length changes nothing and is sent back as it came.
            if (value.size() == 4) {
                const uint32_t baud = static_cast<uint32_t>(value[0]) << 24 | value[1] << 16 | value[2] << 8 | value[3];
                if (baud != 0) m_state.baud = baud; // 0 asks for the current one
                m_applyBaud(m_state);
                // Built after the callback, which may have put the rate the line really has into
                // m_state.
                value = ComPortBaud(m_state.baud);
            }
            break;
        case kSetDataSize:
            // A size outside 5 to 8 leaves the setting alone, so asking for 9 on an 8-bit line is
            // answered with 8.
            if (!value.empty() && value[0] >= 5 && value[0] <= 8) m_state.dataBits = value[0];
            value = {static_cast<uint8_t>(m_state.dataBits)};
            break;
        case kSetParity:
            if (!value.empty() && value[0] != 0) m_state.parity = ParityOf(value[0]);
            value = {ComPortParity(m_state.parity)};
            break;
        case kSetStopSize:
            if (!value.empty() && value[0] != 0) m_state.stopBits = value[0] == 2 ? 2 : 1;
            value = {ComPortStopSize(m_state.stopBits)};
            break;
        case kSetControl: {
            const uint8_t a = value.empty() ? 0 : value[0];
            uint8_t answer = 1; // outbound flow control: none
            switch (a) {
            case 4: case 5: case 6: answer = 6; break;               // break state: off
            case 7: answer = m_dtr ? 8 : 9; break;                   // DTR state
            case 8: case 9: m_dtr = a == 8; answer = a; break;
            case 10: answer = m_rts ? 11 : 12; break;                // RTS state
            case 11: case 12: m_rts = a == 11; answer = a; break;
            case 13: case 14: case 15: case 16: answer = 14; break;  // inbound flow control: none
            default: break;
            }
            value = {answer};
            break;
        }
        case kSetLineStateMask:
        case kSetModemStateMask:
            break; // taken as asked; nothing changes on this line to notify
        case kPurgeData: m_purge(); break;
        // The continue skips the reply below, whereas a break from the switch leads to it.
        default: continue; // nothing more to say
        }
        const std::vector<uint8_t> answer = ComPortRequest(static_cast<uint8_t>(asked.command + kServerOffset), value);
        reply.insert(reply.end(), answer.begin(), answer.end());
    }
}
