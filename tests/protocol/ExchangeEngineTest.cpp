#include "ExchangeEngine.h"

#include "support/CheckedFrame.h"
#include "FrameGap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Time = ExchangeEngine::Time;
using Bytes = std::vector<uint8_t>;

Bytes Frame(Bytes bytes)
{
    return WithCheckBytes(std::move(bytes));
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const uint8_t kReadInputs1[6] = {1, 0x03, 0, 0, 0, 4};
const uint8_t kReadInputs2[6] = {2, 0x03, 0, 0, 0, 4};
Bytes Inputs(uint8_t id, uint8_t value)
{
    return Frame({id, 0x03, 8, 0, value, 0, 0, 0, 0, 0, 0});
}

// A line in virtual time: what the far end says after each request, at an offset from the
// request's send, and bytes that come at a set time whatever is asked. The engine is driven as
// every driver drives it.
class VirtualLine {
public:
    explicit VirtualLine(ExchangeEngine& engine) : m_engine(engine) {}

    struct Said {
        std::chrono::microseconds after; // from the request's send
        Bytes bytes;
    };
    // The answers to the next request.
    void Answers(std::vector<Said> said) { m_script.push_back(std::move(said)); }
    // Bytes that come at `at` from the start, whatever is asked.
    void Noise(std::chrono::microseconds at, Bytes bytes) { m_events.push_back({m_start + at, std::move(bytes)}); }

    struct Exchange {
        Result result;
        Bytes reply;
        Time sentAt{};
        Time endedAt{};
        bool sent = false;
    };
    Exchange Ask(const uint8_t request[6], int extraMs = 0)
    {
        Exchange e;
        m_engine.Begin(request, extraMs);
        for (;;) {
            const auto step = m_engine.Next(m_now);
            if (step.kind == ExchangeEngine::Step::Done) break;
            if (step.kind == ExchangeEngine::Step::Send) {
                e.sent = true;
                e.sentAt = m_now;
                m_engine.Sent(m_now);
                if (!m_script.empty()) {
                    for (auto& said : m_script.front()) m_events.push_back({m_now + said.after, said.bytes});
                    m_script.pop_front();
                }
                continue;
            }
            // The earliest event before `until` is heard; else time moves on to `until`.
            auto first = m_events.end();
            for (auto it = m_events.begin(); it != m_events.end(); ++it)
                if (it->at <= step.until && (first == m_events.end() || it->at < first->at)) first = it;
            if (first == m_events.end()) {
                m_now = step.until;
                continue;
            }
            m_now = std::max(m_now, first->at);
            m_engine.Heard(first->bytes.data(), first->bytes.size(), m_now);
            m_events.erase(first);
        }
        e.result = m_engine.Outcome();
        e.reply = m_engine.Reply();
        e.endedAt = m_now;
        return e;
    }
    Time Now() const { return m_now; }
    Time Start() const { return m_start; }

private:
    struct Event {
        Time at;
        Bytes bytes;
    };
    ExchangeEngine& m_engine;
    Time m_start = Time{} + 1h;
    Time m_now = m_start;
    std::deque<std::vector<Said>> m_script;
    std::vector<Event> m_events;
};

class ExchangeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.SetTimeouts(50, 50);
        engine.Opened({9600, 'N'}, line.Start());
    }
    // The first request after the open waits for the quiet line; past it, the tests start.
    void PassQuietStart()
    {
        line.Answers({{2ms, Inputs(1, 0)}});
        ASSERT_TRUE(line.Ask(kReadInputs1).result.ok());
    }
    ExchangeEngine engine;
    VirtualLine line{engine};
    const std::chrono::nanoseconds gap{FrameGapNs(9600, 'N')};
};

TEST_F(ExchangeEngineTest, TheFirstRequestWaitsForAQuietLineAndEveryByteRestartsTheWait)
{
    line.Noise(30ms, {0x55});
    line.Noise(70ms, {0xAA, 0x01});
    line.Answers({{5ms, Inputs(1, 7)}});
    const auto e = line.Ask(kReadInputs1);
    ASSERT_TRUE(e.result.ok());
    EXPECT_GE(e.sentAt, line.Start() + 70ms + 50ms); // quiet for 50 ms after the last noise
    EXPECT_EQ(engine.Discarded().staleBytes, 3);
    EXPECT_EQ(e.reply, Inputs(1, 7));
}

