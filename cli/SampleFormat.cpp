#include "SampleFormat.h"

#include "InputUnits.h"
#include "ReadStatus.h"

#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `text[i]`, or 0 when none starts there.
size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned min;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
    else return 0;
    if (i + length > text.size()) return 0;
    unsigned code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string ModeJson(const ModuleInfo& m)
{
    const char* mode = ModeName(m.mode);
    return mode ? "\"" + std::string(mode) + "\"" : "null";
}

EngineeringValue ValueOf(const ModuleInfo& m, uint16_t raw)
{
    return ToEngineering(m.ModelIndex(), m.mode, raw);
}

// The four inputs as JSON arrays: values in engineering units, raw registers, range marks.
struct InputArrays {
    std::string values, raws, marks;
};

InputArrays ArraysOf(const ModuleInfo& m, const InputSample& s)
{
    InputArrays a{"[", "[", "["};
    for (int k = 0; k < 4; ++k) {
        const EngineeringValue v = ValueOf(m, s.raw[k]);
        const char* sep = k ? ", " : "";
        a.values += sep + FormatEngineering(v.value);
        a.raws += sep + std::to_string(s.raw[k]);
        a.marks += sep + JsonString(RangeMarkName(v.mark));
    }
    a.values += "]", a.raws += "]", a.marks += "]";
    return a;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string IsoTime(std::chrono::system_clock::time_point t)
{
    return IsoUtcMs(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::string ModuleText(const ModuleInfo& m, const LineSetting& line)
{
    char text[200];
    const char* mode = ModeName(m.mode);
    std::snprintf(text, sizeof text, "ID %u, %u baud, parity %s, mode %s, %s", m.id, line.baud, ParityName(line.parity),
                  mode ? mode : "none", ModelName(m.model));
    return text;
}

std::string ModuleJson(const ModuleInfo& m, const LineSetting& line)
{
    char text[240];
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
    if (known) {
        row.model = SampleModelText(m.ModelIndex());
        row.mode = SampleModeText(m.ModelIndex(), m.mode);
    }
    if (known && status == kReadOk) SetSampleInputs(row, m.ModelIndex(), m.mode, s.raw);
    return SampleCsvRow(row);
}

namespace {

std::string MessageJson(const ModuleInfo& m, const InputSample& s, long seq, const std::string& status,
                        bool withInputs)
{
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
