/*
 * Turns comma-separated text into the points, tags and process ranges of a loop check, and a range
 * back into text. Each parser fills a local container first and touches the caller's only once
 * every item was accepted, so a false return leaves the earlier values as they were.
 */
#include "LoopCheckFields.h"

#include "FieldWords.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// "2" of "2=..." as an input, 0..3; npos when the item has no input.
size_t InputOf(const std::string& item, int& input)
{
    const size_t equals = item.find('=');
    // The input is exactly one digit before the '='; a missing '=' gives npos, which also differs
    // from 1.
    if (equals != 1 || item[0] < '0' || item[0] > '3') return std::string::npos;
    input = item[0] - '0';
    return equals;
}

} // namespace

bool ParseLoopPoints(const std::string& text, std::vector<double>& points)
{
    std::vector<double> parsed;
    for (const std::string& item : SplitCommas(text)) {
        double pct = 0;
        if (!ParseDecimal(item, 0, 100, pct)) return false;
        if (std::find(parsed.begin(), parsed.end(), pct) == parsed.end()) parsed.push_back(pct);
    }
    if (parsed.empty()) return false;
    points = std::move(parsed);
    return true;
}

bool ParseLoopTags(const std::string& text, std::map<int, std::string>& tags)
{
    std::map<int, std::string> parsed;
    for (const std::string& item : SplitCommas(text)) {
        int input = 0;
        const size_t equals = InputOf(item, input);
        if (equals == std::string::npos || equals + 1 == item.size()) return false;
        parsed[input] = item.substr(equals + 1);
    }
    // Merged, not replaced: inputs the text does not name keep their tag, and an input named twice
    // gets the last one.
    for (const auto& [input, tag] : parsed) tags[input] = tag;
    return true;
}

bool ParseProcessRanges(const std::string& text, std::map<int, ProcessRange>& ranges)
{
    std::map<int, ProcessRange> parsed;
    for (const std::string& item : SplitCommas(text)) {
        int input = 0;
        const size_t equals = InputOf(item, input);
        if (equals == std::string::npos) return false;
        const std::string range = item.substr(equals + 1);
        const size_t dots = range.find("..");
        if (dots == std::string::npos) return false;
        std::string high = range.substr(dots + 2);
        while (!high.empty() && high[0] == ' ') high.erase(0, 1);
        ProcessRange r;
        size_t used = 0;
        if (!ParseDecimal(range.substr(0, dots), -1e12, 1e12, r.low)) return false;
        // Only equal ends are refused as empty; a falling range such as 100..0 is accepted.
        if (!ReadNumberText(high, r.high, used) || !std::isfinite(r.high) || r.high == r.low) return false;
        while (used < high.size() && high[used] == ' ') ++used;
        // For "0..16 bar", `high` is "16 bar": two characters are read, the space is passed over
        // and "bar" is left.
        r.unit = high.substr(used);
        parsed[input] = r;
    }
    for (const auto& [input, range] : parsed) ranges[input] = range;
    return true;
}

std::string ProcessRangeText(const ProcessRange& range)
{
    return ShortNumberText(range.low) + ".." + ShortNumberText(range.high) + (range.unit.empty() ? "" : " " + range.unit);
}
