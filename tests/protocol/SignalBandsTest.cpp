/*
 * Checks how a current in milliamperes is sorted into range marks, with one parameterised test per
 * table row and values placed on and just beside each limit. Each row goes through
 * FourToTwentyBand and through MarkOf, which must agree for the I20 model in the 4 to 20 mode; two
 * other pairs of model and mode must give InRange for the same current. A separate test pins the
 * text of each mark.
 */
#include "SignalBands.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

struct BandCase {
    double milliAmpere;
    RangeMark mark;
};

class FourToTwentyBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(FourToTwentyBands, PlaceEachSideOfEachLimit)
{
    const BandCase& c = GetParam();
    EXPECT_EQ(FourToTwentyBand(c.milliAmpere), c.mark) << c.milliAmpere;
    EXPECT_EQ(MarkOf(Model::I20, Mode::FourToTwenty, c.milliAmpere), c.mark) << c.milliAmpere;
    // The other modes have no live zero: nothing is marked.
    EXPECT_EQ(MarkOf(Model::I20, Mode::ZeroToTwenty, c.milliAmpere), RangeMark::InRange);
    // The mode alone is not enough: a V10 stays unmarked in the very mode that marks an I20.
    EXPECT_EQ(MarkOf(Model::V10, Mode::FourToTwenty, c.milliAmpere), RangeMark::InRange);
}

using M = RangeMark;
// Where bands meet, 3.6 and 21.0 already count as failures, while 3.8 and 20.5 still count as in
// range.
INSTANTIATE_TEST_SUITE_P(
    Table, FourToTwentyBands,
    ::testing::Values(BandCase{0.0, M::FailureLow}, BandCase{3.5, M::FailureLow}, BandCase{3.6, M::FailureLow},
                      BandCase{3.6004, M::FailureLow}, // 3.600 to three decimals
                      BandCase{3.601, M::UnderRange}, BandCase{3.7, M::UnderRange}, BandCase{3.799, M::UnderRange},
                      BandCase{3.8, M::InRange}, BandCase{4.0 - 0.2, M::InRange}, BandCase{12.0, M::InRange},
                      BandCase{20.5, M::InRange}, BandCase{20.501, M::OverRange}, BandCase{20.999, M::OverRange},
                      BandCase{21.0, M::FailureHigh}, BandCase{22.5, M::FailureHigh}));

TEST(SignalBands, Names)
{
    EXPECT_EQ(std::string(RangeMarkName(M::InRange)), "ok");
    EXPECT_EQ(std::string(RangeMarkName(M::UnderRange)), "under range");
    EXPECT_EQ(std::string(RangeMarkName(M::OverRange)), "over range");
    EXPECT_EQ(std::string(RangeMarkName(M::FailureLow)), "failure low");
    EXPECT_EQ(std::string(RangeMarkName(M::FailureHigh)), "failure high");
}

} // namespace
