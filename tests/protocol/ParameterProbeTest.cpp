/*
 * Drives a ParameterProbe through its question and answer loop with canned module replies. Drive
 * hands each request to a lambda that plays the module, notes the register count asked, and feeds
 * the result and bytes back until the probe has no further request. The tests then check which
 * counts were asked, in order, and what outcome, parameters and message the probe ended with.
 * Replies go through Frame to get their check bytes, so that a failure comes from what a reply
 * says.
 */
#include "ParameterProbe.h"

#include "support/CheckedFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(Bytes bytes)
{
    return WithCheckBytes(std::move(bytes));
}

Result Ok()
{
    return {};
}

Result Exception(int code)
{
    Result r;
    r.kind = Result::Exception;
    r.exception = code;
    return r;
}

// Runs a probe of ID 7 against a module that answers a read of N registers with `answer(N)`.
struct ProbeRun {
    std::vector<int> asked; // the register counts asked, in order
    ParameterProbe probe{7};
};
template <class Answer> void Drive(ProbeRun& run, Answer answer)
{
    // Request fills the six bytes (ID, function, register address, count) and returns false once
    // the probe has nothing left to ask, which ends the loop.
    for (uint8_t request[6]; run.probe.Request(request);) {
        EXPECT_EQ(request[0], 7);
        EXPECT_EQ(request[1], 0x03);
        EXPECT_EQ(request[3], 0xA0);
        run.asked.push_back(request[5]);
        const auto [result, reply] = answer(request[5]);
        run.probe.Answered(result, reply.data(), reply.size());
    }
}

TEST(ParameterProbe, AsksTheI20sFourRegistersThenTheV10sThree)
{
    ProbeRun i20;
    // Eight data bytes are four registers: ID 7, baud index 3 (9600), parity index 2 (even) and
    // mode 1.
    Drive(i20, [](int) { return std::pair{Ok(), Frame({7, 3, 8, 0, 7, 0, 3, 0, 2, 0, 1})}; });
    EXPECT_EQ(i20.asked, (std::vector<int>{4}));
    ASSERT_TRUE(i20.probe.Outcome().ok());
    EXPECT_EQ(i20.probe.Parameters().model, Model::I20);
    EXPECT_EQ(i20.probe.Info().line.baud, 9600u);
    EXPECT_EQ(i20.probe.Info().line.parity, 'E');

    ProbeRun v10;
    Drive(v10, [](int count) {
        // Exception 2 to the read of four sends the probe on to three; exception 1, in the table
        // below, ends it.
        return count == 4 ? std::pair{Exception(2), Bytes{}} : std::pair{Ok(), Frame({7, 3, 6, 0, 7, 0, 3, 0, 0})};
    });
    EXPECT_EQ(v10.asked, (std::vector<int>{4, 3}));
    ASSERT_TRUE(v10.probe.Outcome().ok());
    EXPECT_EQ(v10.probe.Info().model, Model::V10);
}

struct ProbeCase {
    const char* name;
    Result result;
    Bytes reply;
    const char* text;
};

class ParameterProbeFails : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ParameterProbeFails, WithWhatTheModuleSaid)
{
    ProbeRun run;
    // The answer is the same whatever is asked, so a probe that went on after a failure would show
    // a second count in `asked`.
    Drive(run, [](int) { return std::pair{GetParam().result, GetParam().reply}; });
    EXPECT_EQ(run.asked, (std::vector<int>{4}));
    EXPECT_EQ(Describe(run.probe.Outcome()), GetParam().text);
    EXPECT_EQ(run.probe.Info().id, 7); // always the address asked
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterProbeFails,
    ::testing::Values(ProbeCase{"OtherId", Ok(), Frame({7, 3, 8, 0, 9, 0, 3, 0, 0, 0, 1}), "answers at 7 but says it is 9"},
                      ProbeCase{"OutsideTheTables", Ok(), Frame({7, 3, 8, 0, 7, 0, 9, 0, 0, 0, 1}),
                                "the registers hold values outside the module's tables (ID 7, baud index 9, parity "
                                "index 0, mode 1): no KVT-6150 module, or a damaged one"},
                      ProbeCase{"OtherException", Exception(1), {}, "exception 01 (illegal function)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterProbe, AskedForOneModelAsksItAlone)
{
    ParameterProbe probe(3, Model::I20);
    uint8_t request[6];
    ASSERT_TRUE(probe.Request(request));
    // The exception that moves an unrestricted probe on to three registers ends this one, as no
    // other model is left to try.
    EXPECT_FALSE(probe.Answered(Exception(2), nullptr, 0));
    EXPECT_FALSE(probe.Request(request));
    EXPECT_EQ(probe.Outcome().kind, Result::Exception);
}

} // namespace
