#include "Crc16.h"

#include <array>

namespace {

// R(i): eight steps of "shift right, XOR 0xA001 when the low bit was set", starting from i.
constexpr uint16_t CrcOfIndex(unsigned i)
{
    uint16_t r = static_cast<uint16_t>(i);
    for (int step = 0; step < 8; ++step)
        r = (r & 1u) ? static_cast<uint16_t>((r >> 1) ^ 0xA001u) : static_cast<uint16_t>(r >> 1);
    return r;
}

constexpr std::array<uint8_t, 256> MakeTable(bool highByte)
{
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        const uint16_t r = CrcOfIndex(i);
        table[i] = static_cast<uint8_t>(highByte ? (r >> 8) : (r & 0xFFu));
    }
    return table;
}

// First table: low byte of R(i) (the published "high-order" table, 00 C1 81 40 ...).
constexpr std::array<uint8_t, 256> kFirstTable = MakeTable(false);
// Second table: high byte of R(i) (the published "low-order" table, 00 C0 C1 01 ...).
constexpr std::array<uint8_t, 256> kSecondTable = MakeTable(true);

static_assert(kFirstTable[1] == 0xC1 && kFirstTable[2] == 0x81 && kFirstTable[3] == 0x40);
static_assert(kSecondTable[1] == 0xC0 && kSecondTable[2] == 0xC1 && kSecondTable[4] == 0xC3);

} // namespace

uint16_t Crc16(const uint8_t* data, uint8_t length)
{
    return Crc16OfBlock(data, length);
}

uint16_t Crc16OfBlock(const uint8_t* data, size_t length)
{
    uint8_t first = 0xFF;
    uint8_t second = 0xFF;
    while (length != 0) {
        --length;
        const uint8_t index = static_cast<uint8_t>(first ^ *data++);
        first = static_cast<uint8_t>(second ^ kFirstTable[index]);
        second = kSecondTable[index];
    }
    return static_cast<uint16_t>((first << 8) | second);
}
