/*
 * Reads a module's parameters and inputs over a ModuleLink, and accepts parity and baud texts only
 * if the module's tables have them.
 */
#include "ModuleQuery.h"

#include "ModuleParameters.h"
#include "ParameterProbe.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

Result QueryParameters(ModuleLink& link, uint8_t id, ModuleInfo& info)
{
    ParameterProbe probe(id);
    std::vector<uint8_t> reply;
    // Each result, failures too, goes back to the probe, which picks the next request or ends the
    // loop.
    for (uint8_t request[6]; probe.Request(request);) {
        const Result r = link.Ask(request, reply);
        probe.Answered(r, reply.data(), reply.size());
    }
    info = probe.Info();
    return probe.Outcome();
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
    // Checked before the cast: with a 64-bit long, 4294976896 would be cut to 9600. Empty text
    // also leaves end on a terminator, hence its own test.
    if (text.empty() || *end || value > UINT32_MAX || ModuleBaudIndex(static_cast<uint32_t>(value)) < 0) return false;
    baud = static_cast<uint32_t>(value);
    return true;
}
