#include "Crc16.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

namespace {

// Independent bitwise CRC-16/MODBUS, the catalogue definition, to check the table form against.
uint16_t BitwiseModbusCrc(const std::vector<uint8_t>& data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

struct CrcCase {
    const char* data;
    const char* wireCheck; // the two check bytes in line order
};

class Crc16Vectors : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Vectors, GivesCheckBytesInLineOrder)
{
    const auto data = Bytes(GetParam().data);
    const auto check = Bytes(GetParam().wireCheck);
    const uint16_t crc = Crc16(data.data(), static_cast<uint8_t>(data.size()));
    EXPECT_EQ(crc >> 8, check[0]);
    EXPECT_EQ(crc & 0xFF, check[1]);
}

// Vectors: Modbus request frames from the module's register map, and the CRC-16/MODBUS
// catalogue check value 0x4B37 for "123456789" (bytes exchanged on the wire).
INSTANTIATE_TEST_SUITE_P(Frames, Crc16Vectors,
                         ::testing::Values(CrcCase{"", "FFFF"}, CrcCase{"0103000000 01", "840A"},
                                           CrcCase{"010300000004", "4409"},
                                           CrcCase{"01030000000A", "C5CD"},
                                           CrcCase{"010300A00004", "442B"},
                                           CrcCase{"010300A00003", "05E9"},
                                           CrcCase{"010600A10003", "9829"},
                                           CrcCase{"313233343536373839", "374B"}));

TEST(Crc16, OverAFrameWithItsOwnCheckIsZero)
{
    const auto frame = Bytes("010300A00004442B");
    EXPECT_EQ(Crc16(frame.data(), 8), 0);
}

TEST(Crc16, MatchesBitwiseDefinitionWithBytesExchanged)
{
    std::vector<uint8_t> data;
    for (int n = 0; n < 253; ++n) {
        const uint16_t expected = BitwiseModbusCrc(data);
        const uint16_t swapped = static_cast<uint16_t>((expected << 8) | (expected >> 8));
        ASSERT_EQ(Crc16(data.data(), static_cast<uint8_t>(data.size())), swapped) << "length " << n;
        data.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
}

TEST(Crc16, OfABlockMatchesTheBitwiseDefinitionPastAnEightBitLength)
{
    std::vector<uint8_t> data;
    for (int n = 0; n < 300; ++n) {
        const uint16_t expected = BitwiseModbusCrc(data);
        ASSERT_EQ(Crc16OfBlock(data.data(), data.size()), static_cast<uint16_t>((expected << 8) | (expected >> 8)))
            << "length " << n;
        data.push_back(static_cast<uint8_t>(n * 53 + 7));
    }
}

TEST(Crc16, OnlyTheLowEightBitsOfTheLengthCount)
{
    std::vector<uint8_t> data(300, 0x5A);
    // A length of 300 cannot be passed; 300 & 0xFF = 44 is what a caller's cast would give.
    EXPECT_EQ(Crc16(data.data(), static_cast<uint8_t>(300)), Crc16(data.data(), 44));
}

} // namespace
