/*
 * Drives the receiving side from raw bytes to the status line and the list indexes. ArmReplyBuffer
 * sets the pending kind and resets the count, StoreReplyByte appends, and EvaluateReply looks at
 * what is held so far and reports an outcome once the check bytes fit. The ReplyBuffer is the
 * state these calls share, so arming has to come before the first byte of a reply. The pending
 * kind decides by which rules the reply is judged, and the selections supply the values it must
 * match.
 */
#include "Crc16.h"
#include "ReplyDispatch.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Feeds the bytes one by one as reception does and returns the status line after the last
// byte ("" when no reply was dispatched), plus the byte number of the first dispatch.
struct FeedResult {
    std::string status;
    int firstDispatchAt = 0; // 1-based byte number, 0 when none
    ReplyOutcome last;       // outcome of the last dispatch
};

// Does not arm the buffer: the caller does, and can go on using it afterwards because it is passed
// by reference. Evaluating after each byte shows at which length a reply is recognised, for
// instance byte 8 for a write echo.
FeedResult Feed(ReplyBuffer& reply, const ModuleSelections& s, const std::string& hex)
{
    FeedResult r;
    int n = 0;
    for (uint8_t b : Bytes(hex)) {
        ++n;
        StoreReplyByte(reply, b);
        ReplyOutcome out = EvaluateReply(reply, s);
        if (out.dispatched) {
            // The first position is kept while status and last are overwritten, so a second
            // dispatch within the same bytes would show in those two.
            if (!r.firstDispatchAt) r.firstDispatchAt = n;
            r.status = out.status;
            r.last = out;
        }
    }
    return r;
}

// The braces rely on the member order of ModuleSelections. The first and third arguments are
// indexes, one below the id they stand for: Sel(0, 0, 4, 3, 0, 0) means module id 1 and new id 5.
ModuleSelections Sel(int moduleId, int model, int newId, int modBaud, int modParity, int mode)
{
    return ModuleSelections{moduleId, model, newId, modBaud, modParity, mode};
}

struct StatusCase {
    const char* name;
    RequestKind kind;
    ModuleSelections selections;
    const char* reply;
    const char* status; // "" when nothing is dispatched
    int dispatchedAt;
};

class ReplyStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReplyStatus, ShowsTheOutcomeOfThePendingKind)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, GetParam().kind);
    const FeedResult r = Feed(reply, GetParam().selections, GetParam().reply);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.firstDispatchAt, GetParam().dispatchedAt);
}

// Stands for module id 1, an I20, new id 1, baud index 3, and index 0 for parity and mode, as the
// successful echoes in the table show.
const ModuleSelections kStart{};

