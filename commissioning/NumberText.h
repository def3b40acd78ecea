#pragma once
// Numbers as the records, reports, CSV files and plots write and read them: a '.' before the
// decimals and nothing else of the locale, in every program under every locale (a program on
// Qt takes the user's locale for the C library at its start).

#include <string>

// printf's "%.*f", "%+.*f" and "%g" in the C locale.
std::string FixedText(double value, int decimals);
std::string SignedFixedText(double value, int decimals);
std::string ShortNumberText(double value);
// The number at the start of `text` (a '+' or '-' may stand before it), and how many characters
// it took in `used`; false, `value` unchanged, when `text` does not begin with one.
bool ReadNumberText(const std::string& text, double& value, size_t& used);
