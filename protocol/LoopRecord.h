#pragma once
// The record of a loop check: who checked which module with what, when, and every point with
// its reading and verdict. A check run again on the same module after adjustment is the
// record's as-left run beside the first (as-found) run, with each point's drift between them. JSON is the full record (schema "velmor-loop-check/1", documented in
// the README); CSV has a row a point, for a maintenance system's import. Text only: the caller
// writes it (whole or not at all).

#include "LoopCheck.h"

#include <cstdint>
#include <map>
#include <string>

// What a loop measures, for the record to show the process value beside the signal: the span's
// low end is `low`, its high end `high` ("0..250 m3/h").
struct ProcessRange {
    double low = 0, high = 100;
    std::string unit;
};

struct LoopRecordHeader {
    std::string port; // "COM5" or a device path
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
    std::string technician;
    std::string equipment; // the calibrator: model, serial, calibration due
    int64_t startMs = 0;   // since 1970, UTC
    int64_t endMs = 0;
    int64_t leftStartMs = 0; // the as-left run's, when there is one
    int64_t leftEndMs = 0;
    std::map<int, std::string> tags; // input -> loop tag ("FT-101")
    std::map<int, ProcessRange> ranges;
    std::string remarks;
};

// "pass", "fail", or "incomplete" while a step is left (or an input has no point).
std::string LoopCheckVerdict(const LoopCheck& check);
std::string LoopInputVerdict(const LoopCheck& check, int input);

// The record's verdict: the as-left run's when there is one (what is handed over), else the as-found's.
std::string LoopRecordVerdict(const LoopCheck& asFound, const LoopCheck* asLeft);

// The process value of a point's reading (empty without a range for its input, and for a
// wire-break step, whose reading is no value of the loop): "125.000 m3/h".
std::string ProcessValueText(const LoopRecordHeader& header, const LoopSpan& span, const CapturedPoint& point);
// An as-left point's error less the as-found error at the same step; false when the as-found
// run has no reading there (or the step is a wire-break step).
bool DriftPct(const LoopCheck& asFound, const CapturedPoint& left, double& drift);

std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);
// Header row and a row a captured point (as found, then as left), CRLF.
std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);
