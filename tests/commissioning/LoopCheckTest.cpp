// The loop check's model: the points of each mode's span, when an input is stable, what is
// captured (never from values older than a failed read), and how a point is judged.
#include "LoopCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Polls every 250 ms from 0, the calibrator setting one input (the others at 0).
struct Calibrator {
    LoopCheck& check;
    int64_t now = 0; // the next poll
    // Holds `raw` on `input` for `ms`: polls from now to now + ms, both included.
    void Hold(int input, uint16_t raw, int64_t ms)
    {
        for (int64_t end = now + ms; now <= end; now += 250) {
            std::array<uint16_t, 4> inputs{};
            inputs[static_cast<size_t>(input)] = raw;
            check.Sample(now, inputs);
        }
    }
};

LoopCheckSettings OneInput(Model model, Mode mode)
{
    LoopCheckSettings s;
    s.model = model;
    s.mode = mode;
    s.inputs = {1};
    return s;
}

TEST(LoopCheck, ThePointsAreThoseOfTheModesSpanUpAndBackDown)
{
    struct Case {
        const char* name;
        Model model;
        Mode mode;
        bool down;
        std::vector<double> expected; // wire-break step last, as 3.6
    };
    const Case cases[] = {
        {"0~20mA", Model::I20, Mode::ZeroToTwenty, false, {0, 5, 10, 15, 20}},
        {"4~20mA, back down, wire break", Model::I20, Mode::FourToTwenty, true, {4, 8, 12, 16, 20, 20, 16, 12, 8, 4, 3.6}},
        {"V10", Model::V10, Mode::None, false, {0, 2.5, 5, 7.5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopCheckSettings s = OneInput(c.model, c.mode);
        s.down = c.down;
        const LoopCheck check(s);
        std::vector<double> expected;
        for (const LoopStep& step : check.Steps()) {
            EXPECT_EQ(step.input, 1);
            expected.push_back(step.expected);
        }
        EXPECT_EQ(expected, c.expected);
        EXPECT_EQ(check.Steps().back().wireBreak, c.mode == Mode::FourToTwenty);
    }
}

TEST(LoopCheck, AStableReadingIsCapturedAsTheMeanOfItsRunAndJudgedInPercentOfSpan)
{
    LoopCheck check(OneInput(Model::I20, Mode::ZeroToTwenty)); // 0..20 mA; tolerance 0.25 %, band 0.025 mA
    Calibrator cal{check};
    cal.Hold(1, 0, 1000);
    EXPECT_FALSE(check.Stable()) << "one second of a two-second settle time";
    cal.Hold(1, 0, 1000);
    ASSERT_TRUE(check.Stable());
    EXPECT_TRUE(check.AlreadyAtPoint()) << "at 0 mA from the start: taken by hand only";
    ASSERT_TRUE(check.Capture(cal.now));
    // 5.010 / 5.030 mA alternating: within the band, the mean is 5.020, 0.1 % of span off.
    for (int i = 0; i < 10; ++i) cal.Hold(1, i % 2 ? 5030 : 5010, 0);
    ASSERT_TRUE(check.Stable());
    ASSERT_TRUE(check.Capture(cal.now));
    const CapturedPoint& p = check.Captured().back();
    EXPECT_DOUBLE_EQ(p.step.expected, 5);
    EXPECT_NEAR(p.reading, 5.02, 1e-9);
    EXPECT_NEAR(p.min, 5.01, 1e-9);
    EXPECT_NEAR(p.max, 5.03, 1e-9);
    EXPECT_EQ(p.samples, 10u);
    EXPECT_NEAR(p.errorPct, 0.1, 1e-9);
    EXPECT_EQ(p.result, PointResult::Pass);
    EXPECT_EQ(check.CurrentIndex(), 2u);
}

TEST(LoopCheck, AnInputStillBeforeItsStepWasAskedIsTakenOnlyAfterTheSettleTimeSinceThen)
{
    // Two inputs: AI1's loop was left open at 3.5 mA while AI0 was checked.
    LoopCheckSettings s = OneInput(Model::I20, Mode::FourToTwenty); // 4~20mA
    s.inputs = {0, 1};
    s.pointsPct = {0};
    s.wireBreak = false;
    LoopCheck check(s);
    int64_t now = 0;
    const auto poll = [&](uint16_t ai0, uint16_t ai1, int64_t ms) {
        for (int64_t end = now + ms; now <= end; now += 250) check.Sample(now, {ai0, ai1, 0, 0});
    };
    const uint16_t open = static_cast<uint16_t>(-500); // 3.6 mA
    poll(0, open, 3000);
    ASSERT_TRUE(check.Capture(now)); // AI0 at 4 mA
    poll(0, open, 0);
    EXPECT_FALSE(check.Stable()) << "AI1 has sat still for seconds, but not since its step was asked";
    EXPECT_FALSE(check.WouldAutoCapture());
    poll(0, 0, 2000); // the calibrator set to 4 mA
    ASSERT_TRUE(check.WouldAutoCapture());
    ASSERT_TRUE(check.Capture(now));
    EXPECT_NEAR(check.Captured().back().reading, 4, 1e-9);
}

TEST(LoopCheck, AMovingInputIsNotCapturedUntilItSettles)
{
    LoopCheck check(OneInput(Model::I20, Mode::ZeroToTwenty));
    Calibrator cal{check};
    // The calibrator ramps towards 0 mA: 0.1 mA a poll is far beyond the band.
    for (int raw = 2000; raw > 0; raw -= 100) {
        cal.Hold(1, static_cast<uint16_t>(raw), 0);
        EXPECT_FALSE(check.Stable()) << raw;
        EXPECT_FALSE(check.Capture(cal.now)) << raw;
    }
    cal.Hold(1, 0, 2000);
    EXPECT_TRUE(check.WouldAutoCapture()) << "the ramp came from away: the signal arrived";
    ASSERT_TRUE(check.Capture(cal.now));
    EXPECT_NEAR(check.Captured().back().reading, 0, 1e-9) << "nothing of the ramp in the reading";
}

TEST(LoopCheck, AReadingOffByMoreThanTheToleranceIsStillCapturedAndFailsOrAsksToAdjust)
{
    struct Case {
        double adjustPct;
        PointResult result;
    };
    for (const Case& c : {Case{0, PointResult::Fail}, Case{2, PointResult::Adjust}, Case{1, PointResult::Fail}}) {
        LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty);
        s.adjustPct = c.adjustPct;
        LoopCheck check(s);
        check.Skip(); // to the 25 % point: 5 mA
        Calibrator cal{check};
        cal.Hold(1, 0, 0); // the calibrator still at 0 mA when the point is asked
        cal.Hold(1, 5300, 2000); // 0.3 mA off: 1.5 % of the span, still nearest to 5 mA
        EXPECT_TRUE(check.WouldAutoCapture());
        ASSERT_TRUE(check.Capture(cal.now));
        EXPECT_NEAR(check.Captured().back().errorPct, 1.5, 1e-9);
        EXPECT_EQ(check.Captured().back().result, c.result) << c.adjustPct;
    }
}

TEST(LoopCheck, APointIsTakenAutomaticallyOnlyOnceTheSignalWasSeenToArrive)
{
    // The 50 % point of 0..20 mA (10 mA); no adjust band, so "away" is beyond 5 % of the span (1 mA).
    struct Case {
        const char* name;
        std::vector<int> before; // raw readings (uA) after the step is asked; -1 a failed read
        bool autoCapture;        // then two seconds at 10.002 mA
    };
    const Case cases[] = {
        {"at the point from the moment it is asked", {}, false},
        {"near it, within 5 % of the span", {10900, 9100}, false},
        {"away beyond 5 %, then at the point", {8000}, true},
        {"below it, the calibrator coming up", {0, 4000, 9000}, true},
        {"a read failed, then at the point", {-1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty);
        s.pointsPct = {0, 50};
        LoopCheck check(s);
        Calibrator cal{check};
        cal.Hold(1, 0, 2000);
        ASSERT_TRUE(check.Capture(cal.now)); // 0 %, by hand
        for (const int raw : c.before) {
            if (raw < 0) check.Failed();
            else cal.Hold(1, static_cast<uint16_t>(raw), 0);
        }
        cal.Hold(1, 10002, 2250);
        ASSERT_TRUE(check.Stable());
        EXPECT_EQ(check.WouldAutoCapture(), c.autoCapture);
        EXPECT_EQ(check.AlreadyAtPoint(), !c.autoCapture);
        // By hand the technician confirms it either way.
        ASSERT_TRUE(check.Capture(cal.now));
        EXPECT_NEAR(check.Captured().back().reading, 10.002, 1e-9);
    }
}

TEST(LoopCheck, TheSignalMustArriveAgainAtEachStepAndAfterARepeat)
{
    LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty);
    s.pointsPct = {0, 50};
    LoopCheck check(s);
    Calibrator cal{check};
    cal.Hold(1, 5000, 250);
    cal.Hold(1, 0, 2250);
    ASSERT_TRUE(check.WouldAutoCapture());
    ASSERT_TRUE(check.Capture(cal.now));
    // The next step's input sits at 0 mA: away from 10 mA, which arrival needs, but not settled there.
    cal.Hold(1, 0, 2250);
    EXPECT_FALSE(check.WouldAutoCapture());
    check.Repeat(); // the 0 % point again: the signal, still at 0 mA, never left it since
    cal.Hold(1, 0, 2250);
    EXPECT_FALSE(check.WouldAutoCapture());
    EXPECT_TRUE(check.AlreadyAtPoint());
}

TEST(LoopCheck, AReadingNearerAnotherPointIsNotTakenAutomatically)
{
    LoopCheck check(OneInput(Model::I20, Mode::ZeroToTwenty));
    Calibrator cal{check};
    cal.Hold(1, 10000, 2000); // the calibrator is still at 10 mA; the point asked is 0 mA
    EXPECT_TRUE(check.Stable());
    EXPECT_FALSE(check.WouldAutoCapture());
}

TEST(LoopCheck, AFailedReadEndsTheRunNothingIsCapturedFromBeforeIt)
{
    LoopCheck check(OneInput(Model::I20, Mode::ZeroToTwenty));
    Calibrator cal{check};
    cal.Hold(1, 0, 1750);
    check.Failed(); // the module stops answering
    EXPECT_FALSE(check.HasLive(1));
    cal.Hold(1, 0, 1750);
    EXPECT_FALSE(check.Stable()) << "the samples before the failure do not count";
    EXPECT_FALSE(check.Capture(cal.now));
    cal.Hold(1, 0, 250);
    EXPECT_TRUE(check.Capture(cal.now));
    EXPECT_EQ(check.Captured().back().samples, 10u) << "only the samples since the failure";
}

TEST(LoopCheck, AnOpenLoopPassesTheWireBreakStepOfTheFourToTwentyMode)
{
    LoopCheckSettings s = OneInput(Model::I20, Mode::FourToTwenty);
    s.pointsPct = {50};
    struct Case {
        uint16_t raw;
        bool automatic;
        PointResult result;
        const char* note;
    };
    // 4 + raw x 16 / 20000 mA, the register signed: -625 is 3.5 mA, -500 3.6 mA (NE 43's failure
    // low, the last current an open loop reads), -375 3.7 mA (a live signal under range), 0 4 mA.
    for (const Case& c : {Case{static_cast<uint16_t>(-625), true, PointResult::Pass, ""},
                          Case{static_cast<uint16_t>(-500), true, PointResult::Pass, ""},
                          Case{static_cast<uint16_t>(-499), true, PointResult::Fail, "under range, not an open loop"},
                          Case{static_cast<uint16_t>(-375), true, PointResult::Fail, "under range, not an open loop"},
                          Case{0, false, PointResult::Fail, "not an open loop"}}) {
        LoopCheck check(s);
        Calibrator cal{check};
        cal.Hold(1, 10000, 2000);
        ASSERT_TRUE(check.Capture(cal.now));
        ASSERT_TRUE(check.Current().wireBreak);
        cal.Hold(1, 10000, 0); // the loop still closed when its opening is asked
        cal.Hold(1, c.raw, 2000);
        EXPECT_EQ(check.WouldAutoCapture(), c.automatic);
        ASSERT_TRUE(check.Capture(cal.now));
        EXPECT_EQ(check.Captured().back().result, c.result);
        EXPECT_EQ(ReadingNote(check.Captured().back(), Model::I20, Mode::FourToTwenty), c.note);
        EXPECT_TRUE(check.Done());
        EXPECT_EQ(check.AllPassed(), c.result == PointResult::Pass);
    }
}

TEST(LoopCheck, ASpanPointReadInAFailureBandSaysSo)
{
    LoopCheckSettings s = OneInput(Model::I20, Mode::FourToTwenty);
    s.pointsPct = {100};
    s.wireBreak = false;
    struct Case {
        uint16_t raw;
        const char* note;
    };
    // 20000 is 20 mA, 20700 20.56 mA (over range), 21250 21 mA (failure high).
    for (const Case& c : {Case{20000, ""}, Case{20700, "over range"}, Case{21250, "failure high"}}) {
        LoopCheck check(s);
        Calibrator cal{check};
        cal.Hold(1, c.raw, 2000);
        ASSERT_TRUE(check.Capture(cal.now));
        EXPECT_EQ(ReadingNote(check.Captured().back(), Model::I20, Mode::FourToTwenty), c.note) << c.raw;
        EXPECT_EQ(ReadingNote(check.Captured().back(), Model::I20, Mode::ZeroToTwenty), "") << "the 0~20mA mode has no bands";
    }
}

TEST(LoopCheck, RepeatTakesTheLastStepBackAndAnInputPassesOnlyWhenNothingFailed)
{
    LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty);
    s.pointsPct = {0, 100};
    s.down = true; // 0, 100, 100, 0: the same point twice in a row
    LoopCheck check(s);
    Calibrator cal{check};
    cal.Hold(1, 0, 2000);
    ASSERT_TRUE(check.Capture(cal.now));
    check.Skip(); // 100 up
    check.Repeat();
    EXPECT_EQ(check.CurrentIndex(), 1u);
    EXPECT_EQ(check.Captured().size(), 1u) << "a skipped step takes no captured point back";
    cal.Hold(1, 20000, 2000);
    ASSERT_TRUE(check.Capture(cal.now));
    EXPECT_FALSE(check.Capture(cal.now)) << "100 down is a step of its own: its own settle time";
    cal.Hold(1, 20000, 2000);
    ASSERT_TRUE(check.Capture(cal.now)); // 100 down, the same reading
    EXPECT_FALSE(check.InputPassed(1)) << "the 0 % down step is still to come";
    cal.Hold(1, 400, 2000); // 2 % off at 0
    ASSERT_TRUE(check.Capture(cal.now));
    EXPECT_TRUE(check.Done());
    EXPECT_FALSE(check.InputPassed(1));
    EXPECT_FALSE(check.AllPassed());
    check.Repeat(); // the failed point, asked again
    EXPECT_FALSE(check.Done());
    cal.Hold(1, 0, 2000); // a run within the band for the settle time again
    ASSERT_TRUE(check.Capture(cal.now));
    EXPECT_TRUE(check.AllPassed());
    EXPECT_EQ(check.Captured().size(), 4u);
}

} // namespace

