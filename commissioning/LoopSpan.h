#pragma once
// The span a loop check proves an input over, in its unit: 0~20mA 0..20 mA, 4~20mA 4..20 mA,
// KVT-6150-V10 0..10 V.

#include "ModuleCatalogue.h"

struct LoopSpan {
    double low = 0, high = 20;
    InputUnit unit = InputUnit::MilliAmpere;
    double Width() const { return high - low; }
    // The value at `pct` % of the span, and a reading's error from `expected` in % of the span.
    double At(double pct) const { return low + pct / 100 * Width(); }
    double ErrorPct(double reading, double expected) const { return (reading - expected) / Width() * 100; }
};

// The span of a model in a mode, with its unit.
LoopSpan SpanOf(Model model, Mode mode);
