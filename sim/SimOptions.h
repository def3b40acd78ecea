#pragma once
#include "NetworkEndpoint.h"
// The simulator's command line.

#include "SimulatedModule.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct Options {
    ModuleSettings settings;
    bool waveform = false;
    std::string control; // a named pipe whose lines set the first module's loop signals
    // Fixed raw inputs; unset: each model's own defaults (DefaultInputs).
    std::optional<std::array<uint16_t, 4>> inputs;
    bool numbered = false; // inputs name the request they answer
    unsigned com = 0; // 0: first free
    std::string linksDir;
    std::string device;
    bool listening = false;
    NetworkEndpoint listen; // --listen: the line offered on TCP too
    bool pace = false;
    bool verbose = false;
    int delayMs = 0;
    int delayEvery = 0; // 0: every reply is delayed; N: only every Nth
    bool corruptCheck = false;
    int corruptEvery = 0; // 0: every reply is corrupted (with --corrupt-check); N: every Nth
    int truncateTo = -1;
    int garbage = 0;
    bool silent = false;
    int dropEvery = 0; // leave every Nth request unanswered
    // As a module that keeps the serial-line guide strictly: a request that begins sooner than
    // the line's silence after the line was last busy (this simulator's own reply) is ignored.
    bool strictGap = false;
    // More modules on the same line (--module), each with a line setting of its own.
    std::vector<ModuleSettings> extraModules;
    // A panel plugged in one module at a time (--panel N): the first module is there, each
    // next one appears at the first's setting once the one before has left it.
    int panel = 0;
    // --panel-plan FILE: the panel of a commissioning plan, its modules (their models, and each
    // its factory setting where the plan gives one) plugged in one at a time, in the plan's order.
    std::string panelPlan;
    std::vector<ModuleSettings> panelModules;
    // --help or --version: answered, nothing to serve.
    enum class Answered { No, Help, Version } answered = Answered::No;
};

// The usage text (--help).
extern const char* const kUsage;

// The fixed inputs a model shows unless --inputs is given: 4, 8, 12, 20 mA on a KVT-6150-I20,
// 2, 4, 6, 8 V on a KVT-6150-V10 (whose inputs read 0..10 V).
std::array<uint16_t, 4> DefaultInputs(Model model);

// Parses argv into `o`; false (with a message on standard error) for a bad command line: an
// unknown or malformed option, two modules with the same ID on the line, or inputs beyond
// 10000 (10 V) for a KVT-6150-V10.
bool ParseOptions(int argc, char** argv, Options& o);
