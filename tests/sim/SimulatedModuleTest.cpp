/*
 * Feeds Modbus RTU frames, written as hex, to a simulated module and compares its replies as hex,
 * with helpers that add the check to a request and cut it from a reply. The table gives every row
 * a fresh module, while the write and mode tests send several requests to one module, where each
 * step depends on the settings left by the one before. The remaining tests look at the signal
 * sources and their encoding, and at how the framer cuts a byte stream into frames.
 */
#include "RtuFramer.h"
#include "SimulatedModule.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

// Completes a frame with its check: 010300A00004 becomes 010300A00004442B.
std::vector<uint8_t> Request(const std::string& hexWithoutCheck)
{
    auto frame = Bytes(hexWithoutCheck);
    AppendCheck(frame);
    return frame;
}

// The module is taken by reference because a write changes it: the next call meets the new ID or
// mode.
std::string Reply(SimulatedModule& m, const std::string& request)
{
    auto r = m.Answer(Request(request), 0);
    if (!r) return "none";
    // the reply's own check passes; show it without the check bytes
    return Hex(std::vector<uint8_t>(r->begin(), r->end() - 2));
}

struct AnswerCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Model model;
    const char* request; // without check bytes
    const char* reply;   // without check bytes, or "none"
};

class ModuleAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ModuleAnswers, AreTheModulesOwn)
{
    ModuleSettings s;
    s.model = GetParam().model;
    // The other settings stay at their defaults, which ParamsI20 reads back as ID 1, baud index 3,
    // parity 0, mode 0. The four inputs come back in the Inputs row as 0FA0, 04D2, FFFF and 0001.
    SimulatedModule m(s, FixedInputs({4000, 1234, 65535, 1}));
    EXPECT_EQ(Reply(m, GetParam().request), GetParam().reply);
}

