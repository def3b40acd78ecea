/*
 * Reads the settings text with one sscanf pattern, checks the values and only then fills the
 * caller's state.
 */
#include "LineSettingsText.h"

#include <cctype>
#include <cstdio>

bool ParseLineSettings(const std::string& settings, LineState& state)
{
    int baud = 0, data = 0, stop = 0, consumed = 0;
    char parity = 0;
    // %n is not counted among the four conversions; it stores the length read, so "stop=1x" gives
    // four values but is refused for its tail.
    if (std::sscanf(settings.c_str(), "baud=%d parity=%c data=%d stop=%d%n", &baud, &parity, &data, &stop,
                    &consumed) != 4 ||
        consumed != static_cast<int>(settings.size()))
        return false;
    parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    const bool parityOk = parity == 'N' || parity == 'O' || parity == 'E' || parity == 'M' || parity == 'S';
    if (baud <= 0 || !parityOk || data < 5 || data > 8 || (stop != 1 && stop != 2)) return false;
    state.baud = static_cast<uint32_t>(baud);
    state.parity = parity;
    state.dataBits = data;
    state.stopBits = stop;
    return true;
}
