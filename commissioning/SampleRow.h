#pragma once
// One read of a module's four inputs as every log of the system keeps it (the dialog's session
// log, velmor read --csv): one CSV row per read whatever its verdict, RFC 4180 with CRLF line
// ends and a header row. Pure text, no I/O.
//
// Columns: time (ISO 8601 UTC, milliseconds), port, id, model, mode (empty on a V10),
// AI0_raw..AI3_raw, AI0..AI3 (engineering units, at most three decimals), unit, marks (the
// inputs beyond the 4~20mA limits, "AI0 over range; AI3 failure low"), status ("ok", "no
// response", "check failure", "exception NN", ...). The inputs and the unit only on "ok" rows.

#include "CsvText.h"
#include "ModuleCatalogue.h"

#include <array>
#include <cstdint>
#include <string>

struct SampleRow {
    int64_t timeMs = 0; // since 1970-01-01 UTC
    std::string port;   // "COM3"
    int id = 1;
    std::string model;  // "KVT-6150-I20"; empty when the module was never read
    std::string mode;   // "4~20mA"; empty on a V10
    std::string status; // "ok", "no response", ...
    bool hasValues = false; // only "ok" rows carry the inputs
    std::array<uint16_t, 4> raw{};
    std::array<double, 4> value{};
    std::string unit;  // "mA" or "V"
    std::string marks; // "" or "AI0 over range; AI3 failure low"
};

// The row's model and mode, and the inputs from the raw registers in engineering units with
// their unit and marks: an "ok" row.
void SetSampleInputs(SampleRow& row, Model model, Mode mode, const std::array<uint16_t, 4>& raw);

// The header row and a row, each with its CRLF.
const char* SampleCsvHeader();
std::string SampleCsvRow(const SampleRow& row);
// "2026-12-17T12:04:43.123Z", the same on every platform for any time.
std::string IsoUtcMs(int64_t timeMs);
