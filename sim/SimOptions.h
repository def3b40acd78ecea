#pragma once
// The simulator's command line.

#include "SimulatedModule.h"

#include <array>
#include <string>
#include <vector>

struct Options {
    ModuleSettings settings;
    bool waveform = false;
    std::array<uint16_t, 4> inputs{4000, 8000, 12000, 20000};
    unsigned com = 0; // 0: first free
    std::string linksDir;
    std::string device;
    bool pace = false;
    bool verbose = false;
    int delayMs = 0;
    bool corruptCheck = false;
    int truncateTo = -1;
    int garbage = 0;
    bool silent = false;
    int dropEvery = 0; // leave every Nth request unanswered
    // More modules on the same line (--module), each with a line setting of its own.
    std::vector<ModuleSettings> extraModules;
    // --help or --version: answered, nothing to serve.
    enum class Answered { No, Help, Version } answered = Answered::No;
};

// The usage text (--help).
extern const char* const kUsage;

// Parses argv into `o`; false (with a message on standard error) for a bad command line.
bool ParseOptions(int argc, char** argv, Options& o);
