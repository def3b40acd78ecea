// A loop check's point as a calibration lab judges it: the uncertainty budget, the two decision
// rules around each limit, the hysteresis up and down, and the control system's reading.
#include "LoopCheck.h"
#include "LoopRecord.h"
#include "Uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

EquipmentAccuracy Accuracy(const std::string& text, InputUnit unit = InputUnit::MilliAmpere)
{
    EquipmentAccuracy a;
    std::string error;
    EXPECT_TRUE(ParseEquipmentAccuracy(text, unit, a, error)) << text << ": " << error;
    return a;
}

// A point of input 0 at `pct`, read `errorMa` off, from `samples` samples of spread `stdDev`.
CapturedPoint PointAt(const LoopCheck& check, size_t index, double errorMa, double stdDev = 0, size_t samples = 1)
{
    CapturedPoint p;
    p.index = index;
    p.step = check.Steps()[index];
    p.reading = p.step.expected + errorMa;
    p.min = p.max = p.reading;
    p.samples = samples;
    p.stdDev = stdDev;
    p.hasStdDev = true;
    return p;
}

} // namespace

TEST(Uncertainty, TheCalibratorsAccuracyIsReadAsItsDataSheetGivesIt)
{
    const LoopSpan mA{4, 20, InputUnit::MilliAmpere}, volts{0, 10, InputUnit::Volt};
    struct Case {
        const char* text;
        InputUnit unit;
        double at;       // the calibrator's value
        double expanded; // U at it, the span's unit
    };
    for (const Case& c : {Case{"0.01%rdg+0.002mA", InputUnit::MilliAmpere, 12, 0.0032},
                          Case{"0.015%FS", InputUnit::MilliAmpere, 4, 0.003},
                          Case{"2uA", InputUnit::MilliAmpere, 20, 0.002},
                          Case{"0.02%rdg+0.01%FS+1uA", InputUnit::MilliAmpere, 10, 0.002 + 0.002 + 0.001},
                          Case{"0.01%rdg+0.5mV", InputUnit::Volt, 5, 0.0005 + 0.0005}}) {
        const EquipmentAccuracy a = Accuracy(c.text, c.unit);
        EXPECT_NEAR(a.At(c.at, c.unit == InputUnit::Volt ? volts : mA), c.expanded, 1e-12) << c.text;
    }
    for (const auto& [text, says] : {std::pair{"0.01%rdg+", "'' is no figure"}, std::pair{"abc", "is no figure"},
                                     std::pair{"0.01%", "no such kind"}, std::pair{"0.002V", "the loop's signal is in mA"},
                                     std::pair{"-0.01%rdg", "is no figure"}}) {
        EquipmentAccuracy a;
        std::string error;
        EXPECT_FALSE(ParseEquipmentAccuracy(text, InputUnit::MilliAmpere, a, error)) << text;
        EXPECT_NE(error.find(says), std::string::npos) << text << ": " << error;
    }
}

