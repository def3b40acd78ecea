/*
 * Finds out a module's model and parameters by a dialogue the caller drives: send what Request
 * gives, hand the result to Answered, and repeat while that returns true. m_step selects the model
 * being tried, and m_done closes the dialogue with m_outcome set.
 */
#include "ParameterProbe.h"

#include "ModuleRequest.h"

#include <iterator>
#include <string>

ParameterProbe::ParameterProbe(uint8_t id, std::optional<Model> only) : m_id(id)
{
    if (!only) return;
    for (size_t k = 0; k < std::size(kProbeOrder); ++k)
        if (kProbeOrder[k] == *only) m_step = k;
    // Keeps Answered from moving on to another model after exception 02.
    m_only = true;
}

bool ParameterProbe::Request(uint8_t request[6]) const
{
    if (m_done) return false;
    const int count = SpecOf(kProbeOrder[m_step]).parameterRegisters;
    const uint8_t body[6] = {m_id, FUNC_READ_HOLDING, REG_ID >> 8, REG_ID & 0xFF, 0, static_cast<uint8_t>(count)};
    std::copy(body, body + 6, request);
    return true;
}

bool ParameterProbe::Answered(const Result& result, const uint8_t* reply, size_t length)
{
    const Model model = kProbeOrder[m_step];
    if (result.kind == Result::Exception && result.exception == 2 && !m_only && m_step + 1 < std::size(kProbeOrder)) {
        ++m_step;
        return true;
    }
    m_done = true;
    m_outcome = result;
    if (!result.ok()) return false;
    const int count = SpecOf(model).parameterRegisters;
    uint16_t regs[4] = {};
    // Register k lies high byte first at bytes 3 + 2k and 4 + 2k, behind ID, function and byte
    // count; the length test keeps a short reply from being read past its end.
    for (int k = 0; k < count && k < 4 && 4 + 2 * static_cast<size_t>(k) < length; ++k)
        regs[k] = static_cast<uint16_t>(reply[3 + 2 * k] << 8 | reply[4 + 2 * k]);
    ModuleInfo info;
    // Overwrites the Ok in m_outcome only when the registers are refused.
    if (!ModuleInfoFromRegisters(regs, count, info, m_outcome)) return false;
    ParametersFromRegisters(regs, count, m_parameters);
    m_parsed = true;
    if (m_parameters.id != m_id) {
        m_outcome.kind = Result::Failed;
        m_outcome.detail = "answers at " + std::to_string(m_id) + " but says it is " + std::to_string(m_parameters.id);
    }
    return false;
}

ModuleInfo ParameterProbe::Info() const
{
    ModuleInfo info;
    // Before a successful parse only the model being tried is known, and the line setting stays at
    // its defaults.
    if (m_parsed) info = ModuleInfoOf(m_parameters);
    else info.model = kProbeOrder[m_step];
    info.id = m_id;
    return info;
}