namespace {

TEST(LoopCheck, ResumingTakesThePointsCapturedBeforeAndAsksEveryStepWithoutAReading)
{
    LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty); // steps 0..4: 0, 25, 50, 75, 100 %
    LoopCheck before(s);
    Calibrator cal{before};
    cal.Hold(1, 0, 2000);
    ASSERT_TRUE(before.Capture(cal.now));
    before.Skip();
    cal.Hold(1, 10000, 2000); // 50 %
    ASSERT_TRUE(before.Capture(cal.now));
    before.Skip(); // asking step 4 when cut short
    EXPECT_EQ(before.Skipped(), (std::vector<size_t>{1, 3}));
    EXPECT_FALSE(before.Complete());

    LoopCheck again(s);
    ASSERT_TRUE(again.Resume(before.Captured()));
    EXPECT_EQ(again.CurrentIndex(), 1u) << "the skipped 25 % point is asked again first";
    ASSERT_EQ(again.Captured().size(), 2u);
    EXPECT_EQ(again.Captured()[1].index, 2u);
    EXPECT_EQ(again.Captured()[1].reading, 10);
    Calibrator cal2{again};
    cal2.Hold(1, 5000, 2000);
    ASSERT_TRUE(again.Capture(cal2.now));
    EXPECT_EQ(again.CurrentIndex(), 3u) << "50 % has its reading: on to 75 %";
    again.Repeat(); // the 25 % point just captured comes back
    EXPECT_EQ(again.CurrentIndex(), 1u);
    EXPECT_EQ(again.Captured().size(), 2u);

