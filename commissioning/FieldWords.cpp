/*
 * Splits comma lists and reads bounded numbers from typed text.
 */
#include "FieldWords.h"

#include <cstdlib>
#include <sstream>

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) items.push_back(item);
    return items;
}

bool ParseDecimal(const std::string& text, double min, double max, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // NaN fails both comparisons, so the negated test rejects it; `out` stays unchanged on
    // failure.
    if (text.empty() || *end || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}
