/*
 * Writes loop checks, finished or cut short, as a JSON record and two CSV tables, with the prompts
 * and verdicts that go with them. The verdicts build on one another: an input's from its steps and
 * points, a run's from its inputs, the record's from the run that counts. The writers take the
 * header, a first run and an optional as-left run, and change none of them. Drift and adjustment
 * come from the same two helpers in all three outputs, so the figures agree. The two runs need the
 * same step list, because their points are matched by step index.
 */
#include "LoopRecord.h"

#include "CalendarDate.h"
#include "JsonText.h"
#include "LoopRecordFile.h"
#include "NumberText.h"
#include "SampleRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

const char* ParityWord(char parity)
{
    // Any letter other than 'O' and 'E' comes out as "none", so an unknown parity is not told
    // apart from no parity.
    return parity == 'O' ? "odd" : parity == 'E' ? "even" : "none";
}

// A percentage as the record keeps it: three decimals.
std::string Percent(double value)
{
    return FixedText(value, 3);
}

// A row of cells (each written already) with its CRLF.
template <size_t N>
void AppendCsvRow(std::string& out, const std::string (&cells)[N])
{
    // N comes from the array itself. Cells are joined as they are: free text has to go through
    // CsvField first, or a comma in a tag would shift every column after it.
    for (size_t k = 0; k < N; ++k) {
        if (k) out += ',';
        out += cells[k];
    }
    out += "\r\n";
}

} // namespace

void ApplyLoopSheet(const LoopSheet& sheet, LoopRecordHeader& header)
{
    header.workOrder = sheet.workOrder;
    header.asset = sheet.asset;
    header.technician = sheet.technician;
    header.witness = sheet.witness;
    header.approver = sheet.approver;
    header.equipment = sheet.equipment;
    // Filled by position, so the order here must match the members of TestEquipment. The overdue
    // flag needs both the sheet's permission and a due date that has passed: permission given for
    // equipment still in date is recorded as false.
    header.equipmentDetail = {sheet.equipmentModel, sheet.equipmentSerial, sheet.equipmentCertificate,
                              sheet.equipmentDue, sheet.allowOverdue && DateHasPassed(sheet.equipmentDue)};
    header.moduleTag = sheet.moduleTag;
    header.planFile = sheet.planFile;
    header.panel = sheet.panel;
}

std::string LoopTag(const LoopRecordHeader& header, int input)
{
    // Looked up with find, as the header is const and must not gain an entry. An input without a
    // tag gives an empty string, which LoopInputName takes as no tag.
    const auto found = header.tags.find(input);
    return found == header.tags.end() ? std::string() : found->second;
}

std::string LoopInputName(const LoopRecordHeader& header, int input)
{
    const std::string tag = LoopTag(header, input);
    return "AI" + std::to_string(input) + (tag.empty() ? "" : " " + tag);
}

std::string SpanValueText(double value, const LoopSpan& span)
{
    return FixedText(value, 3) + " " + UnitName(span.unit);
}

// Call it only while the check is not Done(), because Current() indexes the step list directly.
// With input 0 tagged FT-101 and 12 asked, the text is "AI0 FT-101: set 12.000" followed by the
// span's unit.
std::string StepAsk(const LoopCheck& check, const LoopRecordHeader& header)
{
    const LoopStep& step = check.Current();
    if (step.wireBreak) return LoopInputName(header, step.input) + ": " + OpenLoopAsk();
    return LoopInputName(header, step.input) + ": set " + SpanValueText(step.expected, check.Span());
}

// The unit stands in brackets only when the input has a range that names one: "AI0 FT-101 at 50 %:
// the control system shows (m3/h)?". Otherwise the question ends with "shows?".
std::string ControlSystemAsk(const LoopRecordHeader& header, const CapturedPoint& p)
{
    const auto range = header.ranges.find(p.step.input);
    const std::string unit = range == header.ranges.end() ? std::string() : range->second.unit;
    return LoopInputName(header, p.step.input) + " at " + ShortNumberText(p.step.pct) + " %: the control system shows" +
           (unit.empty() ? "" : " (" + unit + ")") + "?";
}

