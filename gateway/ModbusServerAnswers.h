#pragma once
// What the gateway's Modbus TCP server answers to one whole request (MbapReader.h), from what it
// last learnt of the modules: pure code, no sockets, no clock of its own.
//
// By unit identifier (a polled module's own ID) and function 03: the module's own register map
// as last read (0x0000..0x0003 the inputs, 0x00A0.. the parameters: ID, baud index, parity index
// and, on a KVT-6150-I20, the mode); a range outside those blocks is exception 02. A module
// offline, never answered, or whose last reading is stale (older than twice its polling
// period, the longer of the interval and the time between its last two samples, plus the
// time-out): exception 0x0B (gateway target device failed to respond); an ID not polled: 0x0A
// (gateway path unavailable); any other function (a write among them): exception 01.

#include "ModuleQuery.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

struct ServedModule {
    bool known = false;  // its parameters read
    bool online = false; // answering now (and answered once)
    bool inputsRead = false;
    ModuleInfo info;
    std::array<uint16_t, 4> inputs{};
    std::chrono::steady_clock::time_point sampledAt{};
    std::chrono::steady_clock::duration sampleGap{}; // between its last two samples read
};

// When a module's last reading stops being current.
struct Staleness {
    std::chrono::steady_clock::duration interval{};
    std::chrono::steady_clock::duration timeout{};
    bool Fresh(const ServedModule& m, std::chrono::steady_clock::time_point now) const
    {
        return now - m.sampledAt <= 2 * std::max(interval, m.sampleGap) + timeout;
    }
};

// The reply to `request` (a whole ADU); `module` is null for a unit that is not polled.
std::vector<uint8_t> AnswerModbusTcp(const std::vector<uint8_t>& request, const ServedModule* module, bool fresh);
// An exception reply to `request` (its transaction, unit and function).
std::vector<uint8_t> ModbusTcpException(const std::vector<uint8_t>& request, uint8_t code);
