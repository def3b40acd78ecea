/*
 * Turns hex text into bytes and bytes back into hex, so tests can state and compare binary data as
 * readable text.
 */
#pragma once
// Test helper, independent of the codec under test: "01 03 00 A0" or "0103 00A0" -> bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits.push_back(c);
    if (digits.size() % 2) throw std::invalid_argument("odd hex literal in test: " + hex);
    // With the spaces gone, "0103" and "01 03" both split into the pairs 01 and 03.
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        // High nibble first: 0xA0 gives 'A', then '0'.
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}