// Works in two passes: the first makes sure that each step of this input has a point, the second
// gathers failed and undecided points. An Adjust result sets neither flag, so an input whose
// points only ask for adjustment still passes.
Verdict LoopInputVerdict(const LoopCheck& check, int input)
{
    // A step skipped or never reached leaves the input unproven: incomplete, even beside a
    // failed point (the failed points are listed on their own). So does a point whose control
    // system's reading was asked and not given.
    const LoopCheckSettings& s = check.Settings();
    bool failed = false, undecided = false, any = false;
    for (size_t i = 0; i < check.Steps().size(); ++i) {
        if (check.Steps()[i].input != input) continue;
        if (!check.IsCaptured(i)) return Verdict::Incomplete;
        any = true;
    }
    for (const CapturedPoint& p : check.Captured()) {
        if (p.step.input != input) continue;
        // Wire-break steps are exempt: ControlSystemShows refuses them, so an input with such a
        // step could otherwise never be complete.
        if (s.controlSystem && !p.step.wireBreak && !p.hasControlSystem) return Verdict::Incomplete;
        failed = failed || p.result == PointResult::Fail ||
                 (p.hasControlSystem && p.controlSystemResult == PointResult::Fail);
        undecided = undecided || p.result == PointResult::Undecidable;
    }
    // Reached when the check has no step for this input, for instance one that is not among the
    // settings' inputs. Without this line it would fall through to Pass.
    if (!any) return Verdict::Incomplete;
    // A failure outranks an undecided point. Hysteresis is judged over the whole input, so it can
    // fail an input whose points each passed on their own.
    if (failed || check.HysteresisFails(input)) return Verdict::Fail;
    return undecided ? Verdict::NotDecidable : Verdict::Pass;
}

// The weakest input decides, in the order Incomplete, Fail, NotDecidable, Pass. With input 0
// failed and input 1 still missing a step the run is Incomplete, not failed: the early return
// drops what was gathered before it.
Verdict LoopCheckVerdict(const LoopCheck& check)
{
    bool failed = false, undecided = false;
    for (const int input : check.Settings().inputs) {
        const Verdict verdict = LoopInputVerdict(check, input);
        if (verdict == Verdict::Incomplete) return Verdict::Incomplete;
        failed = failed || verdict == Verdict::Fail;
        undecided = undecided || verdict == Verdict::NotDecidable;
    }
    // With no inputs the loop above proved nothing, yet both flags are false; without this line an
    // empty check would pass.
    if (check.Settings().inputs.empty()) return Verdict::Incomplete;
    return failed ? Verdict::Fail : undecided ? Verdict::NotDecidable : Verdict::Pass;
}

namespace {

// The members of one JSON object on one line: {"key": value, ...}. Values are JSON text.
// Appended piece by piece (mingw's GCC 12 warns of an overlapping copy for a string joined in
// front of a temporary).
class JsonMembers {
public:
    // The brace is written at once and the members go straight into the caller's string, so
    // nothing else may be appended to that string until the object is closed.
    explicit JsonMembers(std::string& out) : m_out(out) { m_out += '{'; }
    JsonMembers& Add(const char* key, const std::string& json)
    {
        if (m_count++) m_out += ", ";
        m_out += '"';
        m_out += key;
        m_out += "\": ";
        m_out += json;
        return *this;
    }
    // Not left to a destructor: LoopRecordJson twice omits it on purpose and strips the opening
    // brace, to place the members directly in the surrounding object.
    void Close() { m_out += '}'; }

private:
    std::string& m_out;
    int m_count = 0;
};

// Both arguments are evaluated before the call, so `json` is built even when the value is absent.
// The helper only chooses between two texts; it cannot guard a lookup or a dereference made in its
// argument.
std::string OrNull(bool present, const std::string& json)
{
    return present ? json : std::string("null");
}

// An input's hysteresis as a CSV cell: empty without a point read both ways (or a run).
std::string HysteresisCell(const LoopCheck* run, int input)
{
    double pct = 0;
    // The run is tested first, so a null one gives an empty cell, and `pct` is read only after
    // HysteresisPct returned true.
    return run && run->HysteresisPct(input, pct) ? Percent(pct) : std::string();
}

} // namespace

