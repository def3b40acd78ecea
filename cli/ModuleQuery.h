#pragma once
// What velmor asks of a module, on the register map and tables of the dialog: its parameters
// (ID, baud rate, parity, conversion mode, and so its model) and its four inputs.

#include "ModuleCatalogue.h"
#include "ModuleLink.h"
#include "ModuleTexts.h"

#include <array>
#include <cstdint>
#include <string>

// Four parameter registers; a KVT-6150-V10 refuses four with exception 02 (it has three) and
// is read again with three. Registers that hold values outside the module's tables (ID 0,
// baud index 9, ...) fail as Result::Failed, naming them: that is no KVT-6150 module, or a
// damaged one, and nothing it says can be used.
Result QueryParameters(ModuleLink& link, uint8_t id, ModuleInfo& info);
// The four raw input registers AI0..AI3.
Result QueryInputs(ModuleLink& link, uint8_t id, std::array<uint16_t, 4>& raw);

bool ParseParity(const std::string& text, char& parity);
bool ParseModuleBaud(const std::string& text, uint32_t& baud);
