#pragma once
// The panel report: one self-contained HTML page (A4) with a row a planned module: whether it
// is set as planned (and what was read back at its planned setting), each loop's result from
// its record, and the panel's verdict; modules on the line that the plan does not have are
// listed as extra. Text only: the caller writes it.

#include "PanelPlan.h"
#include "Verdict.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PanelEntry {
    PlannedModule plan;
    // "as planned", "other settings", "missing" (nothing answers there), "extra" (a module the
    // plan does not have: `readBack` says where and what), or "not checked" (not reached yet).
    std::string state;
    std::string readBack;                   // "KVT-6150-I20, mode 4-20mA at ID 7, 19200 baud, parity even"
    std::map<int, Verdict> loopResults;  // input -> its verdict (not checked: no record of its check)
    std::map<int, Verdict> foundResults; // input -> its as-found verdict, when the record has an as-left run
    std::string record;                     // the file name of the module's record; empty: none
};

// What the report says of the panel and the work besides its modules.
struct PanelReportInfo {
    std::string title;                // "Panel commissioning"
    std::string panel, site, project; // empty: not given
    std::string technician, witness, approver;
    std::string equipment; // the calibrator
    std::string tolerance; // "0.250 % of span"; empty where no loop was checked
    int64_t timeMs = 0;    // when the report was made
};

// Pass when every planned module is set as planned and every loop passed; incomplete while a
// loop is incomplete or not checked; else fail.
Verdict PanelVerdict(const std::vector<PanelEntry>& entries);

// A4 portrait, local times, each page's foot naming the panel and the page, signature lines for
// the technician, the witness and the approver.
std::string PanelReportHtml(const PanelReportInfo& info, const std::vector<PanelEntry>& entries);