// An as-left run decides alone: a point that failed as found and was then adjusted into tolerance
// still gives a passing record, and an as-left run cut short makes the record Incomplete even when
// the as-found run passed.
Verdict LoopRecordVerdict(const LoopCheck& asFound, const LoopCheck* asLeft)
{
    return LoopCheckVerdict(asLeft ? *asLeft : asFound);
}

std::string ProcessValueText(const LoopRecordHeader& header, const LoopSpan& span, const CapturedPoint& point)
{
    const auto range = header.ranges.find(point.step.input);
    if (range == header.ranges.end() || point.step.wireBreak) return std::string();
    const double value =
        range->second.low + (point.reading - span.low) / span.Width() * (range->second.high - range->second.low);
    const std::string text = FixedText(value, 3);
    return range->second.unit.empty() ? text : text + " " + range->second.unit;
}

// The signed change of the error, left minus found: from 0.40 % to 0.05 % gives -0.35. Matching by
// step index keeps the way up and the way down apart where they share a percentage. On false
// `adjustment` is left as it was.
bool AdjustmentPct(const LoopCheck& asFound, const CapturedPoint& left, double& adjustment)
{
    if (left.step.wireBreak) return false;
    for (const CapturedPoint& found : asFound.Captured())
        if (found.index == left.index) {
            adjustment = left.errorPct - found.errorPct;
            return true;
        }
    return false;
}

bool DriftPct(const LoopRecordHeader& header, const CapturedPoint& found, double& drift)
{
    if (found.step.wireBreak) return false;
    // Matched by input and percentage rather than by step index; the small margin keeps
    // floating-point rounding from hiding a match. An error of 0.10 % then and 0.30 % now is a
    // drift of +0.20.
    for (const PreviousPoint& before : header.previous)
        if (before.input == found.step.input && std::fabs(before.pct - found.step.pct) < 1e-9) {
            drift = found.errorPct - before.errorPct;
            return true;
        }
    return false;
}

std::string EquipmentText(const std::string& text, const TestEquipment& e)
{
    std::string out = text;
    // The pairs hold references, so the equipment's texts are not copied. A comma is put only when
    // something stands before it: the text "calibrator" with just the serial 123 gives
    // "calibrator, serial 123", and without the text "serial 123".
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"model ", e.model},
                                      {"serial ", e.serial},
                                      {"certificate ", e.certificate},
                                      {"calibration due ", e.due}})
        if (!value.empty()) out += (out.empty() ? "" : ", ") + std::string(name) + value;
    return out;
}

bool IsPeriodic(const LoopRecordHeader& header)
{
    // Only this exact word makes a check periodic. For any other kind RunName gives one name to
    // both runs and LoopRecordCmms leaves the as-found columns empty.
    return header.kind == "periodic";
}

const char* RunName(const LoopRecordHeader& header, bool asLeft)
{
    if (!IsPeriodic(header)) return "loop check";
    return asLeft ? "as left" : "as found";
}

