// The Modbus TCP server's framing and answers without sockets: requests taken apart by their
// MBAP header however the stream is cut, what is not Modbus TCP refused, and each answer's bytes.
#include "MbapReader.h"
#include "ModbusServerAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Transaction 1, protocol 0, length 6, unit 7, then function 03 from register 0 for 4 registers.
// The length counts the unit byte and the five PDU bytes, so the whole request is 6 + 6 = 12
// bytes.
const Bytes kRead = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0x00, 0x00, 0x04};
// Read Device Identification (MEI 0x0E), basic, from object 0: a PDU read by no function code's
// length table.
const Bytes kDeviceId = {0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x07, 0x2B, 0x0E, 0x01, 0x00};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What the reader makes of `stream` fed in pieces of `piece` bytes: each request, or "bad: why".
std::vector<std::string> Framed(const Bytes& stream, size_t piece)
{
    // One reader serves the whole stream, so bytes left over from one piece are still there when
    // the next is fed.
    MbapReader reader;
    std::vector<std::string> out;
    // `piece` must not be 0, or `at` would never advance. The min below shortens the last piece:
    // 12 bytes in fives go in as 5, 5 and 2.
    for (size_t at = 0; at < stream.size(); at += piece) {
        reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
        Bytes adu;
        std::string why;
        // One piece can complete several requests, so the reader is drained until it says Need
        // before more is fed.
        for (;;) {
            const MbapReader::Status status = reader.Next(adu, why);
            if (status == MbapReader::Status::Need) break;
            // The first Bad ends the run: what follows it in the stream is neither fed nor
            // reported.
            if (status == MbapReader::Status::Bad) return out.push_back("bad: " + why), out;
            std::string hex;
            // Two hex digits and the terminating NUL.
            char b[3];
            for (const uint8_t x : adu) std::snprintf(b, sizeof b, "%02X", x), hex += b;
            out.push_back(hex);
        }
    }
    // An unfinished request at the end of the stream leaves no entry here.
    return out;
}

struct FramingCase {
    const char* name;
    Bytes stream;
    std::vector<std::string> expected;
};

class MbapFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(MbapFraming, TheSameRequestsHoweverTheStreamIsCut)
{
    const FramingCase& c = GetParam();
    // 1, 2 and 5 cut inside the 7-byte header, 7 cuts right after it, and the last size feeds
    // everything at once.
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{7}, c.stream.size()})
        EXPECT_EQ(Framed(c.stream, piece), c.expected) << c.name << ", in pieces of " << piece;
}

// The protocol identifier is bytes 2 and 3: 0x1234 is 4660, and in the garbage 0x54 0x20 is 21536.
// Length 255 is refused from the header alone, without waiting for a body. The longest request has
// length 254: the unit, the function code and 252 data bytes, which print as 504 digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MbapFraming,
    ::testing::Values(
        FramingCase{"one read", kRead, {"000100000006070300000004"}},
        // The device identification request before a read, in one segment: both whole, in order.
        FramingCase{"device identification pipelined before a read",
                    Join({kDeviceId, kRead}),
                    {"000200000005072B0E0100", "000100000006070300000004"}},
        FramingCase{"another protocol identifier",
                    {0x00, 0x01, 0x12, 0x34, 0x00, 0x06, 0x07, 0x03, 0x00, 0x00, 0x00, 0x04},
                    {"bad: protocol identifier 4660, not Modbus"}},
        FramingCase{"length 1: no PDU", {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07}, {"bad: MBAP length 1 (2..254)"}},
        FramingCase{"length 255", {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x07}, {"bad: MBAP length 255 (2..254)"}},
        FramingCase{"a read, then garbage", Join({kRead, {0x47, 0x45, 0x54, 0x20, 0x2F, 0x20}}),
                    {"000100000006070300000004", "bad: protocol identifier 21536, not Modbus"}},
        FramingCase{"the longest request", Join({{0x00, 0x09, 0x00, 0x00, 0x00, 0xFE, 0x07, 0x10}, Bytes(252, 0xAA)}),
                    {"000900000" "0FE0710" + std::string(504, 'A')}}),
    [](const ::testing::TestParamInfo<FramingCase>& info) {
        // Test names may not hold spaces or punctuation, so these become underscores; two case
        // names must still differ afterwards. The cast matters because isalnum is undefined for a
        // negative char.
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(MbapFraming, AHalfRequestIsHeldUntilItsRestComes)
{
    MbapReader reader;
    // Five bytes stop between the two bytes of the length field, so the request's size is not
    // known yet.
    reader.Feed(kRead.data(), 5);
    Bytes adu;
    std::string why;
    EXPECT_EQ(reader.Next(adu, why), MbapReader::Status::Need);
    // Need consumes nothing: all five bytes are still held.
    EXPECT_EQ(reader.Held(), 5u);
    reader.Feed(kRead.data() + 5, kRead.size() - 5);
    EXPECT_EQ(reader.Next(adu, why), MbapReader::Status::Request);
    EXPECT_EQ(adu, kRead);
    EXPECT_EQ(reader.Held(), 0u);
}

// The unit 7 that the requests address. Its inputs appear in the first reply as 03E8, 07D0, 0BB8
// and 0FA0.
ServedModule ModuleSeven()
{
    ServedModule m;
    m.known = m.online = m.inputsRead = true;
    m.info.id = 7;
    m.info.model = Model::I20;
    m.info.mode = Mode::FourToTwenty;
    m.info.line = {9600, 'N'};
    m.inputs = {1000, 2000, 3000, 4000};
    return m;
}

struct AnswerCase {
    const char* name;
    Bytes request;
    // `polled` false passes no module at all; `fresh` is handed on as it is.
    bool polled, fresh;
    Bytes reply;
};

class ServerAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ServerAnswers, EachRequestGetsItsReplyWithItsTransactionAndUnit)
{
    const AnswerCase& c = GetParam();
    const ServedModule m = ModuleSeven();
    EXPECT_EQ(AnswerModbusTcp(c.request, c.polled ? &m : nullptr, c.fresh), c.reply) << c.name;
}

