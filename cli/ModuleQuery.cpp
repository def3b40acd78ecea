#include "ModuleQuery.h"

#include "ModuleParameters.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <cstdio>
#include <cstdlib>
#include <string>

Result QueryParameters(ModuleLink& link, uint8_t id, ModuleInfo& info)
{
    uint16_t regs[4] = {};
    Result r = link.Read(id, REG_ID, 4, regs);
    info.model = Model::I20;
    if (r.kind == Result::Exception && r.exception == 2) {
        r = link.Read(id, REG_ID, 3, regs);
        info.model = Model::V10;
    }
    if (!r.ok()) return r;
    ModuleParameters parameters;
    if (!ParametersFromRegisters(regs, info.model == Model::I20 ? 4 : 3, parameters)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the registers hold values outside the module's tables (ID %u, baud index %u, parity index %u%s): "
                      "no KVT-6150 module, or a damaged one",
                      regs[0], regs[1], regs[2], info.model == Model::I20 ? (", mode " + std::to_string(regs[3])).c_str() : "");
        r.kind = Result::Failed;
        r.detail = text;
        return r;
    }
    info.id = static_cast<uint8_t>(parameters.id);
    info.line.baud = MODULE_BAUD_RATES[parameters.baudIndex];
    info.line.parity = MODULE_PARITY_LETTERS[parameters.parityIndex];
    info.mode = parameters.mode;
    return r;
}

Result QueryInputs(ModuleLink& link, uint8_t id, std::array<uint16_t, 4>& raw)
{
    return link.Read(id, REG_INPUTS, 4, raw.data());
}

const char* ModelName(Model model)
{
    return model == Model::I20 ? "KVT-6150-I20" : "KVT-6150-V10";
}

const char* ParityName(char parity)
{
    const int index = ModuleParityIndex(parity);
    return index < 0 ? "unknown" : MODULE_PARITY_NAMES[index];
}

const char* ModeName(int mode)
{
    return mode == 0 ? "0-20mA" : mode == 1 ? "4-20mA" : nullptr;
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
