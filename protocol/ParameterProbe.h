#pragma once
// How every master asks a module for its model and parameter registers: the models in the order
// they are tried, each asked for its own register count; one that refuses a read of the model's
// before it with exception 02 (illegal data address: it has fewer registers) is asked next. The
// ID register must name the address asked ("answers at 7 but says it is 9" is a failed read:
// every reading is kept under the address polled).

#include "LineExchange.h"
#include "ModuleParameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The order of the models asked: the I20's four registers, then the V10's three.
constexpr Model kProbeOrder[] = {Model::I20, Model::V10};

class ParameterProbe {
public:
    // `only`: this model alone (a search for one model).
    explicit ParameterProbe(uint8_t id, std::optional<Model> only = std::nullopt);

    // The read to ask now (the six bytes of a function 3 request); false once there is an outcome.
    bool Request(uint8_t request[6]) const;
    // The exchange's outcome and, when it answered, its reply frame (check bytes included). True
    // when another read is to be asked.
    bool Answered(const Result& result, const uint8_t* reply, size_t length);

    const Result& Outcome() const { return m_outcome; }
    // With an Ok outcome: what the registers say (the model, the ID, the module's setting).
    const ModuleParameters& Parameters() const { return m_parameters; }
    // The same as the link reports it; its `id` is always the address asked.
    ModuleInfo Info() const;

private:
    uint8_t m_id;
    size_t m_step = 0;
    bool m_only = false;
    bool m_done = false;
    bool m_parsed = false; // the registers were read and hold a module's values
    Result m_outcome;
    ModuleParameters m_parameters;
};
