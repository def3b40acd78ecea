#pragma once
// A module's parameter registers from 0x00A0 on, as every tool that asks for them reads them:
// ID, baud index, parity index and, on a KVT-6150-I20 only, the conversion mode (a
// KVT-6150-V10 has three such registers and refuses a read of four with exception 02).

#include "ModuleCatalogue.h"

#include <cstdint>

struct ModuleParameters {
    Model model = Model::I20;
    int id = 1;          // 1..254
    int baudIndex = 3;   // into MODULE_BAUD_RATES
    int parityIndex = 0; // into MODULE_PARITY_LETTERS
    Mode mode = Mode::None; // none on a model without a mode register
};

// Reads `count` registers (the catalogue's count tells the model: 4 an I20, 3 a V10). False when there is another count or a
// register holds a value outside the module's tables (ID 0, baud index 9, ...): that is no
// KVT-6150 module, or a damaged one, and nothing it says can be used.
bool ParametersFromRegisters(const uint16_t* regs, int count, ModuleParameters& out);