    // Points of another check (other steps there) are refused, and nothing is taken.
    struct Case {
        const char* name;
        size_t index;
        int input;
        double pct;
    };
    const Case refused[] = {{"another input", 0, 2, 0}, {"another point", 1, 1, 30}, {"beyond the steps", 9, 1, 0}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        CapturedPoint p;
        p.index = c.index;
        p.step.input = c.input;
        p.step.pct = c.pct;
        LoopCheck other(s);
        EXPECT_FALSE(other.Resume({p}));
        EXPECT_EQ(other.CurrentIndex(), 0u);
        EXPECT_TRUE(other.Captured().empty());
    }
    LoopCheck twice(s);
    EXPECT_FALSE(twice.Resume({before.Captured()[0], before.Captured()[0]})) << "one step, two points";
}

TEST(LoopCheck, AResumedPointIsJudgedAgainFromItsReadingNeverTakenFromTheRecord)
{
    // A point read 0.2 mA high (1 % of the span) that a record calls "pass" (written under a
    // 2 % tolerance, or edited by hand): under 0.25 % it fails, under 2 % it passes.
    CapturedPoint p;
    p.index = 2;
    p.step.input = 1;
    p.step.pct = 50;
    p.reading = 10.2;
    p.min = p.max = 10.2;
    p.errorPct = 0;
    p.result = PointResult::Pass;
    struct Case {
        double tolerance;
        PointResult result;
    };
    for (const Case& c : {Case{0.25, PointResult::Fail}, Case{2, PointResult::Pass}}) {
        LoopCheckSettings s = OneInput(Model::I20, Mode::ZeroToTwenty);
        s.tolerancePct = c.tolerance;
        LoopCheck check(s);
        ASSERT_TRUE(check.Resume({p}));
        EXPECT_NEAR(check.Captured()[0].errorPct, 1, 1e-9);
        EXPECT_EQ(check.Captured()[0].result, c.result) << c.tolerance;
    }
}

