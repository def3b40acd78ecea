// Numbers in value boxes: shown and read the same way whatever the process's locale.
#include "Dialog.h"

#include <cctype>
#include <charconv>

const char* const AFX_IDP_PARSE_REAL = "请键入一个数。";

namespace {

constexpr size_t kFloatTextLimit = 31;

} // namespace

std::string FormatFloatForDisplay(float value)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(text, r.ptr);
}

bool ParseFloatText(const std::string& full, float& value)
{
    const std::string text = full.substr(0, kFloatTextLimit);
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first < last && isBlank(*first)) ++first;
    // from_chars takes no '+'; one '+' before the digits is allowed, not before a sign.
    if (first < last && *first == '+' && first + 1 < last && first[1] != '-' && first[1] != '+') ++first;
    // Digits must come first (after a sign): from_chars would also take "inf" and "nan".
    const char* digits = first < last && *first == '-' ? first + 1 : first;
    const bool number = digits < last && (std::isdigit(static_cast<unsigned char>(*digits)) ||
                                          (*digits == '.' && digits + 1 < last &&
                                           std::isdigit(static_cast<unsigned char>(digits[1]))));
    if (!number) return false;
    double parsed = 0;
    const auto r = std::from_chars(first, last, parsed, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr == first) return false;
    for (const char* p = r.ptr; p < last; ++p)
        if (!isBlank(*p)) return false;
    value = static_cast<float>(parsed);
    return true;
}
