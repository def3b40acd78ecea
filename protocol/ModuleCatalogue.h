#pragma once
// What the system knows of the modules it talks to, in one table: each model's names, its
// parameter registers, whether it has a conversion mode, the span and unit of each mode, and the
// spellings every surface uses. A new model is a row of this table (and its simulation).
//
// The dialog's lists keep their selection indexes (ModuleSelections): ModelAt and ModeAt turn
// them into these values at that edge.

#include <optional>
#include <string>

enum class Model { I20, V10 };
// The conversion mode, by the value of the mode register; None on a model without one.
enum class Mode { None = -1, ZeroToTwenty = 0, FourToTwenty = 1 };
enum class InputUnit { MilliAmpere, Volt };

// How a mode is written: the dialog's list, its session log and the records say "4~20mA";
// velmor's options and texts, the panel plan and the published samples say "4-20mA".
enum class ModeSpelling { Dialog, Velmor };

struct ModelSpec {
    Model model;
    const char* name;       // "KVT-6150-I20": the dialog's list, every log and record
    const char* shortName;  // "I20": the simulator's options, a plan may use it
    int parameterRegisters; // from 0x00A0: ID, baud index, parity index (and the mode)
    bool hasMode;
    InputUnit unit;
};

constexpr Model kModels[] = {Model::I20, Model::V10};
constexpr Mode kModes[] = {Mode::ZeroToTwenty, Mode::FourToTwenty};

const ModelSpec& SpecOf(Model model);
inline const char* ModelName(Model model) { return SpecOf(model).name; }
// "KVT-6150-I20" or "I20" (and the same for every model).
bool ParseModelName(const std::string& text, Model& model);

// The dialog's model list index (0 KVT-6150-I20, 1 KVT-6150-V10) and back. The request and reply
// rules take any index but 0 (nothing selected, too) for the KVT-6150-V10.
int ModelIndex(Model model);
Model ModelAt(int index);

// nullptr for Mode::None.
const char* ModeText(Mode mode, ModeSpelling spelling);
// The mode as a column or field says it: "" on a model without a mode, or a mode not known.
std::string ModeLabel(Model model, Mode mode, ModeSpelling spelling);
// Either spelling; false for anything else.
bool ParseModeText(const std::string& text, Mode& mode);
// The mode register's value (0, 1) and the dialog's mode list index, which are the same; any
// other value is Mode::None.
Mode ModeAt(int value);
int ModeRegister(Mode mode); // -1 for Mode::None
// The mode a model's reading is converted by: Mode::None on a model without one.
Mode ModeOf(Model model, Mode mode);

// The span of a model's inputs in a mode: 0~20mA 0..20 mA, 4~20mA 4..20 mA, KVT-6150-V10 0..10 V.
struct SignalLimits {
    double low = 0, high = 20;
};
SignalLimits SpanLimits(Model model, Mode mode);
// Whether a reading is placed in the NE 43 signal bands (SignalBands.h): the 4~20mA mode has a
// live zero to tell a fault from a low value; the other spans do not.
bool HasSignalBands(Model model, Mode mode);
