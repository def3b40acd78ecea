/*
 * Writes and reads numbers with std::to_chars and std::from_chars, which ignore the locale; a
 * failure gives an empty string or false.
 */
#include "NumberText.h"

#include <charconv>

namespace {

std::string Written(char* begin, std::to_chars_result r)
{
    return r.ec == std::errc() ? std::string(begin, r.ptr) : std::string();
}

} // namespace

std::string FixedText(double value, int decimals)
{
    // The largest double has 309 digits before the point; with a sign and the point that leaves
    // room for 89 decimals. A text that does not fit comes back empty.
    char text[400];
    return Written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals));
}

std::string SignedFixedText(double value, int decimals)
{
    const std::string text = FixedText(value, decimals);
    return text.empty() || text[0] == '-' ? text : "+" + text;
}

std::string ShortNumberText(double value)
{
    char text[64];
    return Written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6));
}

bool ReadNumberText(const std::string& text, double& value, size_t& used)
{
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin; // from_chars takes a '-' only
    double read = 0;
    const std::from_chars_result r = std::from_chars(begin, end, read);
    // After a skipped plus a minus may not follow, so "+-5" is refused.
    if (r.ec != std::errc() || (begin != text.data() && begin != end && *begin == '-')) return false;
    value = read;
    // Counted from the start of the text, so a plus is included: "+1.5 mA" gives 4.
    used = static_cast<size_t>(r.ptr - text.data());
    return true;
}