namespace {

// A process value as JSON: the number alone (the unit is the input's), or null.
std::string ProcessJson(const LoopRecordHeader& header, const LoopSpan& span, const CapturedPoint& point)
{
    const std::string text = ProcessValueText(header, span, point);
    // The cut is at the first space, which stands between number and unit: "127.500 m3/h" leaves
    // 127.500. Without a unit there is no space, find gives npos and substr keeps the whole
    // number.
    return text.empty() ? std::string("null") : text.substr(0, text.find(' '));
}

// A run's points, each on a line of its own: the as-found run's with their drift against the
// previous record, the as-left run's with their adjustment.
void AppendPoints(std::string& out, const LoopRecordHeader& header, const LoopCheck& run, const LoopCheck* asFound,
                  const char* indent)
{
    out += "[";
    for (size_t i = 0; i < run.Captured().size(); ++i) {
        const CapturedPoint& p = run.Captured()[i];
        out += i ? ",\n" : "\n";
        out += indent;
        double change = 0;
        // `asFound` is null for the first run and set for the as-left run, so it picks both the
        // figure worked out here and the key it is written under below.
        const bool hasChange = asFound ? AdjustmentPct(*asFound, p, change) : DriftPct(header, p, change);
        JsonMembers members(out);
        members.Add("step", std::to_string(p.index))
            .Add("input", std::to_string(p.step.input))
            .Add("tag", JsonString(LoopTag(header, p.step.input)))
            .Add("point_pct", OrNull(!p.step.wireBreak, Percent(p.step.pct)))
            .Add("wire_break", p.step.wireBreak ? "true" : "false")
            .Add("expected", FormatEngineering(p.step.expected))
            .Add("reading", FormatEngineering(p.reading))
            .Add("min", FormatEngineering(p.min))
            .Add("max", FormatEngineering(p.max))
            .Add("samples", std::to_string(p.samples))
            .Add("stddev", OrNull(p.hasStdDev, FixedText(p.stdDev, 6)))
            .Add("error_pct", OrNull(!p.step.wireBreak, Percent(p.errorPct)))
            .Add("uncertainty", OrNull(p.hasUncertainty, FixedText(p.uncertainty.expanded, 6)))
            .Add("uncertainty_pct", OrNull(p.hasUncertainty, FixedText(p.uncertainty.expandedPct, 4)))
            .Add("tur", OrNull(p.hasUncertainty, FixedText(p.uncertainty.tur, 2)))
            .Add("tur_below_4", OrNull(p.hasUncertainty, p.uncertainty.tur < kLowTur ? "true" : "false"))
            .Add("result", JsonString(PointResultName(p.result)))
            .Add("hmi_reading", OrNull(p.hasControlSystem, FormatEngineering(p.controlSystemReading)))
            .Add("hmi_error_pct", OrNull(p.hasControlSystem, Percent(p.controlSystemErrorPct)))
            .Add("hmi_result", OrNull(p.hasControlSystem, JsonString(PointResultName(p.controlSystemResult))))
            .Add("time", JsonString(IsoUtcMs(p.timeMs)))
            .Add("process_value", ProcessJson(header, run.Span(), p))
            .Add(asFound ? "adjustment_pct" : "drift_pct", OrNull(hasChange, Percent(change)))
            .Add("remark", JsonString(p.remark));
        members.Close();
    }
    // A run without points stays "[]" on one line. `indent` must be at least two characters long,
    // since two are taken off its length.
    if (!run.Captured().empty()) {
        out += '\n';
        out.append(indent, std::strlen(indent) - 2); // the bracket two to the left of the points
    }
    out += ']';
}

// The steps the technician skipped, as [{"step": 3, "input": 0, "point_pct": 75.000}, ...].
std::string SkippedJson(const LoopCheck& run)
{
    std::string out = "[";
    for (const size_t index : run.Skipped()) {
        const LoopStep& step = run.Steps()[index];
        // The opening bracket is already there, so a size above 1 means that an entry was written
        // before this one.
        if (out.size() > 1) out += ", ";
        JsonMembers(out)
            .Add("step", std::to_string(index))
            .Add("input", std::to_string(step.input))
            .Add("point_pct", OrNull(!step.wireBreak, Percent(step.pct)))
            .Add("wire_break", step.wireBreak ? "true" : "false")
            .Close();
    }
    return out + "]";
}

void AppendInputs(std::string& out, const LoopRecordHeader& header, const LoopCheck& run)
{
    const std::vector<int>& inputs = run.Settings().inputs;
    out += "[";
    for (size_t i = 0; i < inputs.size(); ++i) {
        out += i ? ", " : "";
        const auto range = header.ranges.find(inputs[i]);
        std::string process = "null";
        if (range != header.ranges.end()) {
            // JsonMembers appends, so the "null" has to go first, or the object would follow it
            // and break the JSON.
            process.clear();
            JsonMembers(process)
                .Add("low", FormatEngineering(range->second.low))
                .Add("high", FormatEngineering(range->second.high))
                .Add("unit", JsonString(range->second.unit))
                .Close();
        }
        double hysteresis = 0;
        const bool hasHysteresis = run.HysteresisPct(inputs[i], hysteresis);
        JsonMembers(out)
            .Add("input", std::to_string(inputs[i]))
            .Add("tag", JsonString(LoopTag(header, inputs[i])))
            .Add("process", process)
            .Add("hysteresis_pct", OrNull(hasHysteresis, Percent(hysteresis)))
            .Add("result", JsonString(VerdictName(LoopInputVerdict(run, inputs[i]))))
            .Close();
    }
    out += "]";
}

} // namespace

