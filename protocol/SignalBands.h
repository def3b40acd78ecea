#pragma once
// The limits of the inputs' signals, defined once for every mark and check that uses them.
//
// The spans are the module catalogue's (ModuleCatalogue.h). In the 4~20mA mode a reading is placed in the bands of NAMUR NE 43, which 4-20 mA
// transmitters follow:
//   at most 3.6 mA           failure low  (a broken loop, a failed transmitter)
//   above 3.6, below 3.8 mA  under range  (a live signal below the span)
//   3.8 .. 20.5 mA           in range     (the measurement range)
//   above 20.5, below 21 mA  over range   (a live signal above the span)
//   21 mA and more           failure high (a failed transmitter driving its output high)
// The other modes mark nothing: their signal has no live zero to tell a fault from a low value.

#include "ModuleCatalogue.h"

enum class RangeMark { InRange, UnderRange, OverRange, FailureLow, FailureHigh };

// "ok", "under range", "over range", "failure low", "failure high"
const char* RangeMarkName(RangeMark mark);

// The NE 43 limits of the 4~20mA mode, in mA.
constexpr double kFailureLowAtMostMa = 3.6;
constexpr double kMeasureLowMa = 3.8;
constexpr double kMeasureHighMa = 20.5;
constexpr double kFailureHighAtLeastMa = 21.0;

// The band of a 4~20mA reading, judged on the reading to three decimals (as it is written), so
// that a value on a limit is placed the same wherever it is read back.
RangeMark FourToTwentyBand(double milliAmpere);
// The mark of a reading of a model and mode: InRange where the mode has no bands.
RangeMark MarkOf(Model model, Mode mode, double value);
