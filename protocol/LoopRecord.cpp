/*
 * Writes a loop check as a JSON document or as CSV rows, and derives its verdicts. An input's
 * verdict comes from the points captured for it and the steps still ahead; the check's verdict
 * combines those of the chosen inputs, and the JSON document carries both. The CSV text has one
 * row for each captured point with that point's own result, so an input without captures does not
 * appear there. Both writers only read their arguments and return text.
 */
#include "LoopRecord.h"

#include "JsonText.h"
#include "SampleRow.h"

#include <cstdio>
#include <iterator>

namespace {

const char* ParityWord(char parity)
{
    // Any character other than O or E is written as none.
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
    // Looks for steps of this input from the current one on; once the index reaches the end,
    // nothing is left.
    for (size_t i = check.CurrentIndex(); i < check.Steps().size(); ++i) left = left || check.Steps()[i].input == input;
    for (const CapturedPoint& p : check.Captured()) {
        if (p.step.input != input) continue;
        any = true;
        // Only PointResult::Fail counts against the input; other results do not stop it from
        // passing.
        failed = failed || p.result == PointResult::Fail;
    }
    // A failed point decides at once, even with steps still ahead.
    if (failed) return "fail";
    // An input with no captured point is incomplete even when no step is left for it, so a pass
    // always rests on at least one point.
    return any && !left ? "pass" : "incomplete";
}

std::string LoopCheckVerdict(const LoopCheck& check)
{
    bool incomplete = false;
    for (const int input : check.Settings().inputs) {
        const std::string verdict = LoopInputVerdict(check, input);
        if (verdict == "fail") return "fail";
        // Incomplete is only remembered here, because a later input may still fail: incomplete
        // followed by fail gives "fail".
        incomplete = incomplete || verdict == "incomplete";
    }
    // Without the test for an empty list, a check of no inputs would come out as a pass.
    return incomplete || check.Settings().inputs.empty() ? "incomplete" : "pass";
}

std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& check)
{
    const LoopCheckSettings& s = check.Settings();
    const LoopSpan& span = check.Span();
    const std::string mode = SampleModeText(s.model, s.mode);
    // Written by appending piece by piece: one document, no temporaries joined in front.
    std::string out = "{\n  \"schema\": \"velmor-loop-check/1\",\n";
    out += "  \"module\": {\"port\": ";
    // JsonString brings its own quotes, so none are written around it, unlike the fixed words such
    // as the parity.
    out += JsonString(header.port);
    out += ", \"id\": ";
    out += std::to_string(header.id);
    out += ", \"baud\": ";
    out += std::to_string(header.baud);
    out += ", \"parity\": \"";
    out += ParityWord(header.parity);
    out += "\", \"model\": \"";
    out += SampleModelText(s.model);
    out += "\", \"mode\": ";
    out += mode.empty() ? std::string("null") : JsonString(mode);
    out += "},\n  \"technician\": ";
    out += JsonString(header.technician);
    out += ",\n  \"equipment\": ";
    out += JsonString(header.equipment);
    out += ",\n  \"start\": \"";
    out += IsoUtcMs(header.startMs);
    out += "\",\n  \"end\": \"";
    out += IsoUtcMs(header.endMs);
    out += "\",\n  \"span\": {\"low\": ";
    out += FormatEngineering(span.low);
    out += ", \"high\": ";
    out += FormatEngineering(span.high);
    out += ", \"unit\": \"";
    out += UnitName(span.unit);
    out += "\"},\n  \"tolerance_pct\": ";
    out += Percent(s.tolerancePct);
    out += ", \"adjust_pct\": ";
    // A limit of zero or below is written as null, so a reader can tell it from a real percentage.
    out += s.adjustPct > 0 ? Percent(s.adjustPct) : std::string("null");
    out += ", \"settle_s\": ";
    // Milliseconds become seconds with three decimals: 1500 is written as 1.500.
    out += Percent(static_cast<double>(s.settleMs) / 1000);
    out += ",\n  \"points\": [";
    for (size_t i = 0; i < check.Captured().size(); ++i) {
        const CapturedPoint& p = check.Captured()[i];
        // The comma goes before each point but the first, since JSON allows none after the last.
        out += i ? ",\n" : "\n";
        out += "    {\"input\": ";
        out += std::to_string(p.step.input);
        out += ", \"tag\": ";
        out += JsonString(TagOf(header, p.step.input));
        out += ", \"point_pct\": ";
        // A wire break has no point on the span, so its percentage and its error are null, while
        // expected, reading, min and max are still written.
        out += p.step.wireBreak ? std::string("null") : Percent(p.step.pct);
        out += ", \"wire_break\": ";
        out += p.step.wireBreak ? "true" : "false";
        out += ", \"expected\": ";
        out += FormatEngineering(p.step.expected);
        out += ", \"reading\": ";
        out += FormatEngineering(p.reading);
        out += ", \"min\": ";
        out += FormatEngineering(p.min);
        out += ", \"max\": ";
        out += FormatEngineering(p.max);
        out += ", \"samples\": ";
        out += std::to_string(p.samples);
        out += ", \"error_pct\": ";
        out += p.step.wireBreak ? std::string("null") : Percent(p.errorPct);
        out += ", \"result\": \"";
        out += PointResultName(p.result);
        out += "\", \"time\": \"";
        out += IsoUtcMs(p.timeMs);
        out += "\"}";
    }
    out += check.Captured().empty() ? "],\n" : "\n  ],\n";
    out += "  \"inputs\": [";
    // Goes over the chosen inputs, not the captured points, so an input not yet reached is listed
    // too, as incomplete.
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        out += i ? ", " : "";
        out += "{\"input\": ";
        out += std::to_string(s.inputs[i]);
        out += ", \"tag\": ";
        out += JsonString(TagOf(header, s.inputs[i]));
        out += ", \"result\": \"";
        out += LoopInputVerdict(check, s.inputs[i]);
        out += "\"}";
    }
    out += "],\n  \"result\": \"";
    out += LoopCheckVerdict(check);
    out += "\",\n  \"remarks\": ";
    out += JsonString(header.remarks);
    out += "\n}\n";
    return out;
}

std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& check)
{
    const LoopCheckSettings& s = check.Settings();
    std::string out = "time,port,id,model,mode,input,tag,point_pct,expected,reading,min,max,samples,error_pct,"
                      "tolerance_pct,result,unit,technician,equipment\r\n";
    for (const CapturedPoint& p : check.Captured()) {
        // The order must match the 19 columns of the header line above; nothing else ties them
        // together. The port, tag, technician and equipment are free text and go through CsvField.
        // A wire break puts words in point_pct and leaves error_pct empty.
        const std::string fields[] = {
            IsoUtcMs(p.timeMs), CsvField(header.port), std::to_string(header.id), SampleModelText(s.model),
            SampleModeText(s.model, s.mode), std::to_string(p.step.input), CsvField(TagOf(header, p.step.input)),
            p.step.wireBreak ? "wire break" : Percent(p.step.pct), FormatEngineering(p.step.expected),
            FormatEngineering(p.reading), FormatEngineering(p.min), FormatEngineering(p.max), std::to_string(p.samples),
            p.step.wireBreak ? "" : Percent(p.errorPct), Percent(s.tolerancePct), PointResultName(p.result),
            UnitName(check.Span().unit), CsvField(header.technician), CsvField(header.equipment)};
        for (size_t k = 0; k < std::size(fields); ++k) {
            if (k) out += ',';
            out += fields[k];
        }
        out += "\r\n";
    }
    return out;
}
