/*
 * Works out the uncertainty budget of one loop check point. ParseEquipmentAccuracy() turns the
 * calibrator's stated accuracy into terms, At() evaluates them at a reading, and UncertaintyOf()
 * joins the result with the module's resolution and the scatter of the samples. Amounts are kept
 * in the span's unit from parsing on, so the sums need no conversion.
 */
#include "Uncertainty.h"

#include "InputUnits.h"

#include <cmath>
#include <cstdlib>

double EquipmentAccuracy::At(double reading, const LoopSpan& span) const
{
    // Terms add up linearly: 0.01%rdg+0.002mA at 12 mA gives 0.0012 + 0.002 = 0.0032 mA.
    double expanded = 0;
    for (const Term& t : terms)
        switch (t.kind) {
        case Term::OfReading: expanded += std::fabs(reading) * t.value / 100; break;
        case Term::OfFullScale: expanded += span.high * t.value / 100; break;
        case Term::Amount: expanded += t.value; break;
        }
    return expanded;
}

bool ParseEquipmentAccuracy(const std::string& text, InputUnit unit, EquipmentAccuracy& accuracy, std::string& error)
{
    EquipmentAccuracy parsed;
    parsed.text = text;
    size_t at = 0;
    // Running up to and including the end makes an empty text or a trailing '+' yield an empty
    // term, which is refused.
    while (at <= text.size()) {
        const size_t plus = text.find('+', at);
        const std::string term = text.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        char* end = nullptr;
        const double value = std::strtod(term.c_str(), &end);
        // Whatever follows the number is the kind, compared exactly: a space before it is refused.
        const std::string kind = end ? std::string(end) : "";
        if (term.empty() || end == term.c_str() || !std::isfinite(value) || value < 0) {
            error = "'" + term + "' is no figure (for example 0.01%rdg+0.002mA, or 0.015%FS)";
            return false;
        }
        EquipmentAccuracy::Term t;
        const bool volts = unit == InputUnit::Volt;
        if (kind == "%rdg" || kind == "%RDG" || kind == "%reading") {
            t = {EquipmentAccuracy::Term::OfReading, value};
        } else if (kind == "%FS" || kind == "%fs") {
            t = {EquipmentAccuracy::Term::OfFullScale, value};
        } else if (kind == (volts ? "V" : "mA")) {
            t = {EquipmentAccuracy::Term::Amount, value};
        } else if (kind == (volts ? "mV" : "uA") || (!volts && kind == "\xC2\xB5" "A")) {
            // Thousandths are brought to the span's unit: 2uA is kept as 0.002.
            t = {EquipmentAccuracy::Term::Amount, value / 1000};
        } else if (kind == "mA" || kind == "uA" || kind == "V" || kind == "mV") {
            error = "'" + term + "': the loop's signal is in " + (volts ? "V" : "mA");
            return false;
        } else {
            error = "'" + term + "': no such kind (%rdg, %FS, or an amount in " + (volts ? "V or mV)" : "mA or uA)");
            return false;
        }
        parsed.terms.push_back(t);
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    // Assigned only once every term has parsed, so a refusal leaves the caller's accuracy as it
    // was.
    accuracy = parsed;
    return true;
}

double ResolutionOf(Model model, Mode mode)
{
    // The register's conversion is linear: its step over 20000 counts, over 20000.
    return (ToEngineering(model, mode, 20000).value - ToEngineering(model, mode, 0).value) / 20000;
}

PointUncertainty UncertaintyOf(const EquipmentAccuracy& accuracy, double expected, const SampleSpread& spread,
                               Model model, Mode mode, const LoopSpan& span, double tolerancePct)
{
    PointUncertainty u;
    u.equipment = accuracy.At(expected, span) / 2;
    u.resolution = ResolutionOf(model, mode) / (2 * std::sqrt(3.0));
    const double s = spread.hasStdDev ? spread.stdDev : (spread.max - spread.min) / (2 * std::sqrt(3.0));
    // A single sample shows no scatter and adds nothing. Four samples from 11.998 to 12.002 mA
    // without a standard deviation give s = 0.00115 and typeA = 0.00058.
    u.typeA = spread.samples > 1 ? s / std::sqrt(static_cast<double>(spread.samples)) : 0;
    u.expanded = 2 * std::sqrt(u.equipment * u.equipment + u.resolution * u.resolution + u.typeA * u.typeA);
    u.expandedPct = u.expanded / span.Width() * 100;
    // 0.1 % tolerance over 0.02 % gives 5; 0 stands for no ratio when the uncertainty is zero.
    u.tur = u.expandedPct > 0 ? tolerancePct / u.expandedPct : 0;
    return u;
}
