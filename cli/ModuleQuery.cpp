#include "ModuleQuery.h"

#include "ModuleParameters.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <cstdio>
#include <cstdlib>
#include <string>

Result QueryParameters(ModuleLink& link, uint8_t id, ModuleInfo& info)
{
    // A KVT-6150-V10 refuses a read of the I20's four parameter registers with exception 02 and
    // is asked again for its own three.
    uint16_t regs[4] = {};
    info.model = Model::I20;
    Result r = link.Read(id, REG_ID, SpecOf(info.model).parameterRegisters, regs);
    if (r.kind == Result::Exception && r.exception == 2) {
        info.model = Model::V10;
        r = link.Read(id, REG_ID, SpecOf(info.model).parameterRegisters, regs);
    }
    if (!r.ok()) return r;
    if (!ModuleInfoFromRegisters(regs, SpecOf(info.model).parameterRegisters, info, r)) return r;
    // What answers at an address and names another in its ID register is no module to publish
    // under either: every sink keys its readings by the address polled.
    if (info.id != id) {
        r.kind = Result::Failed;
        r.detail = "answers at " + std::to_string(id) + " but says it is " + std::to_string(info.id);
        info.id = id;
    }
    return r;
}

Result QueryInputs(ModuleLink& link, uint8_t id, std::array<uint16_t, 4>& raw)
{
    return link.Read(id, REG_INPUTS, 4, raw.data());
}

bool ParseParity(const std::string& text, char& parity)
{
    for (int i = 0; i < 3; ++i)
        if (text == MODULE_PARITY_NAMES[i]) {
            parity = MODULE_PARITY_LETTERS[i];
            return true;
        }
    return false;
}

bool ParseModuleBaud(const std::string& text, uint32_t& baud)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end || value > UINT32_MAX || ModuleBaudIndex(static_cast<uint32_t>(value)) < 0) return false;
    baud = static_cast<uint32_t>(value);
    return true;
}
