/*
 * Checks the steps that turn received bytes into a judged reply: telling a frame's length from its
 * first bytes, finding a whole frame in a buffer, and deciding whether a frame answers a given
 * request. The first two know nothing of the request; only JudgeReply compares both. Frame adds
 * the check bytes, so the tables spell out just the bytes that matter to a case.
 */
#include "ReplyMatch.h"

#include "support/CheckedFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Frame(std::vector<uint8_t> bytes)
{
    return WithCheckBytes(std::move(bytes));
}

TEST(ReplyFrameLength, IsToldFromTheFirstBytes)
{
    const uint8_t read[] = {1, 0x03, 8};
    const uint8_t write[] = {1, 0x06};
    const uint8_t exception[] = {1, 0x83};
    const uint8_t other[] = {1, 0x10, 4};
    EXPECT_EQ(ReplyFrameLength(read, 2), 0u); // the byte count is not there yet
    // 3 bytes ahead of the data, 8 of data and 2 check bytes make 13.
    EXPECT_EQ(ReplyFrameLength(read, 3), 13u);
    EXPECT_EQ(ReplyFrameLength(write, 2), 8u);
    // The top bit of the function marks an exception: ID, function, code and 2 check bytes,
    // whatever was asked.
    EXPECT_EQ(ReplyFrameLength(exception, 2), 5u);
    // A function whose length is not told gets 0 too, so 0 does not always mean that more bytes
    // will help.
    EXPECT_EQ(ReplyFrameLength(other, 3), 0u);
}


// The scanner velmor and Find module share: the first whole frame with good check bytes,
// wherever noise or a false start puts it.
TEST(FindReplyFrame, FindsTheFirstWholeFrameBehindNoiseAndFalseStarts)
{
    const std::vector<uint8_t> reply = Frame({1, 0x03, 8, 0, 1, 0, 3, 0, 0, 0, 1});
    // `before` is taken by value and grown into the result, so `reply` stays unchanged for the
    // next row.
    const auto with = [&](std::vector<uint8_t> before, std::vector<uint8_t> after = {}) {
        before.insert(before.end(), reply.begin(), reply.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t start, length;
    };
    // Length 0 means that no frame is to be found, and start is then not compared. "damaged" lacks
    // its last check byte, 12 bytes of 13. In the last row the exception frame takes 5 bytes with
    // wrong check bytes, so the good reply starts at 5.
    const Case cases[] = {
        {"alone", reply, 0, reply.size()},
        {"behind noise", with({0xFF, 0x00, 0x55}), 3, reply.size()},
        // 0x03 0xF0 claims a 245-byte frame that never comes: the reply behind it still counts.
        {"behind a false start", with({0x07, 0x03, 0xF0}), 3, reply.size()},
        {"before a second frame", with({}, Frame({2, 0x06, 0, 0xA0, 0, 5})), 0, reply.size()},
        {"damaged", std::vector<uint8_t>(reply.begin(), reply.end() - 1), 0, 0},
        {"empty", {}, 0, 0},
        {"a damaged frame, then a whole one", with({1, 0x83, 2, 0x00, 0x00}), 5, reply.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScannedFrame f = FindReplyFrame(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(f.Found(), c.length > 0);
        EXPECT_EQ(f.length, c.length);
        if (f.Found()) EXPECT_EQ(f.start, c.start);
    }
}

struct MatchCase {
    const char* name;
    std::vector<uint8_t> request;
    std::vector<uint8_t> frame; // check bytes added
    ReplyVerdict verdict;
};

class ReplyJudged : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ReplyJudged, OnlyTheRequestsOwnAnswerIsTaken)
{
    const MatchCase& c = GetParam();
    const auto frame = Frame(c.frame);
    EXPECT_EQ(JudgeReply(c.request.data(), frame.data(), frame.size()), c.verdict);
}

const std::vector<uint8_t> kReadInputs = {1, 0x03, 0x00, 0x00, 0x00, 0x04};
// A read reply does not name its register, so the byte count has to tell replies apart: three
// registers give 6 bytes, four give 8.
const std::vector<uint8_t> kReadV10 = {1, 0x03, 0x00, 0xA0, 0x00, 0x03};
const std::vector<uint8_t> kWriteBaud = {1, 0x06, 0x00, 0xA1, 0x00, 0x04};

// A write's echo is matched by ID, function and register; its value may differ and it is still the
// answer. A refusal must carry the request's own function plus 0x80: 0x83 for a read, 0x86 for a
// write.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyJudged,
    ::testing::Values(
        MatchCase{"ReadAnswered", kReadInputs, {1, 3, 8, 0, 1, 0, 2, 0, 3, 0, 4}, ReplyVerdict::Answer},
        MatchCase{"ReadFromAnotherId", kReadInputs, {2, 3, 8, 0, 1, 0, 2, 0, 3, 0, 4}, ReplyVerdict::Other},
        MatchCase{"ReadOfAnotherCount", kReadV10, {1, 3, 8, 0, 1, 0, 3, 0, 0, 0, 0}, ReplyVerdict::Other},
        MatchCase{"ReadAnsweredWithThree", kReadV10, {1, 3, 6, 0, 1, 0, 3, 0, 0}, ReplyVerdict::Answer},
        MatchCase{"ReadRefused", kReadInputs, {1, 0x83, 2}, ReplyVerdict::Exception},
        MatchCase{"AnotherFunctionRefused", kReadInputs, {1, 0x86, 2}, ReplyVerdict::Other},
        MatchCase{"AWriteEchoForARead", kReadInputs, {1, 6, 0, 0xA1, 0, 4}, ReplyVerdict::Other},
        MatchCase{"WriteEchoed", kWriteBaud, {1, 6, 0, 0xA1, 0, 4}, ReplyVerdict::Answer},
        MatchCase{"WriteEchoedWithAnotherValue", kWriteBaud, {1, 6, 0, 0xA1, 0, 5}, ReplyVerdict::Answer},
        MatchCase{"EchoOfAnotherRegister", kWriteBaud, {1, 6, 0, 0xA2, 0, 4}, ReplyVerdict::Other},
        MatchCase{"AReadReplyForAWrite", kWriteBaud, {1, 3, 2, 0, 4}, ReplyVerdict::Other},
        MatchCase{"WriteRefused", kWriteBaud, {1, 0x86, 3}, ReplyVerdict::Exception}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
