#include "InputUnits.h"

#include <charconv>
#include <cmath>

EngineeringValue ToEngineering(Model model, Mode mode, uint16_t raw)
{
    EngineeringValue v;
    v.unit = SpecOf(model).unit;
    if (ModeOf(model, mode) != Mode::FourToTwenty) {
        v.value = raw / 1000.0;
        return v;
    }
    const int16_t counts = static_cast<int16_t>(raw);
    v.value = 4.0 + counts * 16.0 / 20000.0;
    v.mark = FourToTwentyBand(v.value);
    return v;
}

const char* UnitName(InputUnit unit)
{
    return unit == InputUnit::Volt ? "V" : "mA";
}

double RoundedReading(double value)
{
    const double rounded = std::round(value * 1000.0) / 1000.0;
    return rounded == 0 ? 0 : rounded; // no "-0"
}

std::string FormatEngineering(double value)
{
    // Whole microamperes or millivolts at most: a raw count is 0.8 uA in 4~20mA mode, so
    // three decimals say all a reading can tell.
    const double rounded = RoundedReading(value);
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3);
    std::string s(text, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