// A refusal is the function code with 0x80 added and an exception code, so its MBAP length is 3:
// unit, 0x83, code. A stale reading gives 0x0B, a unit not polled 0x0A, an unsupported function
// 0x01. The read past the inputs starts at 2 and asks for 3, reaching register 4 when the inputs
// end at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerAnswers,
    ::testing::Values(
        AnswerCase{"the inputs", kRead, true, true,
                   {0x00, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x07, 0x03, 0x08, 0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0x0F, 0xA0}},
        AnswerCase{"a stale reading", kRead, true, false, {0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x0B}},
        AnswerCase{"a unit not polled", kRead, false, true, {0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x0A}},
        AnswerCase{"device identification", kDeviceId, true, true, {0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x07, 0xAB, 0x01}},
        AnswerCase{"a read past the inputs",
                   {0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0x02, 0x00, 0x03}, true, true,
                   {0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x02}},
        AnswerCase{"a read with a PDU too long",
                   {0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x07, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00}, true, true,
                   {0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x02}},
        AnswerCase{"the parameters, mode 4-20 mA",
                   {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0xA0, 0x00, 0x04}, true, true,
                   {0x12, 0x34, 0x00, 0x00, 0x00, 0x0B, 0x07, 0x03, 0x08, 0x00, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A 4~20 mA module at 4, 12 and 20 mA and an open loop (3.5 mA: raw 64911, the count -625).
TEST(ServerAnswers, TheEngineeringBlockIsFloatsHighWordFirstAndTheStatusSaysTheMarkAndStaleness)
{
    ServedModule m = ModuleSeven();
    // In this mode 0..20000 spans 4..20 mA, so 10000 is 4 + 8 = 12 mA. 64911 is read as signed:
    // 64911 - 65536 = -625, which is 4 - 0.5 = 3.5 mA.
    m.inputs = {0, 10000, 20000, 64911};
    // Eight registers from 0x0100, two for each float: 4.0 is 0x40800000, sent as 4080 then 0000.
    const Bytes floats = {0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x01, 0x00, 0x00, 0x08};
    EXPECT_EQ(AnswerModbusTcp(floats, &m, true),
              (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x13, 0x07, 0x03, 0x10, 0x40, 0x80, 0x00, 0x00, 0x41, 0x40, 0x00, 0x00,
                     0x41, 0xA0, 0x00, 0x00, 0x40, 0x60, 0x00, 0x00}));
    // One status word per input from 0x0110; only the fourth, the open loop, is not zero.
    const Bytes status = {0x00, 0x08, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x01, 0x10, 0x00, 0x04};
    EXPECT_EQ(AnswerModbusTcp(status, &m, true),
              (Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x0B, 0x07, 0x03, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}));
    // Not current: the values are refused, the status still says what it last was, and that it is stale.
    EXPECT_EQ(AnswerModbusTcp(floats, &m, false), (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x0B}));
    // Staleness sets the top bit of each word and keeps the mark below it: 0x0003 becomes 0x8003.
    EXPECT_EQ(AnswerModbusTcp(status, &m, false),
              (Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x0B, 0x07, 0x03, 0x08, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x03}));
    m.online = false;
    // An offline module counts as stale even when the caller says fresh. Byte 9 is the first data
    // byte, after the 7-byte header, the function code and the byte count.
    EXPECT_EQ(AnswerModbusTcp(status, &m, true)[9], 0x80);
    // A range across the floats and the status is no block of the module's.
    const Bytes across = {0x00, 0x09, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x01, 0x06, 0x00, 0x0C};
    // Online again, so that the refusal below can come only from the range, 0x0106 to 0x0111.
    m.online = true;
    EXPECT_EQ(AnswerModbusTcp(across, &m, true), (Bytes{0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x07, 0x83, 0x02}));
}

// The limit is twice the longer of the interval and the measured gap, plus the time-out, and the
// limit itself still counts as fresh. With a 500 ms gap that is 2 * 500 + 50 = 1050 ms; with a 20
// ms gap the 100 ms interval rules, giving 2 * 100 + 50 = 250 ms.
TEST(ServerAnswers, AReadingIsStaleAfterTwiceItsPollingPeriodAndTheTimeOut)
{
    using namespace std::chrono_literals;
    ServedModule m = ModuleSeven();
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    m.sampledAt = t0;
    m.sampleGap = 500ms; // the last round took longer than the interval
    const Staleness rule{100ms, 50ms};
    EXPECT_TRUE(rule.Fresh(m, t0 + 1050ms));
    EXPECT_FALSE(rule.Fresh(m, t0 + 1051ms));
    m.sampleGap = 20ms; // the interval is the longer
    EXPECT_TRUE(rule.Fresh(m, t0 + 250ms));
    EXPECT_FALSE(rule.Fresh(m, t0 + 251ms));
}

} // namespace
