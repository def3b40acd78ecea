#pragma once
// The panel report: one self-contained HTML page (A4) with a row a planned module: whether it
// is set as planned (and what was read back at its planned setting), each loop's result from
// its record, and the panel's verdict; modules on the line that the plan does not have are
// listed as extra. Text only: the caller writes it.

#include "PanelPlan.h"

#include <map>
#include <string>
#include <vector>

struct PanelEntry {
    PlannedModule plan;
    // "as planned", "other settings", "missing" (nothing answers there), or "extra" (a module
    // the plan does not have: `readBack` says where and what).
    std::string state;
    std::string readBack;                   // "KVT-6150-I20, mode 4-20mA at ID 7, 19200 baud, parity even"
    std::map<int, std::string> loopResults; // input -> "pass", "fail", "incomplete", "not checked"
};

// "pass" when every planned module is set as planned and every loop passed; "incomplete" while
// a loop is incomplete or not checked; else "fail".
std::string PanelVerdict(const std::vector<PanelEntry>& entries);

std::string PanelReportHtml(const std::string& title, const std::vector<PanelEntry>& entries,
                            const std::string& technician, int64_t timeMs);
