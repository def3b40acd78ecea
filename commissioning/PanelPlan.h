#pragma once
// A panel's plan: a row a module, in the order they are commissioned, read from CSV (RFC 4180,
// a header row naming the columns, in any order):
//   module   the module's tag, which names its record file ("AI-PANEL3-07")
//   id, baud, parity (none, odd, even), model (KVT-6150-I20 or I20, KVT-6150-V10 or V10),
//   mode     0-20mA or 4-20mA (a V10 has none: empty)
//   ai0..ai3 each input's loop tag; empty: the input is unused and not checked
//   range0..range3 (optional) what each loop measures: "0..250 m3/h"
//   factory_id, factory_baud, factory_parity (optional) where the new module answers when it is
//            connected, when not at the setting velmor is given for every module

#include "LoopRecord.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PlannedModule {
    std::string tag;
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
    Model model = Model::I20;
    Mode mode = Mode::ZeroToTwenty; // none on a model without one
    std::map<int, std::string> loops;   // input -> loop tag, the used inputs only
    std::map<int, ProcessRange> ranges; // input -> what it measures
    int factoryId = 0;                  // 0: velmor's own (--id)
    uint32_t factoryBaud = 0;           // 0: velmor's own (--baud)
    char factoryParity = 0;             // 0: velmor's own (--parity)
    int lineNumber = 0;                 // in the plan file
    std::string workOrder, asset;       // for the module's record (optional columns)
};

// What is wrong with a plan, on its line (0: the whole plan), said as a config file's errors
// are: "panel.csv:3: baud \"9601\" is not one of the module's".
struct PlanError {
    int line = 0;
    std::string message; // empty: nothing wrong
    std::string Text(const std::string& file) const
    {
        return file + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " " + message;
    }
};

// False with `error` for a plan that cannot be commissioned: a bad value, a column missing, two
// rows with one tag, or two modules with one ID at one line setting. A tag must name a file: no
// path separators, no leading dot.
// Fields are separated by commas, or by semicolons where the header has no comma (as spreadsheets
// save CSV in many countries).
bool ParsePanelPlan(const std::string& csv, std::vector<PlannedModule>& plan, PlanError& error);
// The plan as a CSV file that reads back as the same plan: every column, a row a module.
std::string PanelPlanCsv(const std::vector<PlannedModule>& plan);
// The columns of that file, and a module's cells in them, as text.
const std::vector<std::string>& PanelPlanColumns();
std::vector<std::string> PanelPlanCells(const PlannedModule& module);
// A plan's file from its modules' cells (the columns' header first), as a table that edits them has them.
std::string PanelPlanCsvOf(const std::vector<std::vector<std::string>>& rows);
// The same, with every row's fault (a row's first), in the plan's order.
bool ParsePanelPlan(const std::string& csv, std::vector<PlannedModule>& plan, std::vector<PlanError>& errors);

// Where a new module answers when it is connected: a row's factory_* where given, else the
// setting given for every module (`defaultId`, `defaultBaud`, `defaultParity`).
struct FactoryAddress {
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
};
FactoryAddress FactoryAddressOf(const PlannedModule& module, const FactoryAddress& defaults);

// Nothing (an empty message) when the plan can be commissioned module by module; else why not,
// on the row's line ("AI-01 is planned at ID 1, 9600 baud, parity none, where a new module
// answers: the next module would answer there too"). A module planned at any factory address of the plan would be
// taken for the next new module, and that one for it.
PlanError FactoryClash(const std::vector<PlannedModule>& plan, const FactoryAddress& defaults);
