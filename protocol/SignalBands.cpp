/*
 * Places a 4~20mA reading in a signal band and names the band; MarkOf sends a reading there only
 * when its model and mode have bands.
 */
#include "SignalBands.h"

#include <cmath>

const char* RangeMarkName(RangeMark mark)
{
    switch (mark) {
    case RangeMark::UnderRange: return "under range";
    case RangeMark::OverRange: return "over range";
    case RangeMark::FailureLow: return "failure low";
    case RangeMark::FailureHigh: return "failure high";
    case RangeMark::InRange: break;
    }
    return "ok";
}

RangeMark FourToTwentyBand(double milliAmpere)
{
    // Whole microamperes: 3.6 mA is -500 counts exactly, but not exactly 3.6 as a double.
    const double ma = std::round(milliAmpere * 1000.0) / 1000.0;
    // Each failure limit is tested before the range limit next to it, or 3.5 mA would come out as
    // under range and 22 mA as over range.
    if (ma <= kFailureLowAtMostMa) return RangeMark::FailureLow;
    if (ma < kMeasureLowMa) return RangeMark::UnderRange;
    if (ma >= kFailureHighAtLeastMa) return RangeMark::FailureHigh;
    if (ma > kMeasureHighMa) return RangeMark::OverRange;
    return RangeMark::InRange;
}

RangeMark MarkOf(Model model, Mode mode, double value)
{
    return HasSignalBands(model, mode) ? FourToTwentyBand(value) : RangeMark::InRange;
}