// Header and settings come first, then the first run, the as-left run, the final verdict and,
// last, the digest. The text is built by hand in this fixed order because the digest is worked out
// from the text so far. Model, mode, span and bands are written once, from `check`, and the
// as-left run is expected to share them.
std::string LoopRecordJson(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft)
{
    const LoopCheckSettings& s = check.Settings();
    const LoopSpan& span = check.Span();
    const std::string mode = ModeLabel(s.model, s.mode, ModeSpelling::Dialog);
    std::string out = "{\n  \"schema\": \"velmor-loop-check/3\",\n  \"kind\": ";
    out += JsonString(header.kind);
    out += ",\n  \"module\": ";
    JsonMembers(out)
        .Add("port", JsonString(header.port))
        .Add("id", std::to_string(header.id))
        .Add("baud", std::to_string(header.baud))
        .Add("parity", JsonString(ParityWord(header.parity)))
        .Add("model", JsonString(ModelName(s.model)))
        .Add("mode", OrNull(!mode.empty(), JsonString(mode)))
        .Add("tag", OrNull(!header.moduleTag.empty(), JsonString(header.moduleTag)))
        .Close();
    // Null only when panel and plan file are both empty; with one of them given, the other is
    // written as an empty string.
    out += ",\n  \"panel\": ";
    if (header.panel.empty() && header.planFile.empty())
        out += "null";
    else
        JsonMembers(out).Add("name", JsonString(header.panel)).Add("plan", JsonString(header.planFile)).Close();
    out += ",\n  ";
    std::string who;
    // Built without Close() in a string of its own and added without its first character, the
    // brace: the names become members of the record itself, not of a nested object.
    JsonMembers(who)
        .Add("work_order", JsonString(header.workOrder))
        .Add("asset", JsonString(header.asset))
        .Add("technician", JsonString(header.technician))
        .Add("witness", JsonString(header.witness))
        .Add("approver", JsonString(header.approver));
    out += who.substr(1);
    out += ",\n  \"equipment\": ";
    const TestEquipment& e = header.equipmentDetail;
    JsonMembers(out)
        .Add("text", JsonString(header.equipment))
        .Add("model", JsonString(e.model))
        .Add("serial", JsonString(e.serial))
        .Add("certificate", JsonString(e.certificate))
        .Add("due", OrNull(!e.due.empty(), JsonString(e.due)))
        .Add("overdue_allowed", e.overdueAllowed ? "true" : "false")
        .Close();
    out += ",\n  \"previous\": ";
    // The record's name decides, not the list: a named earlier record without points gives an
    // empty array rather than null.
    if (header.previousRecord.empty()) {
        out += "null";
    } else {
        out += "{\"record\": ";
        out += JsonString(header.previousRecord);
        out += ", \"points\": [";
        for (size_t i = 0; i < header.previous.size(); ++i) {
            if (i) out += ", ";
            JsonMembers(out)
                .Add("input", std::to_string(header.previous[i].input))
                .Add("point_pct", Percent(header.previous[i].pct))
                .Add("error_pct", Percent(header.previous[i].errorPct))
                .Close();
        }
        out += "]}";
    }
    out += ",\n  \"start\": ";
    out += JsonString(IsoUtcMs(header.startMs));
    out += ",\n  \"end\": ";
    out += JsonString(IsoUtcMs(header.endMs));
    out += ",\n  \"span\": ";
    JsonMembers(out)
        .Add("low", FormatEngineering(span.low))
        .Add("high", FormatEngineering(span.high))
        .Add("unit", JsonString(UnitName(span.unit)))
        .Close();
    out += ",\n  ";
    // The bands, on one line, without braces of their own.
    std::string bands;
    // As with the names above, there is no Close() and the brace is cut off. A second band or
    // hysteresis limit of 0 means none and becomes null. The settle time goes through Percent just
    // for its three decimals: 2000 ms is written as 2.000. A `next_step` below `steps` shows a
    // check that was not yet Done().
    JsonMembers(bands)
        .Add("tolerance_pct", Percent(s.tolerancePct))
        .Add("adjust_pct", OrNull(s.adjustPct > 0, Percent(s.adjustPct)))
        .Add("settle_s", Percent(static_cast<double>(s.settleMs) / 1000))
        .Add("decision_rule", JsonString(DecisionRuleName(s.rule)))
        .Add("equipment_accuracy", OrNull(s.accuracy.Given(), JsonString(s.accuracy.text)))
        .Add("hysteresis_limit_pct", OrNull(s.hysteresisLimitPct > 0, Percent(s.hysteresisLimitPct)))
        .Add("hmi_tolerance_pct",
             OrNull(s.controlSystem, Percent(s.ControlSystemTolerance())))
        .Add("steps", std::to_string(check.Steps().size()))
        .Add("next_step", std::to_string(check.CurrentIndex()));
    out += bands.substr(1);
    out += ",\n  \"points\": ";
    AppendPoints(out, header, check, nullptr, "    ");
    out += ",\n  \"skipped\": ";
    out += SkippedJson(check);
    out += ",\n  \"inputs\": ";
    AppendInputs(out, header, check);
    // Kept apart from the final "result", so that a failure found before the adjustment stays in
    // the record after the as-left run has passed.
    out += ",\n  \"as_found_result\": ";
    out += JsonString(VerdictName(LoopCheckVerdict(check)));
    out += ",\n  \"as_left\": ";
    if (!asLeft) {
        out += "null";
    } else {
        // This object lies one level deeper, so its points are indented by six spaces instead of
        // four.
        out += "{\n    \"start\": ";
        out += JsonString(IsoUtcMs(header.leftStartMs));
        out += ",\n    \"end\": ";
        out += JsonString(IsoUtcMs(header.leftEndMs));
        out += ",\n    \"next_step\": ";
        out += std::to_string(asLeft->CurrentIndex());
        out += ",\n    \"points\": ";
        AppendPoints(out, header, *asLeft, &check, "      ");
        out += ",\n    \"skipped\": ";
        out += SkippedJson(*asLeft);
        out += ",\n    \"inputs\": ";
        AppendInputs(out, header, *asLeft);
        out += ",\n    \"result\": ";
        out += JsonString(VerdictName(LoopCheckVerdict(*asLeft)));
        out += "\n  }";
    }
    out += ",\n  \"result\": ";
    out += JsonString(VerdictName(LoopRecordVerdict(check, asLeft)));
    out += ",\n  \"remarks\": ";
    out += JsonString(header.remarks);
    // Sealed: the digest of everything above, as any reader works it out again.
    const std::string digest = RecordDigestOf(out + "\n}\n");
    // The digest was taken of the text closed right after the remarks, as if this member did not
    // exist. To compare, a reader has to remove the member with its leading comma and line break
    // and keep the rest byte for byte, so a new member belongs before the digest is worked out.
    out += ",\n  \"digest\": ";
    out += JsonString(digest);
    out += "\n}\n";
    return out;
}

