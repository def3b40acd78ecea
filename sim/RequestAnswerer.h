#pragma once
// The simulator's answers to the requests its line brings, as its options ask: the line's
// silence kept (--strict-gap), replies held (--delay), paced (--pace), dropped, garbled,
// corrupted or cut short, and the line switched after a reply that set a new baud rate or
// parity. The same on every platform's line.

#include "ModuleBus.h"
#include "SimOptions.h"
#include "SimWire.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

class RequestAnswerer {
public:
    // `stopped`: true once a stop came (a held reply is then never sent).
    RequestAnswerer(const Options& o, ModuleBus& bus, SimWire& wire, std::function<bool()> stopped);

    // The first byte of a request came now.
    void RequestBegins() { m_requestStart = std::chrono::steady_clock::now(); }
    // A whole frame: answered, or not, as the module and the options say.
    void Handle(const std::vector<uint8_t>& frame);

private:
    const Options& m_o;
    ModuleBus& m_bus;
    SimWire& m_wire;
    std::function<bool()> m_stopped;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::mt19937 m_random{6150};
    long m_answered = 0; // of the requests this line answers
    // When the first byte of the request being gathered came: with --pace the request takes
    // its wire time too, and the reply cannot begin before the request would have ended.
    std::chrono::steady_clock::time_point m_requestStart = std::chrono::steady_clock::now();
    // When this line's last reply ended on the wire (--strict-gap).
    std::chrono::steady_clock::time_point m_replyEnded{};
};

// "01 03 00 A0" for --verbose.
std::string HexOf(const std::vector<uint8_t>& bytes);
