#pragma once
// Hex text of bytes as the dialog shows them: each byte as "%02X " (two upper-case digits and a
// blank), and a lenient conversion back.
//
// Contract: pure functions on plain values; no input is refused and nothing is reported.
// Characters that are not hex digits are dropped, and an odd last digit is dropped too, so any
// text yields a byte string (possibly empty). Zero bytes are ordinary bytes everywhere.

#include <cstdint>
#include <string>
#include <vector>

// Appends the three characters of `byte` ("%02X ") to `text`.
void AppendHexText(std::string& text, uint8_t byte);

// Upper-cases a copy of `text`, keeps only its hex digits, drops an odd last digit and pairs
// the rest, first digit as the high nibble. The caller's text is not changed.
std::vector<uint8_t> HexTextToBytes(std::string text);

// Removes, in place, every character that is not 0-9, A-F or a-f.
void StripNonHex(std::string& text);

// first * 16 + second, each worth 0..15 as a hex digit and 0 when it is not one.
uint8_t HexPairToByte(char first, char second);
