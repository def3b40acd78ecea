#pragma once
// The record of a loop check: who checked which module with what, when, and every point with
// its reading and verdict. JSON is the full record (schema "velmor-loop-check/1", documented in
// the README); CSV has a row a point, for a maintenance system's import. Text only: the caller
// writes it (whole or not at all).

#include "LoopCheck.h"

#include <cstdint>
#include <map>
#include <string>

struct LoopRecordHeader {
    std::string port; // "COM5" or a device path
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
    std::string technician;
    std::string equipment; // the calibrator: model, serial, calibration due
    int64_t startMs = 0;   // since 1970, UTC
    int64_t endMs = 0;
    std::map<int, std::string> tags; // input -> loop tag ("FT-101")
    std::string remarks;
};

// "pass", "fail", or "incomplete" while a step is left (or an input has no point).
std::string LoopCheckVerdict(const LoopCheck& check);
std::string LoopInputVerdict(const LoopCheck& check, int input);

std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& check);
// Header row and a row a captured point, CRLF.
std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& check);
