/*
 * Turns typed text into list items and bounded numbers.
 */
#include "FieldWords.h"

#include "NumberText.h"

#include <sstream>

// Empty text gives no items, and "a," gives only "a".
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
    double v = 0;
    size_t used = 0;
    // NaN fails both comparisons, so the negated test refuses it; out stays untouched.
    if (!ReadNumberText(text, v, used) || used != text.size() || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}
