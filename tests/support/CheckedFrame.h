#pragma once
// A frame as it goes on the line: its bytes with the check bytes (Crc16, high byte first) after
// them, for the tests that play a module's replies.

#include "Crc16.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> WithCheckBytes(std::vector<uint8_t> bytes)
{
    const uint16_t check = Crc16OfBlock(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(check >> 8));
    bytes.push_back(static_cast<uint8_t>(check & 0xFF));
    return bytes;
}