TEST_F(ExchangeEngineTest, AReplyIsTakenOnlyAfterTheLinesSilenceAndRequestsKeepTheFrameGap)
{
    PassQuietStart();
    // (the request's 8 bytes take 8.3 ms on the wire at 9600 baud)
    line.Answers({{12ms, Inputs(1, 1)}});
    const auto first = line.Ask(kReadInputs1);
    ASSERT_TRUE(first.result.ok());
    EXPECT_EQ(first.endedAt, first.sentAt + 12ms + gap);
    line.Answers({{12ms, Inputs(1, 2)}});
    const auto second = line.Ask(kReadInputs1);
    ASSERT_TRUE(second.result.ok());
    // The next request waits for the gap after the last byte heard (the end of the reply).
    EXPECT_EQ(second.sentAt, first.sentAt + 12ms + gap);
}

struct ReplyCase {
    const char* name;
    std::vector<VirtualLine::Said> said;
    Result::Kind kind;
    const char* text; // Describe(result)
    Bytes reply;      // the frame taken, when one is
};

class ExchangeReplies : public ExchangeEngineTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ExchangeReplies, AreJudgedByWhatAnswersThisRequest)
{
    PassQuietStart();
    line.Answers(GetParam().said);
    const auto e = line.Ask(kReadInputs1);
    EXPECT_EQ(e.result.kind, GetParam().kind);
    EXPECT_EQ(Describe(e.result), GetParam().text);
    if (!GetParam().reply.empty()) EXPECT_EQ(e.reply, GetParam().reply);
}

