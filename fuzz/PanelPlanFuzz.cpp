// The panel plan's reader on any text: never reads out of bounds, and whatever it accepts can be
// commissioned safely: each tag names a file in the record folder and nothing else, each ID and
// baud rate is the module's, and no two modules share an ID at one line setting.

#include "ModuleSelections.h"
#include "PanelPlan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<PlannedModule> plan;
    PlanError error;
    if (!ParsePanelPlan(text, plan, error)) {
        if (error.message.empty() || !plan.empty()) std::abort();
        return 0;
    }
    std::set<std::tuple<int, uint32_t, char>> addresses;
    for (const PlannedModule& m : plan) {
        if (m.tag.empty() || m.tag[0] == '.' || m.tag.find_first_of("/\\") != std::string::npos) std::abort();
        for (const char c : m.tag)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();
        if (m.id < 1 || m.id > 247 || ModuleBaudIndex(m.baud) < 0) std::abort();
        if (!addresses.insert({m.id, m.baud, m.parity}).second) std::abort();
        for (const auto& [input, loop] : m.loops)
            if (input < 0 || input > 3 || loop.empty()) std::abort();
    }
    return 0;
}