TEST(Uncertainty, ThePointsBudgetIsTheHandComputation)
{
    // KVT-6150-I20 in 4~20mA, the point at 50 % (12 mA), a calibrator of 0.01 % rdg + 2 uA:
    //   calibrator  U = 0.0012 + 0.002 = 0.0032 mA, u = 0.0016 mA;
    //   resolution  one count 16 / 20000 = 0.0008 mA, u = 0.0008 / (2 sqrt 3) = 0.000230940 mA;
    //   type A      s = 0.001 mA over n = 4 samples, u = 0.001 / 2 = 0.0005 mA;
    //   combined    sqrt(0.0016^2 + 0.000230940^2 + 0.0005^2) = 0.001692139 mA;
    //   expanded    U = 2 x that = 0.003384278 mA = 0.021151737 % of the 16 mA span;
    //   TUR         0.25 % / 0.021151737 % = 11.8193.
    LoopCheckSettings s;
    s.mode = Mode::FourToTwenty;
    s.inputs = {0};
    s.pointsPct = {50};
    s.wireBreak = false;
    s.accuracy = Accuracy("0.01%rdg+0.002mA");
    LoopCheck check(s);
    ASSERT_TRUE(check.Resume({PointAt(check, 0, 0.001, 0.001, 4)}));
    const CapturedPoint& p = check.Captured()[0];
    ASSERT_TRUE(p.hasUncertainty);
    EXPECT_NEAR(p.uncertainty.equipment, 0.0016, 1e-12);
    EXPECT_NEAR(p.uncertainty.resolution, 0.000230940, 1e-9);
    EXPECT_NEAR(p.uncertainty.typeA, 0.0005, 1e-12);
    EXPECT_NEAR(p.uncertainty.expanded, 0.003384278, 1e-9);
    EXPECT_NEAR(p.uncertainty.expandedPct, 0.021151737, 1e-8);
    EXPECT_NEAR(p.uncertainty.tur, 11.8193, 1e-4);
    // A record of an earlier schema has only min and max: their spread as a rectangular one.
    CapturedPoint old = PointAt(check, 0, 0.001, 0, 4);
    old.hasStdDev = false;
    old.min = old.reading - 0.002;
    old.max = old.reading + 0.002;
    LoopCheck again(s);
    ASSERT_TRUE(again.Resume({old}));
    EXPECT_NEAR(again.Captured()[0].uncertainty.typeA, 0.004 / (2 * std::sqrt(3.0)) / 2, 1e-12);
    // Without the calibrator's accuracy there is no budget.
    s.accuracy = {};
    LoopCheck none(s);
    ASSERT_TRUE(none.Resume({PointAt(none, 0, 0.001, 0.001, 4)}));
    EXPECT_FALSE(none.Captured()[0].hasUncertainty);
}

// Around each limit on each side: T - U, T and T + U, just inside and just outside, under both
// rules. 0~20mA: T = 1 % (0.2 mA), a calibrator of 0.1 mA gives U = 0.1000017 mA (0.50001 %).
TEST(Uncertainty, EachRuleJudgesThePointsAroundEachLimit)
{
    struct Case {
        double errorMa;
        PointResult simple, guarded;
    };
    const PointResult pass = PointResult::Pass, fail = PointResult::Fail, undecided = PointResult::Undecidable;
    const Case cases[] = {
        {0.000, pass, pass},       {0.096, pass, pass},      {0.104, pass, undecided}, // T - U
        {0.196, pass, undecided},  {0.204, fail, undecided},                         // T
        {0.296, fail, undecided},  {0.304, fail, fail},                              // T + U
    };
    for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::GuardBand})
        for (const Case& c : cases)
            for (const double side : {1.0, -1.0}) {
                LoopCheckSettings s;
                s.inputs = {0};
                s.pointsPct = {50};
                s.tolerancePct = 1;
                s.accuracy = Accuracy("0.1mA");
                s.rule = rule;
                LoopCheck check(s);
                ASSERT_TRUE(check.Resume({PointAt(check, 0, side * c.errorMa)}));
                const CapturedPoint& p = check.Captured()[0];
                EXPECT_NEAR(p.uncertainty.expandedPct, 0.500008, 1e-6);
                EXPECT_EQ(p.result, rule == DecisionRule::Simple ? c.simple : c.guarded)
                    << DecisionRuleName(rule) << " " << side * c.errorMa << " mA";
                const Verdict verdict = LoopCheckVerdict(check);
                const PointResult r = p.result;
                EXPECT_EQ(verdict, r == pass ? Verdict::Pass : r == fail ? Verdict::Fail : Verdict::NotDecidable);
            }
}

TEST(Uncertainty, TheSecondBandIsGuardedTheSameWay)
{
    // T = 1 %, A = 3 % (0.6 mA), U = 0.1 mA: adjust between T + U and A - U, not decidable
    // within U of A, fail beyond A + U.
    for (const auto& [errorMa, result] : {std::pair{0.35, PointResult::Adjust}, std::pair{0.55, PointResult::Undecidable},
                                          std::pair{0.65, PointResult::Undecidable}, std::pair{0.71, PointResult::Fail}}) {
        LoopCheckSettings s;
        s.inputs = {0};
        s.pointsPct = {50};
        s.tolerancePct = 1;
        s.adjustPct = 3;
        s.accuracy = Accuracy("0.1mA");
        s.rule = DecisionRule::GuardBand;
        LoopCheck check(s);
        ASSERT_TRUE(check.Resume({PointAt(check, 0, errorMa)}));
        EXPECT_EQ(check.Captured()[0].result, result) << errorMa;
    }
}

