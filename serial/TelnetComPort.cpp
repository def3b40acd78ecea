/*
 * Translates between a serial line's bytes and the Telnet stream that carries them. Outgoing data
 * and COM-PORT requests are built by free functions that keep no state. Incoming bytes go through
 * Feed, a state machine that sorts them into line data, option verbs for Negotiate and
 * subnegotiations for EndSubnegotiation. Replies are only appended to the caller's buffer, so the
 * caller has to send them. Opening belongs before the first Feed, because it records what this
 * side has said and so keeps Negotiate from repeating it.
 */
#include "TelnetComPort.h"

using namespace telnet;

namespace {

// What each side does itself (WILL) and lets the other side do (DO): the client takes the
// COM-PORT-OPTION on itself, the server asks the client for it.
bool WeOffer(TelnetReader::Side side, uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || (side == TelnetReader::Side::Client && option == kComPort);
}

bool WeAccept(TelnetReader::Side side, uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || (side == TelnetReader::Side::Server && option == kComPort);
}

} // namespace

std::vector<uint8_t> TelnetEscape(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> out;
    // Room for a few doubled bytes; more of them just make the vector grow.
    out.reserve(length + 4);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) out.push_back(kIac);
    }
    return out;
}

std::vector<uint8_t> ComPortRequest(uint8_t command, const std::vector<uint8_t>& value)
{
    std::vector<uint8_t> out = {kIac, kSb, kComPort, command};
    // Only the value is escaped: a 0xFF in it would otherwise read as an IAC and break the block,
    // while the framing bytes must stay single.
    const std::vector<uint8_t> escaped = TelnetEscape(value.data(), value.size());
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), {kIac, kSe});
    return out;
}

uint8_t ComPortParity(char parity)
{
    switch (parity) {
    case 'N': return 1;
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 0;
    }
}

uint8_t ComPortStopSize(int stopBits)
{
    // Anything but 2 and 15 becomes one stop bit, unlike ComPortParity, which gives 0 for a letter
    // it does not know.
    return stopBits == 2 ? 2 : stopBits == 15 ? 3 : 1;
}

std::vector<uint8_t> ComPortBaud(uint32_t baud)
{
    // 9600 is 0x2580, so it becomes 0, 0, 37, 128.
    return {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16), static_cast<uint8_t>(baud >> 8),
            static_cast<uint8_t>(baud)};
}

std::vector<uint8_t> TelnetReader::Opening()
{
    // Marked as said before the peer answers, so its DO or WILL for these options counts as the
    // confirmation and gets no reply.
    m_our[kBinary] = m_our[kSuppressGoAhead] = 1;
    m_their[kBinary] = m_their[kSuppressGoAhead] = 1;
    const bool client = m_side == Side::Client;
    (client ? m_our : m_their)[kComPort] = 1;
    return {kIac, client ? kWill : kDo, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
            kIac, kDo, kSuppressGoAhead};
}

void TelnetReader::Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply)
{
    auto say = [&](uint8_t v) { reply.insert(reply.end(), {kIac, v, option}); };
    switch (verb) {
    case kDo:
        // The entry is 0 while nothing was said, 1 after WILL and -1 after WONT. The first DO for
        // an unknown option therefore gets one WONT, and repeats get nothing.
        if (WeOffer(m_side, option)) {
            if (m_our[option] != 1) say(kWill), m_our[option] = 1;
        } else if (m_our[option] != -1) {
            say(kWont), m_our[option] = -1;
        }
        break;
    case kDont:
        if (option == kComPort && m_side == Side::Client) m_comPortRefused = true;
        // An option is off until agreed: only one we had on is answered.
        if (m_our[option] == 1) say(kWont);
        m_our[option] = -1;
        break;
    case kWill:
        if (WeAccept(m_side, option)) {
            if (m_their[option] != 1) say(kDo), m_their[option] = 1;
        } else if (m_their[option] != -1) {
            say(kDont), m_their[option] = -1;
        }
        break;
    case kWont:
        if (m_their[option] == 1) say(kDont);
        m_their[option] = -1;
        break;
    default: break;
    }
}

void TelnetReader::EndSubnegotiation()
{
    // Codes above 100 come from a server: 101 is its answer to command 1. A block going the wrong
    // way, such as a request that reaches a client, is dropped.
    const bool fromServer = m_sub.size() >= 2 && m_sub[1] > kServerOffset;
    if (!m_subTooLong && m_sub.size() >= 2 && m_sub[0] == kComPort && fromServer == (m_side == Side::Client)) {
        Answer a;
        a.command = static_cast<uint8_t>(fromServer ? m_sub[1] - kServerOffset : m_sub[1]);
        a.value.assign(m_sub.begin() + 2, m_sub.end());
        const bool notification = fromServer && (a.command == kNotifyLineState || a.command == kNotifyModemState);
        if (!notification) {
            // The oldest answer makes room, so a caller that looks late still finds the latest
            // ones.
            if (m_answers.size() >= kMaxAnswers) m_answers.erase(m_answers.begin());
            m_answers.push_back(std::move(a));
        }
    }
    m_sub.clear();
    m_subTooLong = false;
}

void TelnetReader::Feed(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = in[i];
        switch (m_state) {
        case State::Data:
            if (b == kIac) m_state = State::Iac;
            else data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                m_state = State::Data;
            } else if (b == kSb) {
                m_sub.clear();
                m_subTooLong = false;
                m_state = State::Sub;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_state = State::Verb;
            } else {
                m_state = State::Data; // NOP, GA and the like carry nothing for the line
            }
            break;
        case State::Verb:
            Negotiate(m_verb, b, reply);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == kIac) {
                m_state = State::SubIac;
            } else if (m_sub.size() < kMaxSubnegotiation) {
                m_sub.push_back(b);
            } else {
                // The rest is read up to its IAC SE without being stored, and EndSubnegotiation
                // then drops the block.
                m_subTooLong = true;
            }
            break;
        case State::SubIac:
            if (b == kSe) {
                EndSubnegotiation();
                m_state = State::Data;
            } else {
                // IAC IAC inside is a 0xFF of the value; anything else ends it malformed.
                if (b == kIac && m_sub.size() < kMaxSubnegotiation) m_sub.push_back(kIac);
                else if (b == kIac) m_subTooLong = true;
                m_state = b == kIac ? State::Sub : State::Data;
                // The byte after the IAC is swallowed with the block; what follows is line data
                // again.
                if (b != kIac) m_sub.clear();
            }
            break;
        }
    }
}

std::vector<TelnetReader::Answer> TelnetReader::TakeAnswers()
{
    std::vector<Answer> out;
    // The swap leaves m_answers empty, so each answer is handed out once.
    out.swap(m_answers);
    return out;
}
