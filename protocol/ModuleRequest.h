#pragma once
// The six module requests: 8-byte Modbus RTU frames (function 3 or 6) built from the current
// selections of the dialog's lists.
//
// Contract: pure functions; ranges are not checked (the lists bound them). Every one-byte field
// takes the low 8 bits of the number computed for it, so a list with nothing selected (-1)
// still yields a frame.

#include "ModuleSelections.h"

#include <array>
#include <cstdint>
#include <string>

// Code of the pending request, kept in the reply buffer until the next request.
enum RequestKind : uint8_t {
    SetId = 1,
    SetBaud = 2,
    SetParity = 3,
    ReadParameters = 4,
    ReadInputs = 5,
    SetMode = 6,
};

// Module register map (all registers have the high address byte 00).
constexpr uint16_t REG_INPUTS = 0x0000; // AI0..AI3 at 0x0000..0x0003
constexpr uint16_t REG_ID = 0x00A0;
constexpr uint16_t REG_BAUD = 0x00A1;
constexpr uint16_t REG_PARITY = 0x00A2;
constexpr uint16_t REG_MODE = 0x00A3;

constexpr uint8_t FUNC_READ_HOLDING = 0x03;
constexpr uint8_t FUNC_WRITE_SINGLE = 0x06;

using RequestFrame = std::array<uint8_t, 8>;

// The frame of `kind` for the given selections, check bytes included (byte 6 = high byte of
// Crc16 over bytes 0..5, byte 7 = its low byte). A kind outside 1..6 gives an all-zero frame.
RequestFrame BuildRequestFrame(RequestKind kind, const ModuleSelections& selections);

// A request's six bytes (ID, function, register, value or count) with its check bytes after
// them, as they go on the line (byte 6 = high byte of Crc16 over bytes 0..5, byte 7 = its low).
RequestFrame FrameWithCheck(const uint8_t body[6]);

// The Send Data Area text of a frame: 24 characters, "%02X " per byte.
std::string RequestFrameText(const RequestFrame& frame);