const Bytes kAnswer = Inputs(1, 3);
const Bytes kCut = Bytes(kAnswer.begin(), kAnswer.begin() + 7);
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeReplies,
    ::testing::Values(
        ReplyCase{"Answer", {{4ms, Inputs(1, 3)}}, Result::Ok, "ok", Inputs(1, 3)},
        ReplyCase{"AnswerInPieces",
                  {{4ms, Bytes(kAnswer.begin(), kAnswer.begin() + 4)}, {5ms, Bytes(kAnswer.begin() + 4, kAnswer.end())}},
                  Result::Ok, "ok", Inputs(1, 3)},
        ReplyCase{"OtherModuleThenAnswer", {{2ms, Inputs(2, 9)}, {20ms, Inputs(1, 3)}}, Result::Ok, "ok", Inputs(1, 3)},
        ReplyCase{"NoiseBeforeAnswer", {{4ms, Join({0xFF, 0x00}, Inputs(1, 3))}}, Result::Ok, "ok", Inputs(1, 3)},
        ReplyCase{"TwoModulesAtOneId", {{4ms, Inputs(1, 3)}, {6ms, Inputs(1, 4)}}, Result::Failed,
                  "two modules answer at ID 1", {}},
        ReplyCase{"TwoModulesInOneSegment", {{4ms, Join(Inputs(1, 3), Inputs(1, 4))}}, Result::Failed,
                  "two modules answer at ID 1", {}},
        ReplyCase{"Silent", {}, Result::Timeout, "no answer (time-out)", {}},
        ReplyCase{"OnlyAnotherModule", {{4ms, Inputs(2, 3)}}, Result::Timeout, "no answer (time-out)", {}},
        ReplyCase{"CutShort", {{4ms, kCut}}, Result::CheckBytes, "incomplete reply (7 of 13 bytes by the time-out)", {}},
        ReplyCase{"Damaged", {{4ms, Join(Bytes(kCut), {0, 0, 0, 0, 0, 0})}}, Result::CheckBytes,
                  "reply with wrong check bytes", {}},
        ReplyCase{"Exception", {{4ms, Frame({1, 0x83, 2})}}, Result::Exception, "exception 02 (illegal data address)",
                  Frame({1, 0x83, 2})},
        ReplyCase{"GatewaySaysNoModule", {{4ms, Frame({1, 0x83, 0x0B})}}, Result::Timeout,
                  "no answer (the gateway: target failed to respond)", {}},
        ReplyCase{"AfterTheDeadline", {{60ms, Inputs(1, 3)}}, Result::Timeout, "no answer (time-out)", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeEngineTest, AWriteCountsOnlyWhenItsEchoIsExact)
{
    PassQuietStart();
    const uint8_t write[6] = {1, 0x06, 0, 0xA3, 0, 1};
    line.Answers({{4ms, Frame({1, 0x06, 0, 0xA3, 0, 1})}});
    EXPECT_TRUE(line.Ask(write).result.ok());
    line.Answers({{4ms, Frame({1, 0x06, 0, 0xA3, 0, 2})}});
    EXPECT_EQ(line.Ask(write).result.kind, Result::Mismatch);
}

// The late reply to a request that timed out must never be taken for the next one's answer.
TEST_F(ExchangeEngineTest, ALateReplyIsNeverTheNextRequestsAnswer)
{
    PassQuietStart();
    line.Answers({{70ms, Inputs(1, 1)}}); // after the 50 ms deadline
    const auto late = line.Ask(kReadInputs1);
    EXPECT_EQ(late.result.kind, Result::Timeout);
    // The next request to the module waits for the quiet line: the late reply comes meanwhile.
    line.Answers({{4ms, Inputs(1, 2)}});
    const auto next = line.Ask(kReadInputs1);
    ASSERT_TRUE(next.result.ok());
    EXPECT_EQ(next.reply, Inputs(1, 2));
    EXPECT_GE(next.sentAt, late.sentAt + 70ms + 50ms);
}

TEST_F(ExchangeEngineTest, AServerThatHoldsTheLateReplyUntilTheNextAnswerGivesTheNewerOne)
{
    PassQuietStart();
    line.Answers({});
    EXPECT_EQ(line.Ask(kReadInputs1).result.kind, Result::Timeout);
    // Both replies come behind the next request, in one segment: the later answers it.
    line.Answers({{4ms, Join(Inputs(1, 1), Inputs(1, 2))}});
    const auto next = line.Ask(kReadInputs1);
    ASSERT_TRUE(next.result.ok());
    EXPECT_EQ(next.reply, Inputs(1, 2));
}

TEST_F(ExchangeEngineTest, ASilentModuleCostsOneTimeOutARound)
{
    PassQuietStart();
    line.Answers({});
    const auto silent = line.Ask(kReadInputs2);
    EXPECT_EQ(silent.result.kind, Result::Timeout);
    // Another module is asked at once (after the gap), not after a quiet line.
    line.Answers({{4ms, Inputs(1, 5)}});
    const auto other = line.Ask(kReadInputs1);
    ASSERT_TRUE(other.result.ok());
    EXPECT_EQ(other.sentAt, silent.endedAt);
    EXPECT_EQ(silent.endedAt, silent.sentAt + 50ms);
}

TEST_F(ExchangeEngineTest, ASwitchOfTheLineForgetsWhatTimedOutAndTheRoundTripLengthensTheWait)
{
    PassQuietStart();
    line.Answers({});
    EXPECT_EQ(line.Ask(kReadInputs1).result.kind, Result::Timeout);
    engine.Switched({19200, 'E'});
    line.Answers({{60ms, Inputs(1, 6)}});
    const auto e = line.Ask(kReadInputs1, 20); // 50 ms and a 20 ms round trip
    ASSERT_TRUE(e.result.ok());
    EXPECT_EQ(e.sentAt, line.Now() - 60ms - std::chrono::nanoseconds(FrameGapNs(19200, 'E')));
}

TEST_F(ExchangeEngineTest, AnAbandonedExchangeEndsWithTheDriversResult)
{
    PassQuietStart();
    line.Answers({});
    engine.Begin(kReadInputs1);
    Result stop;
    stop.kind = Result::Interrupted;
    engine.Abandon(stop);
    EXPECT_EQ(engine.Next(line.Now()).kind, ExchangeEngine::Step::Done);
    EXPECT_EQ(engine.Outcome().kind, Result::Interrupted);
}

} // namespace
