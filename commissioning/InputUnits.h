#pragma once
// The four inputs in engineering units, by model and conversion mode, as the module encodes
// them in its input registers:
//   KVT-6150-I20, mode 0 (0~20mA): raw / 1000 mA (0..20000 for 0..20 mA);
//   KVT-6150-I20, mode 1 (4~20mA): 4 + raw x 16 / 20000 mA (0..20000 for 4..20 mA). The
//     register is read as a signed 16-bit value here, so that a loop current below 4 mA
//     (a broken wire) reads below 4 mA instead of as a huge current;
//   KVT-6150-V10: raw / 1000 V (0..10000 for 0..10 V).
// The dialog's value boxes keep showing raw / 1000, as they always have; these are the values
// the companion tools report.

#include "SignalBands.h"

#include <cstdint>
#include <string>

struct EngineeringValue {
    double value = 0;
    InputUnit unit = InputUnit::MilliAmpere;
    RangeMark mark = RangeMark::InRange;
};

// `mode` is ignored for a model without one. The mark is the value's NE 43 band in the 4~20mA
// mode (SignalBands.h).
EngineeringValue ToEngineering(Model model, Mode mode, uint16_t raw);

const char* UnitName(InputUnit unit);   // "mA", "V"

// A value as the companion tools print it: at most three decimals, no trailing zeros, '.'
// whatever the locale ("4", "12.5", "3.992").
std::string FormatEngineering(double value);
// A reading as it is written: to three decimals (whole microamperes or millivolts).
double RoundedReading(double value);
