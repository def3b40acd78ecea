// A sequence of the dialog's (the Panel window's) run on a channel of the test's own: the
// line's rules of every master hold there too. The host records what is sent and the armed
// time-outs; the test plays the modules.
#include "ChannelSequence.h"
#include "support/CheckedFrame.h"
#include "SearchHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingHost : public SearchHost {
public:
    bool SearchBegins(std::function<void(uint8_t)> s, std::function<void()>, std::string&) override
    {
        sink = std::move(s);
        return true;
    }
    bool SearchSwitchTo(uint32_t, char, std::string&) override { return true; }
    bool SearchFoundPortOpen(uint32_t& baud, char& parity) const override
    {
        baud = 9600;
        parity = 'N';
        return true;
    }
    void SearchSend(const uint8_t* bytes, size_t count) override { sent.emplace_back(bytes, bytes + count); }
    void SearchEnds() override { ended = true; }
    void UseFoundModule(const FoundModule&) override {}

    void Feed(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) sink(b);
    }
    std::function<void(uint8_t)> sink;
    std::vector<std::vector<uint8_t>> sent;
    bool ended = false;
};

// One read of a module's parameters, and what came of it.
class AskOnce : public LineSequence {
public:
    std::optional<LineQuestion> Question() const override
    {
        if (answered) return std::nullopt;
        LineQuestion q;
        q.id = 7;
        q.line = {9600, 'N'};
        return q;
    }
    void Answered(const Result& r, const ModuleInfo& i) override
    {
        answered = true;
        result = r;
        info = i;
    }
    bool answered = false;
    Result result;
    ModuleInfo info;
};

std::vector<uint8_t> Reply(std::vector<uint8_t> frame)
{
    return WithCheckBytes(std::move(frame));
}

struct SequenceCase {
    const char* name;
    std::vector<std::vector<uint8_t>> replies; // to each request in turn
    int requests;                              // how many the sequence sent
    const char* text;                          // Describe() of its answer
};

class ChannelSequenceAnswers : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(ChannelSequenceAnswers, FollowTheRulesOfEveryMasterOfTheLine)
{
    RecordingHost host;
    ChannelSequence channel(host, [](int) {});
    AskOnce sequence;
    std::string error;
    ASSERT_TRUE(channel.Start(sequence, error)) << error;
    channel.TimedOut(); // the line was quiet
    for (size_t i = 0; i < GetParam().replies.size(); ++i) {
        // The next request waits for the silence after our own request's end on the wire too
        // (the test's replies come at once).
        for (int waits = 0; host.sent.size() <= i && waits < 3; ++waits) channel.TimedOut();
        ASSERT_EQ(host.sent.size(), i + 1);
        host.Feed(GetParam().replies[i]);
        channel.TimedOut(); // the line's silence after it
    }
    EXPECT_EQ(static_cast<int>(host.sent.size()), GetParam().requests);
    ASSERT_TRUE(sequence.answered);
    EXPECT_EQ(Describe(sequence.result), GetParam().text);
    EXPECT_EQ(sequence.info.id, 7);
    EXPECT_TRUE(host.ended) << "the port goes back once nothing more is asked";
}

const std::vector<uint8_t> kI20 = Reply({7, 3, 8, 0, 7, 0, 3, 0, 0, 0, 1});
const std::vector<uint8_t> kTwoI20 = [] {
    auto both = kI20;
    const auto other = Reply({7, 3, 8, 0, 7, 0, 3, 0, 2, 0, 0});
    both.insert(both.end(), other.begin(), other.end());
    return both;
}();

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelSequenceAnswers,
    ::testing::Values(SequenceCase{"OneI20", {kI20}, 1, "ok"},
                      SequenceCase{"V10AskedForItsThree", {Reply({7, 0x83, 2}), Reply({7, 3, 6, 0, 7, 0, 3, 0, 0})}, 2, "ok"},
                      SequenceCase{"TwoModulesAtOneId", {kTwoI20}, 1, "two modules answer at ID 7"},
                      SequenceCase{"IdRegisterNamesAnother", {Reply({7, 3, 8, 0, 9, 0, 3, 0, 0, 0, 1})}, 1,
                                   "answers at 7 but says it is 9"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
