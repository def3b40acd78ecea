/*
 * Checks how a raw register value becomes a current or voltage with its unit and range mark, and
 * how such a value is written as text. One table takes model, mode and raw value through the whole
 * conversion; a second looks at the mark alone, on both sides of each limit in the 4~20mA mode.
 * The cases share no state, so a row can be added or moved freely.
 */
#include "InputUnits.h"

#include <gtest/gtest.h>

namespace {

// `raw` is the register as read, unsigned, so a count below zero is entered as 65536 minus its
// size: -250 is 65286.
struct UnitCase {
    Model model;
    Mode mode;
    uint16_t raw;
    double value;
    InputUnit unit;
    RangeMark mark;
};

class EngineeringValues : public ::testing::TestWithParam<UnitCase> {};

TEST_P(EngineeringValues, FollowTheModelAndMode)
{
    const UnitCase& c = GetParam();
    const EngineeringValue v = ToEngineering(c.model, c.mode, c.raw);
    EXPECT_NEAR(v.value, c.value, 1e-9) << c.raw;
    EXPECT_EQ(v.unit, c.unit);
    EXPECT_EQ(v.mark, c.mark) << c.raw;
}

using U = InputUnit;
using M = RangeMark;
// For 4~20mA, 20626 gives 4 + 20626 x 0.0008 = 20.5008 mA, one count past the last in-range value.
// The V10 row with 2500 would read 6 if the mode's scaling were applied to it.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineeringValues,
    ::testing::Values(
        // KVT-6150-I20, 0~20mA: raw / 1000 mA, no marks
        UnitCase{Model::I20, Mode::ZeroToTwenty, 0, 0.0, U::MilliAmpere, M::InRange}, UnitCase{Model::I20, Mode::ZeroToTwenty, 4000, 4.0, U::MilliAmpere, M::InRange},
        UnitCase{Model::I20, Mode::ZeroToTwenty, 21000, 21.0, U::MilliAmpere, M::InRange},
        // KVT-6150-I20, 4~20mA: 0..20000 is 4..20 mA, marked by the NE 43 bands
        UnitCase{Model::I20, Mode::FourToTwenty, 0, 4.0, U::MilliAmpere, M::InRange}, UnitCase{Model::I20, Mode::FourToTwenty, 10000, 12.0, U::MilliAmpere, M::InRange},
        UnitCase{Model::I20, Mode::FourToTwenty, 20000, 20.0, U::MilliAmpere, M::InRange},
        UnitCase{Model::I20, Mode::FourToTwenty, 20625, 20.5, U::MilliAmpere, M::InRange},
        UnitCase{Model::I20, Mode::FourToTwenty, 20626, 20.5008, U::MilliAmpere, M::OverRange},
        UnitCase{Model::I20, Mode::FourToTwenty, 65286, 3.8, U::MilliAmpere, M::InRange}, // -250
        UnitCase{Model::I20, Mode::FourToTwenty, 65285, 3.7992, U::MilliAmpere, M::UnderRange},
        UnitCase{Model::I20, Mode::FourToTwenty, 60536, 0.0, U::MilliAmpere, M::FailureLow}, // -5000: no current at all
        // KVT-6150-V10: raw / 1000 V whatever the mode says
        UnitCase{Model::V10, Mode::ZeroToTwenty, 10000, 10.0, U::Volt, M::InRange}, UnitCase{Model::V10, Mode::FourToTwenty, 2500, 2.5, U::Volt, M::InRange}));

// Rounding comes before the zeros are cut: 4.0008 becomes 4.001, and -0.0001 must lose its sign as
// well as its decimals.
TEST(EngineeringText, ThreeDecimalsAtMostWithoutTrailingZeros)
{
    EXPECT_EQ(FormatEngineering(4.0), "4");
    EXPECT_EQ(FormatEngineering(12.5), "12.5");
    EXPECT_EQ(FormatEngineering(4.0008), "4.001");
    EXPECT_EQ(FormatEngineering(0.0001), "0");
    EXPECT_EQ(FormatEngineering(-0.0001), "0");
    EXPECT_EQ(FormatEngineering(65.535), "65.535");
    EXPECT_EQ(std::string(UnitName(InputUnit::Volt)), "V");
}

// The module's counts on each limit: 4 + counts x 16 / 20000 mA, the register signed.
struct CountCase {
    int16_t counts;
    RangeMark mark;
};

class FourToTwentyCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(FourToTwentyCounts, MarkTheRegisterAsTheReadingIsMarked)
{
    const CountCase& c = GetParam();
    // The cast wraps modulo 65536, so -500 goes in as 65036 and has to be read back as signed.
    EXPECT_EQ(ToEngineering(Model::I20, Mode::FourToTwenty, static_cast<uint16_t>(c.counts)).mark, c.mark) << c.counts;
}

// Both kinds of limit are inclusive: -250 (3.8 mA) and 20625 (20.5 mA) are still in range, while
// -500 (3.6 mA) and 21250 (21 mA) are already failures.
INSTANTIATE_TEST_SUITE_P(Table, FourToTwentyCounts,
                         ::testing::Values(CountCase{-5000, RangeMark::FailureLow}, CountCase{-500, RangeMark::FailureLow},
                                           CountCase{-499, RangeMark::UnderRange}, CountCase{-251, RangeMark::UnderRange},
                                           CountCase{-250, RangeMark::InRange}, CountCase{20625, RangeMark::InRange},
                                           CountCase{20626, RangeMark::OverRange}, CountCase{21249, RangeMark::OverRange},
                                           CountCase{21250, RangeMark::FailureHigh}, CountCase{32767, RangeMark::FailureHigh}));

} // namespace
