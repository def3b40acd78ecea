#pragma once
// Several simulated modules on one line, as on a multi-drop RS-485 bus: every module hears a
// request, and only the one with the request's ID whose baud rate is the line's answers. A
// request sent at another speed is noise to a module and gets no reply.

#include "SimulatedModule.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ModuleBus {
public:
    void Add(SimulatedModule module)
    {
        m_modules.push_back(std::move(module));
        m_heard.push_back(0);
    }
    // A module plugged in later (a panel being commissioned): it joins the line, at its own
    // setting, once the module that joined last has been set away from that setting.
    void AddWaiting(SimulatedModule module) { m_waiting.push_back(std::move(module)); }
    size_t Waiting() const { return m_waiting.size() - m_plugged; }
    size_t Size() const { return m_modules.size(); }
    const SimulatedModule& Module(size_t index) const { return m_modules[index]; }

    struct Answer {
        std::vector<uint8_t> reply;
        size_t module;       // which module answered
        uint32_t baudBefore; // its line setting when the request came (the reply goes out so)
        char parityBefore;
    };
    // The parity of the module a request is addressed to (its ID at the line's speed), which
    // sets the silence it keeps before a frame; none when no module on the line has that ID.
    std::optional<char> AddresseeParity(const std::vector<uint8_t>& frame, uint32_t lineBaud) const;
    // `lineBaud`: the speed of the line now; 0 when it cannot be told (every module hears).
    std::optional<Answer> Handle(const std::vector<uint8_t>& frame, double seconds, uint32_t lineBaud);

private:
    void PlugInNext();

    std::vector<SimulatedModule> m_modules;
    std::vector<SimulatedModule> m_waiting;
    size_t m_plugged = 0;
    std::vector<long> m_heard; // requests addressed to each module, at its speed
};
