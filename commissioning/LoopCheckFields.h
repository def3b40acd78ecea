#pragma once
// A loop check's settings as people write them, on velmor's command line and in the dialog's
// Loop check window: the same words mean the same check in both.

#include "FieldWords.h"
#include "LoopRecord.h"

#include <map>
#include <string>
#include <vector>

// "0,25,50,75,100": percentages of the span, each once, in the order given.
bool ParseLoopPoints(const std::string& text, std::vector<double>& points);
// "0=FT-101,1=PT-102": each input's loop tag.
bool ParseLoopTags(const std::string& text, std::map<int, std::string>& tags);
// "0=0..250 m3/h,1=0..16 bar": the process value at the span's low and high ends, and its unit.
bool ParseProcessRanges(const std::string& text, std::map<int, ProcessRange>& ranges);
// A range as it is written: "0..250 m3/h".
std::string ProcessRangeText(const ProcessRange& range);
