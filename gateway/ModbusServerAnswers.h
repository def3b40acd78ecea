#pragma once
// What the gateway's Modbus TCP server answers to one whole request (MbapReader.h), from what it
// last learnt of the modules: pure code, no sockets, no clock of its own.
//
// By unit identifier (a polled module's own ID) and function 03, in blocks (a range across two,
// or outside them, is exception 02):
//   0x0000..0x0003  the module's inputs as last read (raw, as the module gives them)
//   0x00A0..        its parameters: ID, baud index, parity index and, on a KVT-6150-I20, the mode
//   0x0100..0x0107  the inputs in engineering units (mA or V), IEEE-754 float32, two registers
//                   each, the high word first (AI0 at 0x0100..0x0101, ... AI3 at 0x0106..0x0107)
//   0x0110..0x0113  each input's status: its NE 43 mark in bits 0..2 (0 in range, 1 under
//                   range, 2 over range, 3 failure low, 4 failure high; always 0 outside the
//                   4~20mA mode), bit 15 set when the reading is not current
// A module offline, never answered, or whose last reading is stale (older than twice its
// polling period, the longer of the interval and the time between its last two samples, plus
// the time-out): exception 0x0B (gateway target device failed to respond) for every block but
// the status, which says so once the module was read; an ID not polled: 0x0A (gateway path
// unavailable); any other function (a write among them): exception 01.

#include "ModuleQuery.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

constexpr int kRegEngineering = 0x0100;
constexpr int kRegStatus = 0x0110;
constexpr uint16_t kStatusStale = 0x8000;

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
