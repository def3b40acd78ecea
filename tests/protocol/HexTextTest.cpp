/*
 * Pins down the conversion between bytes and their spaced hex text in both directions. Bytes
 * become text through AppendHexText, come back through HexTextToBytes, and are compared as vectors
 * or through the Hex helper. The way back is lenient: characters that are not hex digits drop out
 * before the digits are paired from the left.
 */
#include "HexText.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(HexText, AppendsTwoUpperCaseDigitsAndABlank)
{
    std::string text = "x";
    AppendHexText(text, 0x00);
    AppendHexText(text, 0xAB);
    AppendHexText(text, 0x0F);
    EXPECT_EQ(text, "x00 AB 0F ");
}

TEST(HexText, RequestTextHas24CharactersAndConvertsBackTo8Bytes)
{
    const auto frame = Bytes("010300A00004442B");
    std::string text;
    for (uint8_t b : frame) AppendHexText(text, b);
    EXPECT_EQ(text, "01 03 00 A0 00 04 44 2B ");
    EXPECT_EQ(HexTextToBytes(text), frame);
}

TEST(HexText, RoundTripOfRandomByteStringsKeepsZeroBytes)
{
    std::mt19937 rng(6150);
    std::uniform_int_distribution<int> len(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(len(rng));
        // Rounds 0, 3, 6 and so on hold nothing but zero bytes, so text or bytes cut off at a zero
        // would come back short.
        for (auto& b : bytes) b = static_cast<uint8_t>(round % 3 == 0 ? 0 : byte(rng));
        std::string text;
        for (uint8_t b : bytes) AppendHexText(text, b);
        ASSERT_EQ(text.size(), bytes.size() * 3);
        ASSERT_EQ(HexTextToBytes(text), bytes);
    }
}

struct LenientCase {
    const char* text;
    const char* bytes;
};

class HexTextLenient : public ::testing::TestWithParam<LenientCase> {};

TEST_P(HexTextLenient, ConvertsAnyText)
{
    EXPECT_EQ(Hex(HexTextToBytes(GetParam().text)), GetParam().bytes);
}

// Pairs form across gaps: "1 23" leaves the digits 1, 2 and 3, which give 0x12, and the odd 3 is
// dropped. "0x1F" loses its x and gives 01 with F left over. The literal before "41" is split
// because the hex escape would otherwise take 4 and 1 as further digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexTextLenient,
    ::testing::Values(LenientCase{"", ""}, LenientCase{"7", ""}, LenientCase{"00 00", "0000"},
                      LenientCase{"0a b1 c", "0AB1"}, LenientCase{"1 23", "12"},
                      LenientCase{"ab cd", "ABCD"}, LenientCase{"AB CD", "ABCD"},
                      LenientCase{"zz\t0g1\r\n,;", "01"}, LenientCase{"\xC3\xA9" "41", "41"},
                      LenientCase{"0x1F", "01"}));

TEST(HexText, StripNonHexKeepsOnlyDigitsInPlace)
{
    std::string text = "G0a-B 9\xff\x80z";
    StripNonHex(text);
    EXPECT_EQ(text, "0aB9");
}

TEST(HexText, HexTextToBytesLeavesTheCallersTextAlone)
{
    const std::string text = "ab cd";
    (void)HexTextToBytes(text);
    EXPECT_EQ(text, "ab cd");
}

TEST(HexText, HexPairToByteTreatsNonDigitsAsZero)
{
    EXPECT_EQ(HexPairToByte('7', ' '), 0x70);
    EXPECT_EQ(HexPairToByte(' ', '7'), 0x07);
    EXPECT_EQ(HexPairToByte('a', 'F'), 0xAF);
    EXPECT_EQ(HexPairToByte('g', 'G'), 0x00);
}

} // namespace
