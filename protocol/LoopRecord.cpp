#include "LoopRecord.h"

#include "JsonText.h"
#include "SampleRow.h"

#include <cstdio>
#include <iterator>

namespace {

const char* ParityWord(char parity)
{
    return parity == 'O' ? "odd" : parity == 'E' ? "even" : "none";
}

// A percentage as the record keeps it: three decimals.
std::string Percent(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string TagOf(const LoopRecordHeader& header, int input)
{
    const auto found = header.tags.find(input);
    return found == header.tags.end() ? std::string() : found->second;
}

} // namespace

std::string LoopInputVerdict(const LoopCheck& check, int input)
{
    bool failed = false, any = false, left = false;
    for (size_t i = check.CurrentIndex(); i < check.Steps().size(); ++i) left = left || check.Steps()[i].input == input;
    for (const CapturedPoint& p : check.Captured()) {
        if (p.step.input != input) continue;
        any = true;
        failed = failed || p.result == PointResult::Fail;
    }
    if (failed) return "fail";
    return any && !left ? "pass" : "incomplete";
}

std::string LoopCheckVerdict(const LoopCheck& check)
{
    bool incomplete = false;
    for (const int input : check.Settings().inputs) {
        const std::string verdict = LoopInputVerdict(check, input);
        if (verdict == "fail") return "fail";
        incomplete = incomplete || verdict == "incomplete";
    }
    return incomplete || check.Settings().inputs.empty() ? "incomplete" : "pass";
}

std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& check)
{
    const LoopCheckSettings& s = check.Settings();
    const LoopSpan& span = check.Span();
    const char* mode = SampleModeText(s.model, s.mode);
    std::string out = "{\n  \"schema\": \"velmor-loop-check/1\",\n";
    out += "  \"module\": {\"port\": " + JsonString(header.port) + ", \"id\": " + std::to_string(header.id) +
           ", \"baud\": " + std::to_string(header.baud) + ", \"parity\": \"" + ParityWord(header.parity) +
           "\", \"model\": \"" + SampleModelText(s.model) + "\", \"mode\": " +
           (*mode ? "\"" + std::string(mode) + "\"" : std::string("null")) + "},\n";
    out += "  \"technician\": " + JsonString(header.technician) + ",\n";
    out += "  \"equipment\": " + JsonString(header.equipment) + ",\n";
    out += "  \"start\": \"" + IsoUtcMs(header.startMs) + "\",\n  \"end\": \"" + IsoUtcMs(header.endMs) + "\",\n";
    out += "  \"span\": {\"low\": " + FormatEngineering(span.low) + ", \"high\": " + FormatEngineering(span.high) +
           ", \"unit\": \"" + UnitName(span.unit) + "\"},\n";
    out += "  \"tolerance_pct\": " + Percent(s.tolerancePct) +
           ", \"adjust_pct\": " + (s.adjustPct > 0 ? Percent(s.adjustPct) : std::string("null")) +
           ", \"settle_s\": " + Percent(static_cast<double>(s.settleMs) / 1000) + ",\n";
    out += "  \"points\": [";
    for (size_t i = 0; i < check.Captured().size(); ++i) {
        const CapturedPoint& p = check.Captured()[i];
        out += std::string(i ? ",\n" : "\n") + "    {\"input\": " + std::to_string(p.step.input) +
               ", \"tag\": " + JsonString(TagOf(header, p.step.input)) +
               ", \"point_pct\": " + (p.step.wireBreak ? std::string("null") : Percent(p.step.pct)) +
               ", \"wire_break\": " + (p.step.wireBreak ? "true" : "false") +
               ", \"expected\": " + FormatEngineering(p.step.expected) + ", \"reading\": " + FormatEngineering(p.reading) +
               ", \"min\": " + FormatEngineering(p.min) + ", \"max\": " + FormatEngineering(p.max) +
               ", \"samples\": " + std::to_string(p.samples) +
               ", \"error_pct\": " + (p.step.wireBreak ? std::string("null") : Percent(p.errorPct)) +
               ", \"result\": \"" + PointResultName(p.result) + "\", \"time\": \"" + IsoUtcMs(p.timeMs) + "\"}";
    }
    out += check.Captured().empty() ? "],\n" : "\n  ],\n";
    out += "  \"inputs\": [";
    for (size_t i = 0; i < s.inputs.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"input\": " + std::to_string(s.inputs[i]) +
               ", \"tag\": " + JsonString(TagOf(header, s.inputs[i])) + ", \"result\": \"" +
               LoopInputVerdict(check, s.inputs[i]) + "\"}";
    out += "],\n  \"result\": \"" + LoopCheckVerdict(check) + "\",\n";
    out += "  \"remarks\": " + JsonString(header.remarks) + "\n}\n";
    return out;
}

std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& check)
{
    const LoopCheckSettings& s = check.Settings();
    std::string out = "time,port,id,model,mode,input,tag,point_pct,expected,reading,min,max,samples,error_pct,"
                      "tolerance_pct,result,unit,technician,equipment\r\n";
    for (const CapturedPoint& p : check.Captured()) {
        const std::string fields[] = {
            IsoUtcMs(p.timeMs), CsvField(header.port), std::to_string(header.id), SampleModelText(s.model),
            SampleModeText(s.model, s.mode), std::to_string(p.step.input), CsvField(TagOf(header, p.step.input)),
            p.step.wireBreak ? "wire break" : Percent(p.step.pct), FormatEngineering(p.step.expected),
            FormatEngineering(p.reading), FormatEngineering(p.min), FormatEngineering(p.max), std::to_string(p.samples),
            p.step.wireBreak ? "" : Percent(p.errorPct), Percent(s.tolerancePct), PointResultName(p.result),
            UnitName(check.Span().unit), CsvField(header.technician), CsvField(header.equipment)};
        for (size_t k = 0; k < std::size(fields); ++k) out += (k ? "," : "") + fields[k];
        out += "\r\n";
    }
    return out;
}