TEST(Uncertainty, HysteresisIsTheLargestDifferenceUpAndDownAndItsLimitFailsTheInput)
{
    // 0, 50, 100 up, then 100, 50, 0 down; on the way down 50 % reads 0.03 mA higher (0.15 %).
    LoopCheckSettings s;
    s.inputs = {0};
    s.pointsPct = {0, 50, 100};
    s.down = true;
    LoopCheck check(s);
    std::vector<CapturedPoint> points;
    const double offsets[] = {0, 0.002, 0, 0.001, 0.032, 0.004};
    for (size_t i = 0; i < check.Steps().size(); ++i) points.push_back(PointAt(check, i, offsets[i]));
    ASSERT_TRUE(check.Resume(points));
    double pct = 0;
    ASSERT_TRUE(check.HysteresisPct(0, pct));
    EXPECT_NEAR(pct, 0.15, 1e-9);
    EXPECT_EQ(LoopCheckVerdict(check), Verdict::Pass) << "no limit given";
    s.hysteresisLimitPct = 0.1;
    LoopCheck limited(s);
    ASSERT_TRUE(limited.Resume(points));
    EXPECT_TRUE(limited.HysteresisFails(0));
    EXPECT_EQ(LoopCheckVerdict(limited), Verdict::Fail);
    s.hysteresisLimitPct = 0.2;
    LoopCheck wider(s);
    ASSERT_TRUE(wider.Resume(points));
    EXPECT_EQ(LoopCheckVerdict(wider), Verdict::Pass);
    // Up only: no hysteresis to tell.
    s.down = false;
    s.hysteresisLimitPct = 0;
    LoopCheck up(s);
    ASSERT_TRUE(up.Resume({PointAt(up, 0, 0), PointAt(up, 1, 0)}));
    EXPECT_FALSE(up.HysteresisPct(0, pct));
}

TEST(Uncertainty, AMisScaledControlSystemFailsItsLoopAndAMissingReadingLeavesItUnproven)
{
    // 0..250 m3/h over the span; the module reads right, the control system shows 0..200.
    LoopCheckSettings s;
    s.inputs = {0};
    s.pointsPct = {0, 50, 100};
    s.controlSystem = true;
    struct Case {
        std::vector<double> shows; // at 0, 50, 100 %
        Verdict verdict;
    };
    for (const Case& c : {Case{{0, 125, 250}, Verdict::Pass}, Case{{0, 100, 200}, Verdict::Fail},
                          Case{{0, 125.5, 250}, Verdict::Pass}, Case{{0, 126, 250}, Verdict::Fail},
                          Case{{0, 125}, Verdict::Incomplete}}) {
        LoopCheck live(s);
        std::vector<CapturedPoint> taken;
        for (size_t i = 0; i < live.Steps().size(); ++i) {
            CapturedPoint p = PointAt(live, i, 0);
            if (i < c.shows.size()) {
                p.hasControlSystem = true;
                const double expected = 250 * p.step.pct / 100;
                p.controlSystemReading = c.shows[i];
                p.controlSystemErrorPct = (c.shows[i] - expected) / 250 * 100;
            }
            taken.push_back(p);
        }
        ASSERT_TRUE(live.Resume(taken));
        EXPECT_EQ(LoopCheckVerdict(live), c.verdict) << c.shows.size() << " readings, at 50 %: " << c.shows[1];
    }
    // What the check works out itself from a value shown and the process range.
    LoopCheck one(s);
    ASSERT_TRUE(one.Resume({PointAt(one, 0, 0)}));
    EXPECT_TRUE(one.AwaitsControlSystem());
    ASSERT_TRUE(one.ControlSystemShows(0.2, 0, 250));
    EXPECT_NEAR(one.Captured()[0].controlSystemErrorPct, 0.08, 1e-9);
    EXPECT_EQ(one.Captured()[0].controlSystemResult, PointResult::Pass);
    EXPECT_FALSE(one.AwaitsControlSystem());
}
