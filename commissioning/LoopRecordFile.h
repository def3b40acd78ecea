#pragma once
// A loop check's record read back from its JSON, so that a check cut short goes on where it
// stopped and a check run again after adjustment becomes the record's as-left run.

#include "LoopRecord.h"

#include <memory>
#include <string>
#include <vector>

struct SavedLoopRun {
    std::vector<CapturedPoint> points;
    std::vector<LoopStep> skipped;  // each with its step index in `input`'s place: see skippedSteps
    std::vector<size_t> skippedSteps;
    size_t nextStep = 0; // the step the run was asking when the record was written
    std::string result;  // "pass", "fail", "incomplete"
};

// A record's seal: the SHA-256 of its canonical JSON, the record without its "digest" member
// with its keys in order, no white space and its numbers as JSON writes them back: what any
// program that reads the record can work out again. A record whose digest does not match what it
// holds was altered after it was written; one without a digest (an earlier program's) is not
// sealed.
enum class RecordSeal { Sealed, Altered, NotSealed };
const char* RecordSealText(RecordSeal seal); // "sealed", "altered after it was written", "not sealed"
// The digest of `json` (a record, with or without its digest member); empty when it is no JSON.
std::string RecordDigestOf(const std::string& json);
// The seal of `json`, and the digest it holds ("" when none).
RecordSeal SealOf(const std::string& json, std::string* held = nullptr);

struct SavedLoopRecord {
    std::string schema;      // "velmor-loop-check/3", or /2, /1 for records of earlier schemas
    LoopRecordHeader header; // port, ID, line, who, with what, when, tags, process ranges
    std::string model;       // "KVT-6150-I20"
    std::string mode;        // "4~20mA", or empty
    size_t steps = 0;        // how many steps the check had
    std::vector<int> inputs; // the inputs checked
    double tolerancePct = 0; // the bands and settle time it was made with
    double adjustPct = 0;    // 0: none
    double settleSeconds = 0;
    // How its points were judged (records of /3; earlier ones: simple acceptance, nothing else).
    DecisionRule rule = DecisionRule::Simple;
    std::string equipmentAccuracy; // as given; "": none
    double hysteresisLimitPct = 0; // 0: none
    bool controlSystem = false;    // the control system was asked at each point
    double controlSystemTolerancePct = -1;
    SavedLoopRun asFound;
    bool hasAsLeft = false;
    SavedLoopRun asLeft;
    RecordSeal seal = RecordSeal::NotSealed;
    std::string digest; // as held by the record
};

// False, saying why in `error`, when `json` is not a loop check record this program wrote.
bool ParseLoopRecord(const std::string& json, SavedLoopRecord& record, std::string& error);
// The check's runs again from a record alone (to print it): the steps laid out from the
// record's points and skipped steps, each run judged anew and its skipped steps skipped again.
// False, saying why, when the record does not say every step (a check cut short).
bool RebuildLoopChecks(const SavedLoopRecord& record, std::unique_ptr<LoopCheck>& asFound,
                       std::unique_ptr<LoopCheck>& asLeft, std::string& error);
// "2026-12-17T10:15:02.250Z" as milliseconds since 1970; false for any other form.
bool ParseIsoUtcMs(const std::string& text, int64_t& ms);