// A reply whose check fits is dispatched even when it answers something else, and then reads as a
// failure: SetModeEchoOfParity names register 0xA2 instead of 0xA3. SetParityWrongRegister stays
// silent because its check bytes 2828 belong to register 0xA2 and do not fit 0xA1. In
// FourBytesNeverDispatch the CRC of FFFF is 0000, so the check fits and yet nothing is dispatched
// at that length. Good read replies take 3 + 8 + 2 = 13 bytes for four registers and 3 + 6 + 2 =
// 11 for three.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyStatus,
    ::testing::Values(
        StatusCase{"SetBaudEcho", SetBaud, kStart, "010600A100039829", "[Baud] write success!", 8},
        StatusCase{"SetBaudOtherSelection", SetBaud, Sel(0, 0, 0, 4, 0, 0), "010600A100039829", "[Baud] write failure!", 8},
        StatusCase{"SetBaudFromAddress2", SetBaud, kStart, "020600A10003981A", "[Baud] write failure!", 8},
        StatusCase{"SetIdEcho", SetId, Sel(0, 0, 4, 3, 0, 0), "010600A0000549EB", "[ID] write success!", 8},
        StatusCase{"SetIdWrongValue", SetId, kStart, "010600A0000549EB", "[ID] write failure!", 8},
        StatusCase{"SetParityEcho", SetParity, kStart, "010600A200002828", "[Parity] write success!", 8},
        StatusCase{"SetParityWrongRegister", SetParity, kStart, "010600A100002828", "", 0},
        StatusCase{"SetModeEcho", SetMode, kStart, "010600A3000079E8", "[Conversion mode]write success!", 8},
        StatusCase{"SetModeEchoOfParity", SetMode, kStart, "010600A200002828", "[Conversion mode]write failure!", 8},
        StatusCase{"SetIdExceptionReply", SetId, kStart, "018602C3A1", "[ID] write failure!", 5},
        StatusCase{"ReadInputsException", ReadInputs, kStart, "018302C0F1", "[AI] read failure!", 5},
        StatusCase{"ParamsException", ReadParameters, kStart, "018302C0F1", "[parameter] read failure!", 5},
        StatusCase{"ReadInputsOk", ReadInputs, kStart, "0103080FA004D2FFFF00010DEF", "[AI] read success!", 13},
        StatusCase{"ReadInputsOkWhateverModel", ReadInputs, Sel(0, 1, 0, 3, 0, 0), "0103080FA004D2FFFF00010DEF", "[AI] read success!", 13},
        StatusCase{"ReadInputsOtherAddress", ReadInputs, Sel(1, 0, 0, 3, 0, 0), "0103080FA004D2FFFF00010DEF", "[AI] read failure!", 13},
        StatusCase{"ParamsI20", ReadParameters, kStart, "0103080005000500020001 6CD7", "[parameter] read success!", 13},
        StatusCase{"ParamsI20ReplyWithV10Selected", ReadParameters, Sel(0, 1, 0, 3, 0, 0), "01030800050005000200016CD7", "[parameter] read failure!", 13},
        StatusCase{"ParamsV10", ReadParameters, Sel(0, 1, 0, 3, 0, 0), "0103060005000500027CB5", "[parameter] read success!", 11},
        StatusCase{"CorruptedCheck", ReadInputs, kStart, "0103080FA004D2FFFF00010DEE", "", 0},
        StatusCase{"FourBytesNeverDispatch", SetBaud, kStart, "FFFF0000", "", 0},
        StatusCase{"NoRequestYet", static_cast<RequestKind>(0), kStart, "010600A100039829", "", 0},
        StatusCase{"KindOutOfRange", static_cast<RequestKind>(7), kStart, "010600A100039829", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The four registers hold 5, 5, 2 and 1. The id becomes a list index by subtracting one, giving 4,
// while the other three values are used as they are.
TEST(ReplyDispatch, ParametersSelectTheReadValues)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadParameters);
    const FeedResult r = Feed(reply, kStart, "01030800050005000200016CD7");
    EXPECT_EQ(r.last.newIdIndex, 4);
    EXPECT_EQ(r.last.modBaudIndex, 5);
    EXPECT_EQ(r.last.modParityIndex, 2);
    EXPECT_EQ(r.last.modeIndex, 1);
    EXPECT_TRUE(r.last.exchangeToControls);
    EXPECT_FALSE(r.last.inputsRead);
}

// Three registers carry no mode value, so the optional stays empty rather than holding 0, which
// would select the first mode.
TEST(ReplyDispatch, V10ParametersLeaveTheModeList)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadParameters);
    const FeedResult r = Feed(reply, Sel(0, 1, 0, 3, 0, 0), "0103060005000500027CB5");
    EXPECT_EQ(r.last.newIdIndex, 4);
    EXPECT_EQ(r.last.modBaudIndex, 5);
    EXPECT_EQ(r.last.modParityIndex, 2);
    EXPECT_FALSE(r.last.modeIndex.has_value());
}

// The frame is intact but carries 8 data bytes where a V10 selection expects 6. Nothing from it
// may reach the lists, although its first three registers hold values that are in range.
TEST(ReplyDispatch, FailedRepliesChangeNoListAndAskNoExchange)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadParameters);
    const FeedResult r = Feed(reply, Sel(0, 1, 0, 3, 0, 0), "01030800050005000200016CD7");
    EXPECT_FALSE(r.last.newIdIndex || r.last.modBaudIndex || r.last.modParityIndex || r.last.modeIndex);
    EXPECT_FALSE(r.last.exchangeToControls);
}

