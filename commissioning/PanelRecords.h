#pragma once
// A planned module's loop results as its record holds them, for velmor and the dialog alike:
// each used input's verdict (the as-left run's when the record has one), worked out again from
// the record's readings under its own tolerance, never taken from its text.

#include "LoopCheck.h"
#include "LoopRecord.h"
#include "LoopRecordFile.h"
#include "PanelPlan.h"
#include "Verdict.h"

#include <map>
#include <string>

// Who checked a module's loops, with what, when and under which bands, as its record says.
struct RecordedCheck {
    bool present = false; // a record of the module's check was read
    LoopRecordHeader header;
    double tolerancePct = 0, adjustPct = 0;
    int64_t lastMs = 0; // when its last run ended (the as-left run's when there is one)
    RecordSeal seal = RecordSeal::NotSealed; // altered after it was written: its loops prove nothing
};

struct RecordedLoops {
    std::map<int, Verdict> results; // input -> verdict; "not checked" without a record of its check
    std::map<int, Verdict> asFound; // input -> the as-found verdict, where an as-left run is beside it
    bool complete = false;          // the as-found run has a reading at every step
    RecordedCheck check;
};

// `recordText`: the text of the module's record (TAG.json), nullptr when there is none.
// `settings`: the check the record was made with (its tolerance is taken from the record).
RecordedLoops RecordedLoopsOf(const PlannedModule& p, LoopCheckSettings settings, const std::string* recordText);

// A record's file name in the panel's record folder: TAG.json, TAG.csv, TAG.html.
std::string PanelRecordName(const PlannedModule& p, const char* extension);
