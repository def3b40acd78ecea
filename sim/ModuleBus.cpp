/*
 * Passes a request to the modules on a shared line and returns the first reply. Handle first lets
 * a waiting module join, then offers the frame to the modules at the line's speed, unless the
 * addressed one is set to stay silent. The counts in m_heard drive that silence and must stay
 * parallel to m_modules.
 */
#include "ModuleBus.h"

#include "Crc16.h"

void ModuleBus::PlugInNext()
{
    if (m_plugged >= m_waiting.size() || m_modules.empty()) return;
    const ModuleSettings& next = m_waiting[m_plugged].Settings();
    const ModuleSettings& last = m_modules.back().Settings();
    // The newest module still at the setting the next one comes with: the next waits.
    if (last.id == next.id && last.baudIndex == next.baudIndex && last.parityIndex == next.parityIndex) return;
    m_modules.push_back(std::move(m_waiting[m_plugged++]));
    m_heard.push_back(0);
}

std::optional<char> ModuleBus::AddresseeParity(const std::vector<uint8_t>& frame, uint32_t lineBaud) const
{
    if (frame.empty()) return std::nullopt;
    for (const SimulatedModule& module : m_modules)
        if (module.Settings().id == frame[0] && (lineBaud == 0 || module.BaudRate() == lineBaud))
            return module.ParityLetter();
    return std::nullopt;
}

std::optional<ModuleBus::Answer> ModuleBus::Handle(const std::vector<uint8_t>& frame, double seconds,
                                                   uint32_t lineBaud)
{
    PlugInNext();
    for (size_t i = 0; i < m_modules.size(); ++i) {
        SimulatedModule& module = m_modules[i];
        if (lineBaud != 0 && module.BaudRate() != lineBaud) continue;
        if (!frame.empty() && frame[0] == module.Settings().id && Crc16OfBlock(frame.data(), frame.size()) == 0) {
            const ModuleSettings& s = module.Settings();
            const long heard = ++m_heard[i];
            // With lateBy 2 and answers 3, requests 1 and 2 go unanswered, 3 to 5 pass and later
            // ones do not; a negative answers sets no limit.
            if (heard <= s.lateBy || (s.answers >= 0 && heard > s.lateBy + s.answers)) return std::nullopt;
            const long pausedFrom = s.lateBy + s.pauseAfter;
            if (s.pauseFor > 0 && heard > pausedFrom && heard <= pausedFrom + s.pauseFor) return std::nullopt;
        }
        // Taken before Answer runs, so that a request that changes the line setting is still
        // answered at the old one.
        const uint32_t baud = module.BaudRate();
        const char parity = module.ParityLetter();
        if (auto reply = module.Answer(frame, seconds)) return Answer{std::move(*reply), i, baud, parity};
    }
    return std::nullopt;
}
