#pragma once
// What velmor asks of a module, on the register map and tables of the dialog: its parameters
// (ID, baud rate, parity, conversion mode, and so its model) and its four inputs.

#include "ModuleCatalogue.h"
#include "ModuleLink.h"

#include <array>
#include <cstdint>
#include <string>

struct ModuleInfo {
    uint8_t id = 0;
    LineSetting line;     // the baud rate and parity the module's registers name
    Model model = Model::I20;
    Mode mode = Mode::None; // none on a model without a mode register
};

// Four parameter registers; a KVT-6150-V10 refuses four with exception 02 (it has three) and
// is read again with three. Registers that hold values outside the module's tables (ID 0,
// baud index 9, ...) fail as Result::Failed, naming them: that is no KVT-6150 module, or a
// damaged one, and nothing it says can be used.
Result QueryParameters(ModuleLink& link, uint8_t id, ModuleInfo& info);
// The four raw input registers AI0..AI3.
Result QueryInputs(ModuleLink& link, uint8_t id, std::array<uint16_t, 4>& raw);

const char* ParityName(char parity);            // none, odd, even
const char* ModeName(Mode mode);                // velmor's spelling: 0-20mA, 4-20mA, or nullptr
bool ParseParity(const std::string& text, char& parity);
bool ParseModuleBaud(const std::string& text, uint32_t& baud);
