/*
 * Answers questions about models and modes from one constant table of specs. Labels, current spans
 * and signal bands first pass the mode through ModeOf, which turns it into None on a model without
 * one. Nothing here keeps state.
 */
#include "ModuleCatalogue.h"

namespace {

constexpr ModelSpec kSpecs[] = {
    {Model::I20, "KVT-6150-I20", "I20", 4, true, InputUnit::MilliAmpere},
    {Model::V10, "KVT-6150-V10", "V10", 3, false, InputUnit::Volt},
};

} // namespace

const ModelSpec& SpecOf(Model model)
{
    for (const ModelSpec& spec : kSpecs)
        if (spec.model == model) return spec;
    // A value outside the table falls back to the first row, so the returned reference is valid
    // for any input.
    return kSpecs[0];
}

bool ParseModelName(const std::string& text, Model& model)
{
    for (const ModelSpec& spec : kSpecs) {
        if (text == spec.name || text == spec.shortName) {
            model = spec.model;
            return true;
        }
    }
    return false;
}

int ModelIndex(Model model)
{
    // This pairing and the one in ModelAt are written out by hand, not taken from the table, so a
    // new model needs both changed.
    return model == Model::V10 ? 1 : 0;
}

Model ModelAt(int index)
{
    return index == 0 ? Model::I20 : Model::V10;
}

const char* ModeText(Mode mode, ModeSpelling spelling)
{
    const bool dialog = spelling == ModeSpelling::Dialog;
    switch (mode) {
    case Mode::ZeroToTwenty: return dialog ? "0~20mA" : "0-20mA";
    case Mode::FourToTwenty: return dialog ? "4~20mA" : "4-20mA";
    case Mode::None: break;
    }
    return nullptr;
}

std::string ModeLabel(Model model, Mode mode, ModeSpelling spelling)
{
    const char* text = ModeText(ModeOf(model, mode), spelling);
    return text ? text : "";
}

bool ParseModeText(const std::string& text, Mode& mode)
{
    for (Mode m : kModes) {
        // kModes leaves out None, for which ModeText returns nullptr; comparing a string with that
        // would be undefined.
        if (text == ModeText(m, ModeSpelling::Dialog) || text == ModeText(m, ModeSpelling::Velmor)) {
            mode = m;
            return true;
        }
    }
    return false;
}

Mode ModeAt(int value)
{
    return value == 0 ? Mode::ZeroToTwenty : value == 1 ? Mode::FourToTwenty : Mode::None;
}

int ModeRegister(Mode mode)
{
    return static_cast<int>(mode);
}

Mode ModeOf(Model model, Mode mode)
{
    return SpecOf(model).hasMode ? mode : Mode::None;
}

SignalLimits SpanLimits(Model model, Mode mode)
{
    // The unit decides before the mode, so a volt model has one span whatever mode is passed.
    if (SpecOf(model).unit == InputUnit::Volt) return {0, 10};
    if (ModeOf(model, mode) == Mode::FourToTwenty) return {4, 20};
    return {0, 20};
}

bool HasSignalBands(Model model, Mode mode)
{
    return ModeOf(model, mode) == Mode::FourToTwenty;
}