// One row per captured point, then one per skipped step, first for `check` and then for the
// as-left run. A step never reached has no row. Model, mode, tolerance and decision rule come from
// `check` for both runs; the unit is the run's own.
std::string LoopRecordCsv(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft)
{
    const LoopCheckSettings& s = check.Settings();
    std::string out = "time,port,id,model,mode,input,tag,point_pct,expected,reading,min,max,samples,error_pct,"
                      "tolerance_pct,result,unit,technician,equipment,run,drift_pct,process_value,adjustment_pct,"
                      "work_order,asset,remark,uncertainty,uncertainty_pct,tur,decision_rule,hmi_reading,hmi_error_pct,"
                      "hmi_result,hysteresis_pct\r\n";
    // Every row has the header's 34 cells.
    const auto AppendRow = [&out](const std::string(&fields)[34]) { AppendCsvRow(out, fields); };
    // `asFound` does two things: being set it marks the as-left run, and it is the run the
    // adjustment is measured against. Drift and adjustment therefore never fill the same row.
    const auto rows = [&](const LoopCheck& run, const LoopCheck* asFound) {
        const char* name = RunName(header, asFound != nullptr);
        for (const CapturedPoint& p : run.Captured()) {
            double drift = 0, adjustment = 0;
            const bool hasDrift = !asFound && DriftPct(header, p, drift);
            const bool hasAdjustment = asFound && AdjustmentPct(*asFound, p, adjustment);
            const std::string fields[] = {
                IsoUtcMs(p.timeMs), CsvField(header.port), std::to_string(header.id), ModelName(s.model),
                ModeLabel(s.model, s.mode, ModeSpelling::Dialog), std::to_string(p.step.input), CsvField(LoopTag(header, p.step.input)),
                p.step.wireBreak ? "wire break" : Percent(p.step.pct), FormatEngineering(p.step.expected),
                FormatEngineering(p.reading), FormatEngineering(p.min), FormatEngineering(p.max),
                std::to_string(p.samples), p.step.wireBreak ? "" : Percent(p.errorPct), Percent(s.tolerancePct),
                PointResultName(p.result), UnitName(run.Span().unit), CsvField(header.technician),
                CsvField(header.equipment), name, hasDrift ? Percent(drift) : "",
                CsvField(ProcessValueText(header, run.Span(), p)), hasAdjustment ? Percent(adjustment) : "",
                CsvField(header.workOrder), CsvField(header.asset), CsvField(p.remark),
                p.hasUncertainty ? FixedText(p.uncertainty.expanded, 6) : "",
                p.hasUncertainty ? FixedText(p.uncertainty.expandedPct, 4) : "",
                p.hasUncertainty ? FixedText(p.uncertainty.tur, 2) : "", DecisionRuleName(s.rule),
                p.hasControlSystem ? FormatEngineering(p.controlSystemReading) : "",
                p.hasControlSystem ? Percent(p.controlSystemErrorPct) : "",
                p.hasControlSystem ? PointResultName(p.controlSystemResult) : "", HysteresisCell(&run, p.step.input)};
            // AppendRow accepts only an array of exactly 34 strings, so a row with a cell too few
            // or too many does not compile. A new column needs its name in the header line, a cell
            // in both kinds of row and the new count, at the same position in each.
            AppendRow(fields);
        }
        // A skipped step is a row of its own, with no reading: the import sees it unproven.
        for (const size_t index : run.Skipped()) {
            const LoopStep& step = run.Steps()[index];
            // Cells stay empty where nothing was measured, the time among them because Skip
            // records none, while the sample count is a plain 0.
            const std::string fields[] = {
                "", CsvField(header.port), std::to_string(header.id), ModelName(s.model),
                ModeLabel(s.model, s.mode, ModeSpelling::Dialog), std::to_string(step.input), CsvField(LoopTag(header, step.input)),
                step.wireBreak ? "wire break" : Percent(step.pct), FormatEngineering(step.expected), "", "", "", "0", "",
                Percent(s.tolerancePct), "skipped", UnitName(run.Span().unit), CsvField(header.technician),
                CsvField(header.equipment), name, "", "", "", CsvField(header.workOrder), CsvField(header.asset), "",
                "", "", "", DecisionRuleName(s.rule), "", "", "", HysteresisCell(&run, step.input)};
            AppendRow(fields);
        }
    };
    rows(check, nullptr);
    if (asLeft) rows(*asLeft, &check);
    return out;
}

