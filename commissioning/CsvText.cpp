/*
 * Prepares one CSV cell: CsvField first guards text that looks like a formula, using IsPlainNumber
 * to exempt signed numbers, then quotes the guarded text.
 */
#include "CsvText.h"

#include <cctype>

bool IsPlainNumber(const std::string& text)
{
    size_t at = 0;
    const auto digits = [&] {
        const size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // Digits on both sides of the point count together: "5." and ".5" pass, "-" and "." do not.
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    // Leftover text disqualifies: "-3+A1" stops at the second sign and so gets the leading '.
    return at == text.size();
}

std::string CsvField(const std::string& raw)
{
    std::string text = raw;
    if (!text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos && !IsPlainNumber(text))
        text.insert(text.begin(), '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}