// Register values outside their range leave that list alone; the reply still succeeds.
struct RangeCase {
    const char* name;
    // Low bytes of the four registers; the high bytes are sent as zero.
    uint8_t id, baud, parity, mode;
    bool idSet, baudSet, paritySet, modeSet;
};

class ParameterRanges : public ::testing::TestWithParam<RangeCase> {};

// Each value is judged on its own, so one bad register does not discard the other three. The reply
// is stored whole and evaluated once, unlike in Feed.
TEST_P(ParameterRanges, OutOfRangeValuesKeepTheList)
{
    const RangeCase& c = GetParam();
    std::vector<uint8_t> frame{0x01, 0x03, 0x08, 0x00, c.id, 0x00, c.baud, 0x00, c.parity, 0x00, c.mode};
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadParameters);
    for (uint8_t b : frame) StoreReplyByte(reply, b);
    // Covers the 11 bytes of address, function, byte count and data. The high byte is stored first
    // because Crc16 returns the check in line order.
    const uint16_t check = Crc16(frame.data(), static_cast<uint8_t>(frame.size()));
    StoreReplyByte(reply, static_cast<uint8_t>(check >> 8));
    StoreReplyByte(reply, static_cast<uint8_t>(check & 0xFF));
    const ReplyOutcome out = EvaluateReply(reply, kStart);
    ASSERT_TRUE(out.dispatched);
    EXPECT_EQ(out.status, "[parameter] read success!");
    EXPECT_EQ(out.newIdIndex.has_value(), c.idSet);
    EXPECT_EQ(out.modBaudIndex.has_value(), c.baudSet);
    EXPECT_EQ(out.modParityIndex.has_value(), c.paritySet);
    EXPECT_EQ(out.modeIndex.has_value(), c.modeSet);
}

// The rows sit at the limits: id 254 is taken and 255 is not, baud index 7 is taken and 8 is not.
// Id 0 is refused too, since subtracting one would give the index -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterRanges,
    ::testing::Values(RangeCase{"Id0", 0, 3, 0, 0, false, true, true, true},
                      RangeCase{"Id255", 255, 3, 0, 0, false, true, true, true},
                      RangeCase{"Id254", 254, 3, 0, 0, true, true, true, true},
                      RangeCase{"Baud8", 1, 8, 0, 0, true, false, true, true},
                      RangeCase{"Baud7", 1, 7, 0, 0, true, true, true, true},
                      RangeCase{"Parity3", 1, 3, 3, 0, true, true, false, true},
                      RangeCase{"Mode2", 1, 3, 0, 2, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyDispatch, InputsAreRawOverOneThousandAndShowSixDigits)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadInputs);
    const FeedResult r = Feed(reply, kStart, "0103080FA004D2FFFF00010DEF");
    ASSERT_TRUE(r.last.inputsRead);
    // Each pair of data bytes is one value, high byte first: 0F A0 is 4000 and 04 D2 is 1234.
    EXPECT_EQ(r.last.rawInputs, (std::array<uint32_t, 4>{4000, 1234, 65535, 1}));
    const char* shown[] = {"4", "1.234", "65.535", "0.001"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FormatInputValue(r.last.inputs[k]), shown[k]);
}

// General notation drops trailing zeros and a bare point, and turns to an exponent once more than
// six digits stand before the point. A 16-bit raw value gives 65.535 at most, five digits, so it
// is shown without loss.
TEST(ReplyDispatch, FormatInputValueIsGeneralNotationWithSixDigits)
{
    EXPECT_EQ(FormatInputValue(ScaleRawInput(20000)), "20");
    EXPECT_EQ(FormatInputValue(ScaleRawInput(0)), "0");
    EXPECT_EQ(FormatInputValue(12.345f), "12.345");
    EXPECT_EQ(FormatInputValue(1234567.0f), "1.23457e+06");
    // Every raw value shows as raw / 1000 exactly.
    for (uint32_t raw = 0; raw <= 65535; raw += 7) {
        // Builds the expected text with integer arithmetic, so no float rounding enters it. 1400
        // gives 1.400 and trims to 1.4; 7000 gives 7.000, loses its zeros and then the point.
        // Trimming stops at the point, so raw 0 still leaves a 0.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%u.%03u", raw / 1000, raw % 1000);
        std::string e = expected;
        while (e.back() == '0') e.pop_back();
        if (e.back() == '.') e.pop_back();
        ASSERT_EQ(FormatInputValue(ScaleRawInput(raw)), e) << raw;
    }
}

