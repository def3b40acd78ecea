/*
 * Converts bytes to blank-separated hex text and back. Parsing works on its own copy, first
 * stripping whatever is not a hex digit and then pairing what is left, so the blanks written by
 * AppendHexText drop out on the way back.
 */
#include "HexText.h"

#include <algorithm>

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - 0x30);
    // 'a' is 0x61, so subtracting 0x57 gives 10.
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 0x57);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 0x37);
    return 0;
}

} // namespace

void AppendHexText(std::string& text, uint8_t byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
    text.push_back(' ');
}

void StripNonHex(std::string& text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return !IsHexDigit(c); }),
               text.end());
}

uint8_t HexPairToByte(char first, char second)
{
    return static_cast<uint8_t>(HexDigitValue(first) * 16 + HexDigitValue(second));
}

std::vector<uint8_t> HexTextToBytes(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    StripNonHex(text);
    // Pairs ignore the original grouping: "1 23" gives the single byte 0x12 and loses the 3.
    if (text.size() % 2 != 0) text.pop_back();

    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size() / 2; ++i)
        bytes.push_back(HexPairToByte(text[2 * i], text[2 * i + 1]));
    return bytes;
}
