/*
 * Turns module parameters and samples into text, CSV and JSON. For text and JSON, ValueOf makes
 * values, units and range marks from raw registers by the module's model and mode. SampleJson and
 * SampleMessage share MessageJson; there and in SampleCsv the status string decides whether inputs
 * are written.
 */
#include "SampleFormat.h"

#include "InputUnits.h"
#include "ReadStatus.h"

#include <cstdio>

namespace {

// The quotes are part of the result, so that a mode without a name comes out as a bare JSON null,
// not a string.
std::string ModeJson(const ModuleInfo& m)
{
    const char* mode = ModeName(m.mode);
    return mode ? std::string("\"") + mode + "\"" : "null";
}

EngineeringValue ValueOf(const ModuleInfo& m, uint16_t raw)
{
    return ToEngineering(m.model, m.mode, raw);
}

// The four inputs as JSON arrays: values in engineering units, raw registers, range marks.
struct InputArrays {
    std::string values, raws, marks;
};

InputArrays ArraysOf(const ModuleInfo& m, const InputSample& s)
{
    // The three arrays grow in step, so position k is input AIk in each.
    InputArrays a{"[", "[", "["};
    for (int k = 0; k < 4; ++k) {
        const EngineeringValue v = ValueOf(m, s.raw[k]);
        const char* sep = k ? ", " : "";
        // Appended piece by piece (GCC 12 at -O3 warns falsely of sep + a temporary string).
        a.values += sep;
        a.values += FormatEngineering(v.value);
        a.raws += sep;
        a.raws += std::to_string(s.raw[k]);
        a.marks += sep;
        a.marks += JsonString(RangeMarkName(v.mark));
    }
    a.values += "]", a.raws += "]", a.marks += "]";
    return a;
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point t)
{
    return IsoUtcMs(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::string ModuleJson(const ModuleInfo& m, const LineSetting& line)
{
    char text[240];
    // The temporary string from ModeJson lives until the call ends, so its c_str() is valid here.
    // snprintf cuts the object at 239 characters.
    std::snprintf(text, sizeof text, "{\"id\": %u, \"baud\": %u, \"parity\": \"%s\", \"mode\": %s, \"model\": \"%s\"}", m.id,
                  line.baud, ParityName(line.parity), ModeJson(m).c_str(), ModelName(m.model));
    return text;
}

std::string SampleText(const ModuleInfo& m, const InputSample& s)
{
    std::string line;
    for (int k = 0; k < 4; ++k) {
        const EngineeringValue v = ValueOf(m, s.raw[k]);
        line += (k ? "  AI" : "AI") + std::to_string(k) + " " + FormatEngineering(v.value) + " " + UnitName(v.unit);
        if (v.mark != RangeMark::InRange) line += std::string(" (") + RangeMarkName(v.mark) + ")";
    }
    return line;
}

std::string SampleCsv(const std::string& port, const ModuleInfo& m, bool known, const InputSample& s,
                      const std::string& status)
{
    SampleRow row;
    row.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.time.time_since_epoch()).count();
    row.port = port;
    row.id = m.id;
    row.status = status;
    // An unknown module still gets a row with time, port, id and status; inputs need both known
    // and kReadOk, as their conversion rests on model and mode.
    if (known) {
        row.model = ModelName(m.model);
        row.mode = ModeLabel(m.model, m.mode, ModeSpelling::Dialog);
    }
    if (known && status == kReadOk) SetSampleInputs(row, m.model, m.mode, s.raw);
    return SampleCsvRow(row);
}

namespace {

std::string MessageJson(const ModuleInfo& m, const InputSample& s, long seq, const std::string& status,
                        bool withInputs)
{
    // On any status but kReadOk a bare null replaces each array and s.raw is not read. The unit
    // comes from converting raw 0, so it is written even without a reading.
    const InputArrays a = status == kReadOk ? ArraysOf(m, s) : InputArrays{"null", "null", "null"};
    return "{\"time\": \"" + IsoTime(s.time) + "\", \"id\": " + std::to_string(m.id) + ", \"seq\": " + std::to_string(seq) +
           ", \"model\": \"" + ModelName(m.model) + "\", \"mode\": " + ModeJson(m) + ", \"unit\": \"" +
           UnitName(ValueOf(m, 0).unit) + "\", \"values\": " + a.values + (withInputs ? ", \"inputs\": " + a.values : "") +
           ", \"raw\": " + a.raws + ", \"marks\": " + a.marks + ", \"status\": " + JsonString(status) + "}";
}

} // namespace

std::string SampleJson(const ModuleInfo& m, const InputSample& s, long seq)
{
    return MessageJson(m, s, seq, kReadOk, true);
}

std::string SampleMessage(const ModuleInfo& m, const InputSample& s, long seq, const std::string& status)
{
    return MessageJson(m, s, seq, status, false);
}

std::string SampleStatusOf(const Result& r)
{
    // Ok must stay kReadOk, the text SampleCsv and MessageJson test for. Interrupted and Failed
    // have no case of their own and become "failed".
    switch (r.kind) {
    case Result::Ok: return kReadOk;
    case Result::Timeout: return kReadNoResponse;
    case Result::CheckBytes: return kReadCheckFailure;
    case Result::Exception: return ReadExceptionStatus(r.exception);
    case Result::Mismatch: return "echo differs";
    case Result::Gone: return "device gone";
    default: return "failed";
    }
}
