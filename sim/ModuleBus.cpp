#include "ModuleBus.h"

std::optional<ModuleBus::Answer> ModuleBus::Handle(const std::vector<uint8_t>& frame, double seconds,
                                                   uint32_t lineBaud)
{
    for (size_t i = 0; i < m_modules.size(); ++i) {
        SimulatedModule& module = m_modules[i];
        if (lineBaud != 0 && module.BaudRate() != lineBaud) continue;
        const uint32_t baud = module.BaudRate();
        const char parity = module.ParityLetter();
        if (auto reply = module.Answer(frame, seconds)) return Answer{std::move(*reply), i, baud, parity};
    }
    return std::nullopt;
}