// Feed leaves 8 bytes held, and with the ninth the check no longer fits. That counts as no
// dispatch, not as a failure, so there is no new message to replace the old one.
TEST(ReplyDispatch, ExtraBytesAfterAReplyKeepItsMessageUntilTheyCheckAgain)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, SetBaud);
    Feed(reply, kStart, "010600A100039829");
    StoreReplyByte(reply, 0x55);
    EXPECT_FALSE(EvaluateReply(reply, kStart).dispatched);
    EXPECT_EQ(reply.kind, SetBaud);
    EXPECT_EQ(reply.count, 9);
}

TEST(ReplyDispatch, SaturatesAt255AndRepeatsTheSameAnswer)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, SetBaud);
    // 247 filler bytes, then a write echo whose check covers everything before it: the check
    // passes at byte 255 and, with further bytes not stored, again on every later byte.
    std::vector<uint8_t> held(247, 0xAA);
    for (uint8_t b : Bytes("010600A10003")) held.push_back(b);
    // Covers 247 + 6 = 253 bytes, which still fits the 8-bit length Crc16 takes.
    const uint16_t check = Crc16(held.data(), static_cast<uint8_t>(held.size()));
    held.push_back(static_cast<uint8_t>(check >> 8));
    held.push_back(static_cast<uint8_t>(check & 0xFF));
    ASSERT_EQ(held.size(), 255u);
    // The return value tells whether the byte was stored; the 255th is the last one that is.
    for (uint8_t b : held) EXPECT_TRUE(StoreReplyByte(reply, b));
    EXPECT_EQ(reply.count, 255);
    for (int extra = 0; extra < 3; ++extra) {
        EXPECT_FALSE(StoreReplyByte(reply, 0x01));
        EXPECT_EQ(reply.count, 255);
        // The held bytes have not changed, so the same check fits again after each refused byte.
        const ReplyOutcome out = EvaluateReply(reply, kStart);
        EXPECT_TRUE(out.dispatched);
        // the filler is at position 0, so the address test fails
        EXPECT_EQ(out.status, "[Baud] write failure!");
    }
}

TEST(ReplyDispatch, ArmingKeepsOldBytesButForgetsThem)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, ReadInputs);
    Feed(reply, kStart, "0103080FA004D2FFFF00010DEF");
    ArmReplyBuffer(reply, SetBaud);
    EXPECT_EQ(reply.count, 0);
    EXPECT_EQ(reply.kind, SetBaud);
    // This is the last check byte of the previous reply, still in place. With the count at 0 it
    // takes no part in the evaluation below.
    EXPECT_EQ(reply.bytes[12], 0xEF);
    EXPECT_FALSE(EvaluateReply(reply, kStart).dispatched);
}

} // namespace

namespace {

// Indexes far outside the lists compare as the numbers they stand for: no echo matches them.
TEST(ReplyDispatchAtTheEdges, ExtremeIndexesNeverMatchAndStayDefined)
{
    ReplyBuffer reply;
    ArmReplyBuffer(reply, SetId);
    // Echo from address 0 with value 0: what INT_MAX + 1 would wrap to in 8 bits.
    EXPECT_EQ(Feed(reply, Sel(INT_MAX, 0, INT_MAX, 3, 0, 0), "000600A000008839").status, "[ID] write failure!");
    // Arming again resets the count, so this reply starts at position 0. INT_MIN + 1 ends in 0x01,
    // which equals the reply's address byte in 8 bits, so the comparison must use the full width
    // to report a failure.
    ArmReplyBuffer(reply, ReadInputs);
    EXPECT_EQ(Feed(reply, Sel(INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN), "0103080FA004D2FFFF00010DEF").status,
              "[AI] read failure!");
}

} // namespace
