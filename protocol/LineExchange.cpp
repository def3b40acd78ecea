/*
 * Puts the result of an exchange into words and turns a module's parameter registers into a
 * ModuleInfo. Registers are first parsed into ModuleParameters, then their table indexes are
 * replaced by the real baud rate and parity letter. Registers that cannot be used become a Failed
 * result, whose detail Describe passes on unchanged.
 */
#include "LineExchange.h"

#include "ModuleSelections.h"

#include <cstdio>

namespace {

const char* ExceptionName(int code)
{
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server failure";
    default: return "exception";
    }
}

} // namespace

std::string Describe(const Result& result)
{
    switch (result.kind) {
    case Result::Ok: return "ok";
    case Result::Timeout:
        // A gateway's refusal counts as a time-out but keeps its code, so the code is looked at
        // before the plain text is chosen.
        if (result.exception == 0x0A) return "no answer (the gateway: path unavailable)";
        if (result.exception == 0x0B) return "no answer (the gateway: target failed to respond)";
        return "no answer (time-out)";
    case Result::CheckBytes: return result.detail.empty() ? "reply with wrong check bytes" : result.detail;
    case Result::Mismatch: return "the echo differs from the request";
    case Result::Exception: {
        char text[64];
        std::snprintf(text, sizeof text, "exception %02d (%s)", result.exception, ExceptionName(result.exception));
        return text;
    }
    case Result::Gone: return "the device went away (" + result.detail + ")";
    case Result::Interrupted: return "interrupted";
    case Result::Failed: return result.detail;
    }
    return "?";
}

// The indexes go into the tables unchecked, so they must be in range, as they are once
// ParametersFromRegisters has returned true: baudIndex 4 and parityIndex 2 give 19200 and E.
ModuleInfo ModuleInfoOf(const ModuleParameters& parameters)
{
    ModuleInfo info;
    info.id = static_cast<uint8_t>(parameters.id);
    info.line.baud = MODULE_BAUD_RATES[parameters.baudIndex];
    info.line.parity = MODULE_PARITY_LETTERS[parameters.parityIndex];
    info.model = parameters.model;
    info.mode = parameters.mode;
    return info;
}

bool ModuleInfoFromRegisters(const uint16_t* regs, int count, ModuleInfo& info, Result& failure)
{
    ModuleParameters parameters;
    if (ParametersFromRegisters(regs, count, parameters)) {
        info = ModuleInfoOf(parameters);
        return true;
    }
    // regs[3] is read only when the count covers the mode register; the first three registers are
    // read for any count.
    const bool hasMode = count >= SpecOf(Model::I20).parameterRegisters;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the registers hold values outside the module's tables (ID %u, baud index %u, parity index %u%s): "
                  "no KVT-6150 module, or a damaged one",
                  regs[0], regs[1], regs[2], hasMode ? (", mode " + std::to_string(regs[3])).c_str() : "");
    failure.kind = Result::Failed;
    failure.detail = text;
    return false;
}
