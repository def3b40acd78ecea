#pragma once
// The words people type, in velmor's options and in the dialog's fields alike: the same text
// means the same value in both.

#include <string>
#include <vector>

// "a,b,,c" -> "a", "b", "", "c": the items of a list as people write them on a command line.
std::vector<std::string> SplitCommas(const std::string& text);
// A number with a fraction, within min..max: "0.25".
bool ParseDecimal(const std::string& text, double min, double max, double& out);
