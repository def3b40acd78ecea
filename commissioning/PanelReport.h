#pragma once
// The panel report: one self-contained HTML page (A4) with a row a planned module: whether it
// is set as planned (and what was read back at its planned setting), each loop's result from
// its record, and the panel's verdict; modules on the line that the plan does not have are
// listed as extra. Who checked with what, when and within which bands is what each module's
// record holds, never what a later run was given: the report states nothing its records lack.
// Text only: the caller writes it.

#include "PanelPlan.h"
#include "PanelRecords.h"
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
    RecordedCheck check;                    // what that record holds of its check
};

// An entry's loops as its record gives them: the verdicts and who checked with what, when.
void TakeRecordedLoops(PanelEntry& entry, const RecordedLoops& loops);

// What the report says of the panel besides its modules and their records.
struct PanelReportInfo {
    std::string title;                // "Panel commissioning"
    std::string panel, site, project; // empty: not given
    int64_t timeMs = 0;               // when the report was made
};

// Pass when every planned module is set as planned and every loop passed; incomplete while a
// loop is incomplete or not checked; else fail.
Verdict PanelVerdict(const std::vector<PanelEntry>& entries);

// A4 portrait, local times, each page's foot naming the panel and the page, signature lines for
// the technicians, witnesses and approvers the records name. Dated by its last record's end
// ("made on" the time it was made beside it).
std::string PanelReportHtml(const PanelReportInfo& info, const std::vector<PanelEntry>& entries);