TEST(LoopCheck, AReadingIsKeptAsTheRecordWritesIt)
{
    // The verdict is the one the written reading gives: a record read back is judged the same.
    LoopCheck check(OneInput(Model::I20, Mode::ZeroToTwenty));
    Calibrator cal{check};
    cal.Hold(1, 10000, 1000);
    cal.Hold(1, 10001, 1000); // the mean lies between two micro-amperes
    ASSERT_TRUE(check.Capture(cal.now));
    const double reading = check.Captured()[0].reading;
    EXPECT_EQ(reading, std::round(reading * 1000) / 1000);
}

TEST(LoopCheck, InTheFourToTwentyModeAnOpenOrUnderRangeLoopIsNeverTakenForASpanPoint)
{
    // 4 + raw x 16 / 20000 mA: -625 is 3.5 mA (an open loop), -250 is 3.8 mA (the span's edge).
    LoopCheckSettings s = OneInput(Model::I20, Mode::FourToTwenty);
    s.pointsPct = {0, 50, 100};
    struct Case {
        uint16_t raw;
        bool automatic;
    };
    for (const Case& c : {Case{static_cast<uint16_t>(-625), false}, Case{static_cast<uint16_t>(-300), false},
                          Case{static_cast<uint16_t>(-250), true}, Case{0, true}}) {
        LoopCheck check(s);
        Calibrator cal{check};
        cal.Hold(1, 10000, 0); // the calibrator at 12 mA when the 0 % point is asked
        cal.Hold(1, c.raw, 2000);
        EXPECT_TRUE(check.Stable());
        EXPECT_EQ(check.WouldAutoCapture(), c.automatic) << static_cast<int16_t>(c.raw);
    }
}

} // namespace