// One row per step of the check with its as-found and as-left states side by side, so steps never
// reached are listed too. For a check that is not periodic `asLeft` is ignored.
std::string LoopRecordCmms(const LoopRecordHeader& header, const LoopCheck& check, const LoopCheck* asLeft)
{
    // An initial check's one run is the state the loop is handed over in: its as-left state.
    const LoopCheck* found = IsPeriodic(header) ? &check : nullptr;
    const LoopCheck* left = IsPeriodic(header) ? asLeft : &check;
    std::string out = "tag,asset,work_order,input,point_pct,expected,unit,as_found,as_found_error_pct,as_found_result,"
                      "as_left,as_left_error_pct,as_left_result,adjustment_pct,drift_pct,tolerance_pct,technician,"
                      "equipment_serial,equipment_due,time,as_found_uncertainty_pct,as_left_uncertainty_pct,"
                      "decision_rule,hmi_as_left,hmi_result,hysteresis_pct\r\n";
    // The pointer refers into the run's own list of points and holds only while that run is not
    // changed. Null means either no run or no point for this step.
    const auto pointOf = [](const LoopCheck* run, size_t index) -> const CapturedPoint* {
        if (!run) return nullptr;
        for (const CapturedPoint& p : run->Captured())
            if (p.index == index) return &p;
        return nullptr;
    };
    // A step's state in a run: its reading, error and verdict; "skipped" or nothing without one.
    const auto state = [](const LoopCheck* run, const CapturedPoint* p, size_t index, std::string (&cells)[3]) {
        // A point fills all three cells, a run without the point fills just the verdict, and no
        // run leaves all three empty. A reader of the table can thus tell a step that was not
        // checked from a run that never took place.
        if (p) {
            cells[0] = FormatEngineering(p->reading);
            cells[1] = p->step.wireBreak ? "" : Percent(p->errorPct);
            cells[2] = PointResultName(p->result);
        } else if (run) {
            const std::vector<size_t> skipped = run->Skipped();
            cells[2] = std::find(skipped.begin(), skipped.end(), index) != skipped.end() ? "skipped" : "not checked";
        }
    };
    const LoopCheckSettings& s = check.Settings();
    for (size_t index = 0; index < check.Steps().size(); ++index) {
        const LoopStep& step = check.Steps()[index];
        const CapturedPoint* f = pointOf(found, index);
        const CapturedPoint* l = pointOf(left, index);
        std::string foundCells[3], leftCells[3];
        state(found, f, index, foundCells);
        state(left, l, index, leftCells);
        double adjustment = 0, drift = 0;
        // `found` and `l` are tested first because both are dereferenced; AdjustmentPct then looks
        // up the as-found point itself and returns false when that step has none.
        const bool hasAdjustment = found && l && AdjustmentPct(*found, *l, adjustment);
        const bool hasDrift = f && DriftPct(header, *f, drift);
        // The as-left point gives the time where there is one, else the as-found point. 0 stands
        // for neither and leaves the cell empty.
        const int64_t timeMs = l ? l->timeMs : f ? f->timeMs : 0;
        // AppendCsvRow takes a row of whatever length, so these 26 cells have to be kept in the
        // header line's order and number by hand. Hysteresis is a figure of the whole input: it
        // repeats on each of its steps, and comes from the as-left run when there is one.
        const std::string fields[] = {CsvField(LoopTag(header, step.input)),
                                      CsvField(header.asset),
                                      CsvField(header.workOrder),
                                      std::to_string(step.input),
                                      step.wireBreak ? "wire break" : Percent(step.pct),
                                      FormatEngineering(step.expected),
                                      UnitName(check.Span().unit),
                                      foundCells[0],
                                      foundCells[1],
                                      foundCells[2],
                                      leftCells[0],
                                      leftCells[1],
                                      leftCells[2],
                                      hasAdjustment ? Percent(adjustment) : "",
                                      hasDrift ? Percent(drift) : "",
                                      Percent(s.tolerancePct),
                                      CsvField(header.technician),
                                      CsvField(header.equipmentDetail.serial),
                                      CsvField(header.equipmentDetail.due),
                                      timeMs ? IsoUtcMs(timeMs) : "",
                                      f && f->hasUncertainty ? FixedText(f->uncertainty.expandedPct, 4) : "",
                                      l && l->hasUncertainty ? FixedText(l->uncertainty.expandedPct, 4) : "",
                                      DecisionRuleName(s.rule),
                                      l && l->hasControlSystem ? FormatEngineering(l->controlSystemReading) : "",
                                      l && l->hasControlSystem ? PointResultName(l->controlSystemResult) : "",
                                      HysteresisCell(left ? left : found, step.input)};
        AppendCsvRow(out, fields);
    }
    return out;
}
