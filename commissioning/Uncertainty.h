#pragma once
// How uncertain a loop check's reading is, as a calibration lab states it (GUM; ILAC P14): the
// expanded uncertainty U (k = 2) of a point combines, as standard uncertainties summed in
// quadrature,
//   - the calibrator's stated accuracy (an expanded figure, k = 2, as its data sheet gives it:
//     "0.01%rdg+0.002mA"): u = U_cal / 2;
//   - the module's resolution, one count, a rectangular distribution of that width:
//     u = count / (2 sqrt 3);
//   - the spread of the settled samples the reading is the mean of (type A): u = s / sqrt n,
//     s the samples' standard deviation.
// and the test uncertainty ratio TUR is the tolerance over U.

#include "LoopSpan.h"

#include <cstddef>

#include <string>
#include <vector>

// The calibrator's accuracy at a reading: terms added, each a share of the reading ("%rdg"),
// of full scale ("%FS": the span's upper end, 20 mA or 10 V) or an amount in the span's unit
// ("mA", "uA", "V", "mV").
struct EquipmentAccuracy {
    struct Term {
        enum Kind { OfReading, OfFullScale, Amount } kind = Amount;
        double value = 0; // % for the first two, the span's unit for an amount
    };
    std::vector<Term> terms;
    std::string text; // as given
    bool Given() const { return !terms.empty(); }
    // The expanded figure (k = 2) at `reading` on `span`, in the span's unit.
    double At(double reading, const LoopSpan& span) const;
};

// "0.01%rdg+0.002mA", "0.015%FS", "2uA": terms joined by '+', each a number and its kind; an
// amount in the other unit than the span's (mA against a V span) is refused. False with `error`.
bool ParseEquipmentAccuracy(const std::string& text, InputUnit unit, EquipmentAccuracy& accuracy, std::string& error);

// One count of the module's input register in the span's unit.
double ResolutionOf(Model model, Mode mode);

struct PointUncertainty {
    double equipment = 0, resolution = 0, typeA = 0; // standard uncertainties, the span's unit
    double expanded = 0;    // U, k = 2, the span's unit
    double expandedPct = 0; // U in % of the span
    double tur = 0;         // the tolerance over U
};
constexpr double kLowTur = 4; // below it a point's TUR is marked

// The samples a reading is the mean of.
struct SampleSpread {
    double min = 0, max = 0;
    double stdDev = 0;
    bool hasStdDev = false; // a record of an older schema has only min and max
    size_t samples = 0;
};

// A point's budget at the calibrator's value `expected`. Without the samples' standard deviation
// it is taken from their spread, as a rectangular one: (max - min) / (2 sqrt 3).
PointUncertainty UncertaintyOf(const EquipmentAccuracy& accuracy, double expected, const SampleSpread& spread,
                               Model model, Mode mode, const LoopSpan& span, double tolerancePct);
