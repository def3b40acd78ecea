#pragma once
// One exchange with a module and what came of it, as every master of the line (velmor's link,
// the dialog's channel) reports it: the line setting it ran at, the result, and the parameters
// a module's registers name.

#include "ModuleCatalogue.h"
#include "ModuleParameters.h"

#include <cstdint>
#include <string>

struct LineSetting {
    uint32_t baud = 9600;
    char parity = 'N'; // N, O or E
    bool operator==(const LineSetting&) const = default;
};

struct Result {
    enum Kind {
        Ok,
        Timeout,     // nothing that answers the request came in time, or a gateway said that no
                     // module answers there (exception 0x0A, 0x0B, kept in `exception`)
        CheckBytes,  // bytes came, but no frame with good check bytes
        Exception,   // the module refused the request
        Mismatch,    // a write's echo names another value
        Gone,        // the device went away (unplugged, the other end closed)
        Interrupted, // a stop was asked for while waiting
        Failed,      // anything else: see detail
    } kind = Ok;
    int exception = 0;  // the exception code of an exception reply
    std::string detail; // for Failed and Gone; for CheckBytes what came of a reply cut short
    bool ok() const { return kind == Ok; }
};

// "no answer (time-out)", "reply with wrong check bytes", "exception 02 (illegal data
// address)", ...
std::string Describe(const Result& result);

// A module as its parameter registers name it.
struct ModuleInfo {
    uint8_t id = 0;
    LineSetting line;     // the baud rate and parity the module's registers name
    Model model = Model::I20;
    Mode mode = Mode::None; // none on a model without a mode register
};
ModuleInfo ModuleInfoOf(const ModuleParameters& parameters);

// The parameter registers of a read (`count` of them, which tells the model) as a module; false
// with `failure` (Result::Failed, naming the registers) when they hold values outside the
// module's tables: no KVT-6150 module, or a damaged one, and nothing it says can be used.
bool ModuleInfoFromRegisters(const uint16_t* regs, int count, ModuleInfo& info, Result& failure);