// A read reply carries its byte count, 08 for four registers. An exception sets the top bit of the
// function (03 becomes 83) and adds a code: 01 unknown function, 02 no such register, 03 bad
// value. V10 lacks register A3, so reading four from A0 fails where three succeed.
INSTANTIATE_TEST_SUITE_P(
    Table, ModuleAnswers,
    ::testing::Values(AnswerCase{"ParamsI20", Model::I20, "010300A00004", "0103080001000300000000"},
                      AnswerCase{"ParamsV10", Model::V10, "010300A00003", "010306000100030000"},
                      AnswerCase{"ModeOfV10IsNoRegister", Model::V10, "010300A00004", "018302"},
                      AnswerCase{"Inputs", Model::I20, "010300000004", "0103080FA004D2FFFF0001"},
                      AnswerCase{"GapInTheMap", Model::I20, "010300040001", "018302"},
                      AnswerCase{"ZeroRegisters", Model::I20, "010300A00000", "018303"},
                      AnswerCase{"UnknownFunction", Model::I20, "010400000001", "018401"},
                      AnswerCase{"WriteBaud", Model::I20, "010600A10005", "010600A10005"},
                      AnswerCase{"WriteBaudOutOfRange", Model::I20, "010600A10008", "018603"},
                      AnswerCase{"WriteParityOutOfRange", Model::I20, "010600A20003", "018603"},
                      AnswerCase{"WriteId0", Model::I20, "010600A00000", "018603"},
                      AnswerCase{"WriteId255", Model::I20, "010600A000FF", "018603"},
                      AnswerCase{"WriteMode2", Model::I20, "010600A30002", "018603"},
                      AnswerCase{"WriteModeOfV10", Model::V10, "010600A30001", "018602"},
                      AnswerCase{"WriteInput", Model::I20, "010600000001", "018602"},
                      AnswerCase{"OtherId", Model::I20, "020300A00004", "none"},
                      AnswerCase{"Broadcast", Model::I20, "000600A00005", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatedModule, IgnoresFramesWithAWrongCheck)
{
    SimulatedModule m({}, FixedInputs({}));
    // The right check ends in 2B. The two inputs below are too short to hold an ID, a function and
    // a check.
    EXPECT_FALSE(m.Answer(Bytes("010300A00004442C"), 0));
    EXPECT_FALSE(m.Answer(Bytes("0103"), 0));
    EXPECT_FALSE(m.Answer({}, 0));
}

TEST(SimulatedModule, TheLongestFrameGetsItsExceptionReply)
{
    // 256 bytes, the most a Modbus RTU frame holds: one byte more than an 8-bit length counts.
    std::vector<uint8_t> frame = {0x01, 0x10};
    while (frame.size() < 254) frame.push_back(static_cast<uint8_t>(frame.size()));
    AppendCheck(frame);
    ASSERT_EQ(frame.size(), 256u);
    SimulatedModule m({}, FixedInputs({}));
    const auto reply = m.Answer(frame, 0);
    ASSERT_TRUE(reply);
    // Function 10 is not served: 90 is 10 with the top bit set, 01 the exception code, and the
    // last two bytes are the check.
    EXPECT_EQ(Hex(*reply), "0190018DC0");
}

TEST(SimulatedModule, AWriteTakesEffectAfterItsEcho)
{
    SimulatedModule m({}, FixedInputs({}));
    EXPECT_EQ(Reply(m, "010600A00005"), "010600A00005"); // echoed from ID 1
    EXPECT_EQ(Reply(m, "010300A00001"), "none");          // ID 1 no longer answers
    EXPECT_EQ(Reply(m, "050300A00001"), "0503020005");
    // Requests now go to ID 5. Answer is given no line speed, so the module still replies here
    // after its baud rate has changed.
    EXPECT_EQ(Reply(m, "050600A10007"), "050600A10007");
    EXPECT_EQ(m.BaudRate(), 115200u);
    EXPECT_EQ(Reply(m, "050600A20002"), "050600A20002");
    EXPECT_EQ(m.ParityLetter(), 'E');
}

TEST(SimulatedModule, WaveformStaysInRangeAndMoves)
{
    const auto wave = WaveformSignals(Model::I20);
    // Both start outside 4..20 on the far side, so the first sample replaces them.
    double lo = 100, hi = 0;
    for (double t = 0; t < 60; t += 0.25)
        for (const ChannelValue& v : wave(t)) {
            lo = std::min(lo, v.signal);
            hi = std::max(hi, v.signal);
        }
    EXPECT_GE(lo, 4);
    EXPECT_LE(hi, 20);
    // The spread is taken over all channels together, so constant channels at different levels
    // could pass it; the last check shows that channel 0 itself moves.
    EXPECT_GT(hi - lo, 15);
    EXPECT_NE(wave(0)[0].signal, wave(1)[0].signal);
}

TEST(SimulatedModule, ALoopSignalIsConvertedByTheModeTheModuleHasWhenRead)
{
    // 4.2 mA on AI0: 4200 in the 0~20mA mode, 250 once the mode is 4~20mA (as the module's
    // converter does; it does not keep the old mode's counts).
    ModuleSettings s;
    SimulatedModule m(s, [](double) {
        std::array<ChannelValue, 4> v{};
        v[0].signal = 4.2;
        v[1].signal = 3.6;  // an open loop in the 4~20mA mode: below 4 mA, negative counts
        v[2].raw = 12345;   // a raw value stands as it is
        v[3].signal = 25.0; // beyond the span: over-range, shown as it is
        return v;
    });
    EXPECT_EQ(Reply(m, "010300000004"), "010308" "1068" "0E10" "3039" "61A8" + std::string());
    EXPECT_EQ(Reply(m, "010600A30001"), "010600A30001"); // Set mode: 4~20mA
    // Counts are now (mA - 4) / 16 * 20000: 4.2 gives 250 (00FA), 3.6 gives -500 (FE0C in two's
    // complement) and 25 gives 26250 (668A). The raw 3039 is unchanged.
    EXPECT_EQ(Reply(m, "010300000004"), "010308" "00FA" "FE0C" "3039" "668A" + std::string());
}

TEST(SimulatedModule, SignalsAreEncodedAsEachModeReadsThem)
{
    EXPECT_EQ(EncodeSignal(Model::I20, 0, 12.0), 12000);
    EXPECT_EQ(EncodeSignal(Model::I20, 1, 12.0), 10000);
    EXPECT_EQ(EncodeSignal(Model::I20, 1, 3.6), static_cast<uint16_t>(-500));
    // Below zero the 0~20mA mode stops at 0, while the 4~20mA mode above goes negative. V10 gives
    // 7500 for 7.5 V even with mode 1.
    EXPECT_EQ(EncodeSignal(Model::I20, 0, -1.0), 0);
    EXPECT_EQ(EncodeSignal(Model::V10, 1, 7.5), 7500);
}

TEST(RtuFramer, FindsRequestsBehindGarbageAndSplitsOthersAtSilence)
{
    RtuFramer framer;
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t b : Bytes("FF0013" "010300A00004442B" "0103000000044409")) {
        // Push hands out a frame on the byte that completes it, so two requests sent back to back
        // come out separately and the three garbage bytes before them are dropped.
        if (auto f = framer.Push(b)) frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Hex(frames[0]), "010300A00004442B");
    EXPECT_EQ(Hex(frames[1]), "0103000000044409");
    EXPECT_TRUE(framer.Empty());

    // Function 04 is not recognised by Push even with a valid check. Its 8 bytes stay buffered
    // until Silence hands them over and empties the buffer, so a second Silence has nothing to
    // give.
    for (uint8_t b : Request("010400000001")) EXPECT_FALSE(framer.Push(b));
    const auto other = framer.Silence();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->size(), 8u);
    EXPECT_FALSE(framer.Silence());
}

} // namespace
