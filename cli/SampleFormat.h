#pragma once
// How velmor writes what it read: a module's parameters and a sample of the four inputs, as
// text, CSV (the system's one sample format, SampleRow.h: one row a read, whatever its verdict)
// or JSON (one object a line, with the published sample's fields).

#include "JsonText.h"
#include "ModuleQuery.h"
#include "SampleRow.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

// "2026-12-17T09:18:35.123Z"
std::string IsoTime(std::chrono::system_clock::time_point t);

// {"id": 1, "baud": 9600, "parity": "none", "mode": "0-20mA", "model": "KVT-6150-I20"}
std::string ModuleJson(const ModuleInfo& m, const LineSetting& line);

struct InputSample {
    std::chrono::system_clock::time_point time;
    std::array<uint16_t, 4> raw{};
};

std::string SampleText(const ModuleInfo& m, const InputSample& s);
// The sample's CSV row, with its CRLF: `status` "ok" carries the inputs, any other ("no
// response", ...) none. `m` may be a module whose parameters were never read (model and mode
// empty then).
std::string SampleCsv(const std::string& port, const ModuleInfo& m, bool known, const InputSample& s,
                      const std::string& status);
// The published sample's fields for a sample read ("ok"), with `inputs` beside `values` (the
// name read --json used before; kept for callers that read it).
std::string SampleJson(const ModuleInfo& m, const InputSample& s, long seq);
// The message published for a sample: time, id, seq (the module's sample number, 1, 2, ...:
// a consumer can tell a repeated delivery from a new sample), model, mode, unit, values, raw,
// marks and status ("ok", or why there are no values: "no response", "check failure",
// "exception 02", ...; values, raw and marks are null then).
std::string SampleMessage(const ModuleInfo& m, const InputSample& s, long seq, const std::string& status);
// A sample's status as written and published: the words the dialog's session log uses ("ok",
// "no response", "check failure", "exception 02", ...).
std::string SampleStatusOf(const Result& r);
