// velmor loopcheck: a loop check of one module's inputs with a calibrator, on a terminal (the
// user captures) or with --auto (captured when stable), and its record.

#include "Commands.h"

#include "CalendarDate.h"
#include "CommandSupport.h"
#include "CsvText.h"
#include "FieldWords.h"
#include "Journal.h"
#include "LoopCheck.h"
#include "LoopRecord.h"
#include "LoopRecordFile.h"
#include "LoopReport.h"
#include "ModuleQuery.h"
#include "NumberText.h"
#include "RecordFiles.h"
#include "SampleFormat.h"
#include "StopSignals.h"
#include "TerminalKeys.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace {

// The pace of the readings: one about every 250 ms, in both modes.
constexpr auto kPollEvery = std::chrono::milliseconds(250);
constexpr size_t kRecordMaxBytes = 16u << 20; // a record of thousands of points is well below

// Wall-clock time in milliseconds since the epoch, for the times in the record and for the samples
// given to LoopCheck. The pace of the loop is kept with Clock instead.
int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "AI1 FT-101 50%", "AI1 FT-101 wire break"
std::string PointName(const LoopStep& step, const LoopRecordHeader& header)
{
    // Piece by piece: GCC 12 at -O3 warns falsely of a join that starts with a literal.
    std::string name = LoopInputName(header, step.input);
    if (step.wireBreak) return name + " wire break";
    name += ' ';
    name += ShortNumberText(step.pct);
    name += '%';
    return name;
}

std::string Captured(const CapturedPoint& p, const LoopCheck& check, const LoopRecordHeader& header)
{
    const std::string note = ReadingNote(p, check.Settings().model, check.Settings().mode);
    std::string text = PointName(p.step, header) + ": " + SpanValueText(p.reading, check.Span());
    if (!p.step.wireBreak) text += ", error " + FixedText(p.errorPct, 3) + " % of span";
    if (p.hasUncertainty) {
        text += ", U " + FixedText(p.uncertainty.expandedPct, 3) + " %, TUR " + FixedText(p.uncertainty.tur, 1);
        if (p.uncertainty.tur < kLowTur) text += " (below 4)";
    }
    text += ": ";
    text += PointResultName(p.result);
    return note.empty() ? text : text + " (" + note + ")";
}

// What the control system shows for the point captured last: asked on the terminal, or read
// as a line of standard input when that is no terminal, until it is a number. False when the
// input ended (the point stays without it: its input is incomplete).
bool AskControlSystem(LoopCheck& check, const LoopRecordHeader& header, TerminalKeys* keys)
{
    const CapturedPoint& p = check.Captured().back();
    const auto range = header.ranges.find(p.step.input);
    if (range == header.ranges.end()) return false;
    for (;;) {
        std::string line;
        if (keys) {
            std::fprintf(stderr, "\r\033[K%s ", ControlSystemAsk(header, p).c_str());
            if (!keys->Line(line)) return false;
        } else {
            if (!Print(ControlSystemAsk(header, p))) return false;
            char buffer[256];
            if (!std::fgets(buffer, sizeof buffer, stdin)) return false;
            line = buffer;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        double value = 0;
        if (ParseDecimal(line, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), value) &&
            check.ControlSystemShows(value, range->second.low, range->second.high))
            return true;
        Tell(Priority::Warning, "velmor: '%s' is no reading; asked again\n", line.c_str());
    }
}

// The record's files, each whole or not at all; false after saying why.
bool WriteRecord(const LoopCheckOptions& o, const LoopRecordHeader& header, const LoopCheck& found, const LoopCheck* left)
{
    const std::string bom = o.csvBom ? kUtf8Bom : "";
    std::string error;
    // The JSON record comes first, as it is the file a later run resumes from. The chain stops at
    // the first failure: files written before it hold the new state, those after it still the old
    // one. An empty path leaves that file out, and only the two CSV files take the byte order
    // mark.
    if (!WriteWholeFile(o.recordPath, LoopRecordJson(header, found, left), error) ||
        (!o.recordCsvPath.empty() && !WriteWholeFile(o.recordCsvPath, bom + LoopRecordCsv(header, found, left), error)) ||
        (!o.recordCmmsPath.empty() &&
         !WriteWholeFile(o.recordCmmsPath, bom + LoopRecordCmms(header, found, left), error)) ||
        (!o.recordHtmlPath.empty() && !WriteWholeFile(o.recordHtmlPath, LoopReportHtml(header, found, left), error))) {
        Tell(Priority::Error, "velmor: the record cannot be written: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The difference between the settings a record was made with and this run's, as "tolerance
// 2.000 % (this run 0.250 %)"; empty when they agree. A check goes on only as it began: its
// stored readings were judged and taken under those settings, on that line.
std::string SettingsDiffer(const LineOptions& l, const LoopCheckOptions& o, const ModuleLink& link,
                           const SavedLoopRecord& saved)
{
    const auto percent = [](double v) { return FixedText(v, 3) + " %"; };
    const auto differs = [](double a, double b) { return std::fabs(a - b) > 0.0005; };
    if (differs(saved.tolerancePct, o.tolerancePct))
        return "tolerance " + percent(saved.tolerancePct) + " (this run " + percent(o.tolerancePct) + ")";
    if (differs(saved.adjustPct, o.adjustPct))
        return "adjust band " + (saved.adjustPct > 0 ? percent(saved.adjustPct) : std::string("none")) + " (this run " +
               (o.adjustPct > 0 ? percent(o.adjustPct) : std::string("none")) + ")";
    if (differs(saved.settleSeconds, o.settleSeconds))
        return "settle time " + ShortNumberText(saved.settleSeconds) + " s (this run " + ShortNumberText(o.settleSeconds) +
               " s)";
    if (saved.rule != o.decisionRule)
        return std::string("decision rule ") + DecisionRuleName(saved.rule) + " (this run " + DecisionRuleName(o.decisionRule) + ")";
    if (saved.equipmentAccuracy != o.equipmentAccuracy)
        return "equipment accuracy " + (saved.equipmentAccuracy.empty() ? std::string("none") : saved.equipmentAccuracy) +
               " (this run " + (o.equipmentAccuracy.empty() ? std::string("none") : o.equipmentAccuracy) + ")";
    if (differs(saved.hysteresisLimitPct, o.hysteresisLimitPct))
        return "hysteresis limit " + (saved.hysteresisLimitPct > 0 ? percent(saved.hysteresisLimitPct) : std::string("none")) +
               " (this run " + (o.hysteresisLimitPct > 0 ? percent(o.hysteresisLimitPct) : std::string("none")) + ")";
    if (saved.controlSystem != o.askControlSystem)
        return std::string("the control system ") + (saved.controlSystem ? "asked" : "not asked") + " (this run " +
               (o.askControlSystem ? "asked" : "not asked") + ")";
    if (saved.header.port != l.port) return "port " + saved.header.port + " (this run " + l.port + ")";
    if (saved.header.baud != link.Line().baud || saved.header.parity != link.Line().parity) {
        const LineSetting was{saved.header.baud, saved.header.parity};
        return "line " + LineText(static_cast<uint8_t>(saved.header.id), was) + " (this run " +
               LineText(static_cast<uint8_t>(l.id), link.Line()) + ")";
    }
    return std::string();
}

// What the record file already holds decides what this run is: a new check, the rest of one
// cut short (every step without a reading is asked again), or the as-left run of a complete
// one. -1 to go on, else the exit status.
int TakeUpRecord(const LineOptions& l, const LoopCheckOptions& o, const ModuleLink& link, LoopRecordHeader& header,
                 LoopCheck& found, std::unique_ptr<LoopCheck>& left)
{
    bool exists = false;
    std::string text, why;
    if (!ReadTextFile(o.recordPath, kRecordMaxBytes, text, exists, why)) {
        Tell(Priority::Error, "velmor: --record %s: %s\n", o.recordPath.c_str(), why.c_str());
        return EXIT_BAD_USAGE;
    }
    if (!exists) return -1; // a new record
    SavedLoopRecord saved;
    const auto refuse = [&](const std::string& reason) {
        Tell(Priority::Error, "velmor: %s: %s; give another --record\n", o.recordPath.c_str(), reason.c_str());
        return EXIT_BAD_USAGE;
    };
    if (!ParseLoopRecord(text, saved, why)) return refuse("there is a file that is no loop check record: " + why);
    if (saved.header.id != header.id || saved.model != ModelName(found.Settings().model) ||
        saved.mode != ModeLabel(found.Settings().model, found.Settings().mode, ModeSpelling::Dialog) ||
        saved.steps != found.Steps().size())
        return refuse("the record is of another check (ID " + std::to_string(saved.header.id) + ", " + saved.model +
                      (saved.mode.empty() ? "" : " " + saved.mode) + ", " + std::to_string(saved.steps) + " steps)");
    if (const std::string difference = SettingsDiffer(l, o, link, saved); !difference.empty())
        return refuse("the record was made with " + difference + ", and goes on only as it began");
    const LoopRecordHeader& was = saved.header;
    if (o.kindGiven && o.kind != was.kind)
        return refuse("it is " + std::string(IsPeriodic(was) ? "a periodic calibration" : "an initial loop check") +
                      " (this run --kind " + o.kind + ")");
    header.kind = was.kind;
    // Who and with what are given once: the record's, unless given again.
    for (auto [field, saved] : {std::pair<std::string*, const std::string*>{&header.technician, &was.technician},
                                {&header.witness, &was.witness},
                                {&header.approver, &was.approver},
                                {&header.workOrder, &was.workOrder},
                                {&header.asset, &was.asset},
                                {&header.equipment, &was.equipment},
                                {&header.moduleTag, &was.moduleTag},
                                {&header.planFile, &was.planFile},
                                {&header.panel, &was.panel}})
        if (field->empty()) *field = *saved;
    TestEquipment& e = header.equipmentDetail;
    if (e.model.empty() && e.serial.empty() && e.certificate.empty() && e.due.empty()) e = was.equipmentDetail;
    e.overdueAllowed = e.overdueAllowed || was.equipmentDetail.overdueAllowed;
    if (header.previousRecord.empty()) {
        header.previousRecord = was.previousRecord;
        header.previous = was.previous;
    }
    if (saved.schema != "velmor-loop-check/3")
        Tell(Priority::Info, "velmor: %s is a record of an earlier schema (%s); it is written in the present one\n",
             o.recordPath.c_str(), saved.schema.c_str());
    for (const auto& [input, tag] : saved.header.tags) header.tags.emplace(input, tag);
    for (const auto& [input, range] : saved.header.ranges) header.ranges.emplace(input, range);
    header.remarks = saved.header.remarks;
    header.startMs = saved.header.startMs;
    header.endMs = saved.header.endMs;
    if (!found.Resume(saved.asFound.points)) return refuse("its as-found points are not the steps of this check");
    if (!found.Complete()) {
        if (saved.hasAsLeft) return refuse("it holds an as-left run beside an incomplete as-found run");
        Tell(Priority::Info,
             "velmor: %s: going on with the check: %zu points captured before, %zu steps without a reading "
             "asked now\n",
             o.recordPath.c_str(), found.Captured().size(), found.Steps().size() - found.Captured().size());
        return -1;
    }
    if (!IsPeriodic(header))
        return refuse("it holds a complete initial loop check (" + std::string(VerdictName(LoopCheckVerdict(found))) +
                      "); a check after a repair is a check of its own, and a periodic calibration is made "
                      "with --kind periodic");
    left = std::make_unique<LoopCheck>(found.Settings());
    header.leftStartMs = header.leftEndMs = WallMs();
    if (saved.hasAsLeft) {
        header.leftStartMs = saved.header.leftStartMs;
        if (!left->Resume(saved.asLeft.points)) return refuse("its as-left points are not the steps of this check");
        if (left->Complete()) return refuse("the record holds a complete as-found and a complete as-left run");
        Tell(Priority::Info, "velmor: %s: going on with the as-left run: %zu steps without a reading asked now\n",
             o.recordPath.c_str(), left->Steps().size() - left->Captured().size());
    } else {
        Tell(Priority::Info, "velmor: %s holds a complete check (as found: %s); this run is its as-left run\n",
             o.recordPath.c_str(), VerdictName(LoopCheckVerdict(found)));
    }
    return -1;
}

// The previous record of this loop (--previous): its last run's error at each point, for the
// drift of this check's as-found points. -1 to go on, else the exit status.
int ReadPrevious(const LoopCheckOptions& o, const LoopCheck& check, LoopRecordHeader& header)
{
    bool exists = false;
    std::string text, why;
    SavedLoopRecord previous;
    // A missing file is no error to ReadTextFile, but it is one here: the comma expression sets
    // the reason and yields true, so all three failures share one message.
    if (!ReadTextFile(o.previousPath, kRecordMaxBytes, text, exists, why) ||
        (!exists && (why = "there is no such file", true)) || !ParseLoopRecord(text, previous, why)) {
        Tell(Priority::Error, "velmor: --previous %s: %s\n", o.previousPath.c_str(), why.c_str());
        return EXIT_BAD_USAGE;
    }
    const LoopCheckSettings& s = check.Settings();
    // Errors in percent of span compare only for the same model and mode. The module's ID, port
    // and line are not looked at.
    if (previous.model != ModelName(s.model) || previous.mode != ModeLabel(s.model, s.mode, ModeSpelling::Dialog)) {
        Tell(Priority::Error, "velmor: --previous %s: it is a record of a %s%s, not of this loop's module\n",
             o.previousPath.c_str(), previous.model.c_str(),
             previous.mode.empty() ? "" : (" in mode " + previous.mode).c_str());
        return EXIT_BAD_USAGE;
    }
    // The state the loop was left in: the as-left run's, else the only run's. Each error is
    // worked out from its reading, never taken from the record's text.
    const SavedLoopRun& last = previous.hasAsLeft ? previous.asLeft : previous.asFound;
    const LoopSpan span = check.Span();
    header.previousRecord = o.previousPath;
    header.previous.clear();
    for (const CapturedPoint& p : last.points) {
        // Wire-break steps have no error in percent, so they have no drift.
        if (p.step.wireBreak) continue;
        const double error = span.ErrorPct(p.reading, span.At(p.step.pct));
        // Rounded to three decimals: an error of 0.12345 is kept as 0.123.
        header.previous.push_back({p.step.input, p.step.pct, std::round(error * 1000) / 1000});
    }
    return -1;
}

} // namespace

LoopCheckSettings LoopCheckSettingsOf(const LoopCheckOptions& o, Model model, Mode mode)
{
    LoopCheckSettings settings;
    settings.model = model;
    settings.mode = mode;
    settings.inputs = o.checkInputs;
    settings.pointsPct = o.checkPoints;
    settings.down = o.checkDown;
    settings.tolerancePct = o.tolerancePct;
    settings.adjustPct = o.adjustPct;
    settings.settleMs = static_cast<int64_t>(o.settleSeconds * 1000);
    // The form was checked with the command line; the unit is the module's (checked at start).
    std::string why;
    if (!o.equipmentAccuracy.empty()) ParseEquipmentAccuracy(o.equipmentAccuracy, SpecOf(model).unit, settings.accuracy, why);
    settings.rule = o.decisionRule;
    settings.hysteresisLimitPct = o.hysteresisLimitPct;
    settings.controlSystem = o.askControlSystem;
    settings.controlSystemTolerancePct = o.controlSystemTolerancePct;
    return settings;
}

int RefuseEquipmentAccuracy(const LoopCheckOptions& o, Model model)
{
    EquipmentAccuracy accuracy;
    std::string why;
    if (o.equipmentAccuracy.empty() || ParseEquipmentAccuracy(o.equipmentAccuracy, SpecOf(model).unit, accuracy, why))
        return -1;
    Tell(Priority::Error, "velmor: --equipment-accuracy %s: %s (a %s)\n", o.equipmentAccuracy.c_str(), why.c_str(),
         ModelName(model));
    return EXIT_BAD_USAGE;
}

int RefuseOverdueEquipment(const std::string& due, bool allowed)
{
    if (!DateHasPassed(due) || allowed) return -1;
    Tell(Priority::Error,
         "velmor: the calibrator's calibration was due on %s: a check made with it is void; calibrate it, "
         "or give --allow-overdue to check all the same (the record and the report say so)\n",
         due.c_str());
    return EXIT_BAD_USAGE;
}

namespace {

// The record's header of this run: the module's line and the loop sheet's fields.
LoopRecordHeader HeaderOf(const LineOptions& l, const LoopCheckOptions& o, const LineSetting& line)
{
    // Tags, ranges and times are not set here; RunLoopCheck adds them before it takes up the
    // record.
    LoopRecordHeader header;
    header.port = l.port;
    header.id = l.id;
    header.baud = line.baud;
    header.parity = line.parity;
    header.kind = o.kind;
    ApplyLoopSheet(o, header);
    return header;
}

// Why the live reading is not taken yet, or that it is.
const char* LiveState(const LoopCheck& check, bool autoCapture)
{
    if (check.LooksOpen()) return "the loop looks open";
    if (!check.Stable()) return "settling";
    if (check.AlreadyAtPoint()) return "already at the point: press Enter to take it, or move the signal";
    return autoCapture && !check.WouldAutoCapture() ? "stable, not near the point" : "stable";
}

// The end line: the run's verdict, what was captured and failed, what is left unproven.
Verdict SayEnd(const LoopCheck& check, const LoopRecordHeader& header, bool asLeft, const LoopCheckOptions& o)
{
    std::string failedPoints;
    size_t failed = 0, undecided = 0;
    for (const CapturedPoint& p : check.Captured()) {
        undecided += p.result == PointResult::Undecidable;
        const bool shown = p.hasControlSystem && p.controlSystemResult == PointResult::Fail;
        if (p.result != PointResult::Fail && !shown) continue;
        ++failed;
        failedPoints += (failedPoints.empty() ? " (" : ", ") + PointName(p.step, header) +
                        (p.result == PointResult::Fail ? "" : " on the control system");
    }
    for (const int input : check.Settings().inputs)
        if (check.HysteresisFails(input)) {
            double pct = 0;
            check.HysteresisPct(input, pct);
            failedPoints += (failedPoints.empty() ? " (" : ", ") + LoopInputName(header, input) + " hysteresis " +
                            FixedText(pct, 3) + " %";
        }
    if (!failedPoints.empty()) failedPoints += ")";
    if (undecided) failedPoints += ", " + std::to_string(undecided) + " not decidable";
    const size_t skipped = check.Skipped().size();
    const size_t notReached = check.Steps().size() - check.Captured().size() - skipped;
    const Verdict verdict = LoopCheckVerdict(check);
    std::string unproven;
    if (skipped) unproven += ", " + std::to_string(skipped) + " skipped";
    if (notReached) unproven += ", " + std::to_string(notReached) + " not reached";
    Tell(Priority::Info, "velmor: loop check%s %s: %zu points captured, %zu failed%s%s; record %s\n",
         IsPeriodic(header) ? (asLeft ? " as left" : " as found") : "", VerdictName(verdict), check.Captured().size(),
         failed, failedPoints.c_str(), unproven.c_str(), o.recordPath.c_str());
    return verdict;
}

} // namespace

int RunLoopCheck(const LineOptions& l, const LoopCheckOptions& o)
{
    // Before anything is asked or written.
    if (const int code = RefuseOverdueEquipment(o.equipmentDue, o.allowOverdue); code >= 0) return code;
    const bool terminal = IsTerminal(0) && IsTerminal(2);
    if (!o.autoCapture && !terminal) {
        Tell(Priority::Error, "velmor: loopcheck asks for each point on a terminal; without one, use --auto\n");
        return EXIT_BAD_USAGE;
    }
    ModuleLink link;
    ModuleInfo info;
    if (const int code = OpenAndIdentify(l, link, info); code >= 0) return code;
    if (const int code = RefuseEquipmentAccuracy(o, info.model); code >= 0) return code;
    if (o.askControlSystem)
        for (const int input : o.checkInputs)
            if (!o.ranges.count(input)) {
                Tell(Priority::Error, "velmor: --hmi ask needs --range for AI%d: the control system's reading is in "
                                      "the loop's process unit\n", input);
                return EXIT_BAD_USAGE;
            }

    LoopCheck found(LoopCheckSettingsOf(o, info.model, info.mode));
    std::unique_ptr<LoopCheck> left; // the as-left run, when the record holds a complete check

    // One run at a time on a record: two would each say pass over the other's points.
    RecordLock lock;
    if (std::string why; !lock.Take(o.recordPath, why)) {
        Tell(Priority::Error, "velmor: --record %s: %s\n", o.recordPath.c_str(), why.c_str());
        return EXIT_BAD_USAGE;
    }
    LoopRecordHeader header = HeaderOf(l, o, link.Line());
    if (!o.previousPath.empty()) {
        if (const int code = ReadPrevious(o, found, header); code >= 0) return code;
    }
    header.tags = o.tags;
    header.ranges = o.ranges;
    header.startMs = header.endMs = WallMs();
    if (const int code = TakeUpRecord(l, o, link, header, found, left); code >= 0) return code;
    // The calibrator a record was begun with is the one it goes on with: its due date, held in
    // the record, is checked again now and at each capture (a check that runs past midnight).
    TestEquipment& equipment = header.equipmentDetail;
    const auto refuseOverdue = [&] {
        const int code = RefuseOverdueEquipment(equipment.due, o.allowOverdue || equipment.overdueAllowed);
        if (code < 0 && DateHasPassed(equipment.due)) equipment.overdueAllowed = true;
        return code;
    };
    if (const int code = refuseOverdue(); code >= 0) return code;
    LoopCheck& check = left ? *left : found;
    int64_t& endMs = left ? header.leftEndMs : header.endMs;
    const auto write = [&] { return WriteRecord(o, header, found, left.get()); };
    if (!write()) return EXIT_OUTPUT_FAILED;
    Tell(Priority::Info, "velmor: loop check of %s; %s\n", ModuleText(info, info.line).c_str(),
         o.autoCapture ? "each point is captured when its signal arrives and is stable"
         : "Enter captures, s skips, r repeats the last, m remarks on the last");

    // Enter, s and r act at once, without Enter after them; with --auto on a terminal too, where
    // Enter takes a reading that was already at the point when it was asked.
    std::unique_ptr<TerminalKeys> keys;
    if (terminal) keys = std::make_unique<TerminalKeys>();
    int code = -1;
    int goneInARow = 0;
    size_t asking = static_cast<size_t>(-1); // the step last announced
    size_t confirmStep = static_cast<size_t>(-1); // the step whose far reading awaits a second Enter
    auto next = Clock::now();
    while (code < 0 && !check.Done() && !StopSignals::Caught()) {
        if (check.CurrentIndex() != asking) {
            asking = check.CurrentIndex();
            if (!Print(StepAsk(check, header) + (o.autoCapture ? "" : ", Enter to capture"))) code = EXIT_OUTPUT_FAILED;
        }
        std::array<uint16_t, 4> raw{};
        const Result r = QueryInputs(link, static_cast<uint8_t>(l.id), raw);
        if (r.kind == Result::Interrupted) break;
        if (r.ok()) {
            check.Sample(WallMs(), raw);
            goneInARow = 0;
        } else {
            // Nothing is captured from values older than a failed read.
            check.Failed();
            goneInARow = r.kind == Result::Gone ? goneInARow + 1 : 0;
            Tell(Priority::Error, "%svelmor: %s\n", terminal ? "\r\033[K" : "", Describe(r).c_str());
            if (goneInARow >= 3) code = EXIT_PORT_FAILED;
        }
        size_t before = check.Captured().size(), stepBefore = check.CurrentIndex();
        // Captured, skipped or taken back: the record follows at once, and a capture is said.
        const auto follow = [&] {
            if (check.CurrentIndex() != stepBefore) {
                endMs = WallMs();
                if (!write()) code = EXIT_OUTPUT_FAILED;
            }
            if (check.Captured().size() > before) {
                if (!Print((terminal ? "\r\033[K" : "") + Captured(check.Captured().back(), check, header)))
                    code = EXIT_OUTPUT_FAILED;
                if (check.AwaitsControlSystem()) {
                    if (AskControlSystem(check, header, keys.get())) {
                        const CapturedPoint& p = check.Captured().back();
                        if (!Print("  control system: error " + FixedText(p.controlSystemErrorPct, 3) +
                                   " % of the process range: " + PointResultName(p.controlSystemResult)))
                            code = EXIT_OUTPUT_FAILED;
                    } else {
                        Tell(Priority::Warning, "velmor: no reading of the control system: the loop stays unproven\n");
                    }
                    if (!write()) code = EXIT_OUTPUT_FAILED;
                }
            }
            before = check.Captured().size();
            stepBefore = check.CurrentIndex();
        };
        if (terminal) {
            // The live reading, and why it is not taken yet.
            const LoopStep& step = check.Current();
            std::fprintf(stderr, "\r\033[K  %s %s  %s", LoopInputName(header, step.input).c_str(),
                         check.HasLive(step.input) ? SpanValueText(check.Live(step.input), check.Span()).c_str() : "(no reading)",
                         LiveState(check, o.autoCapture));
        }
        const auto capture = [&] {
            if (const int refused = refuseOverdue(); refused >= 0) code = refused;
            else check.Capture(WallMs());
        };
        if (o.autoCapture && check.WouldAutoCapture()) capture();
        follow();
        next += kPollEvery;
        if (keys) {
            char key = 0;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            const bool pressed = TerminalKeys::Key(wait > 0 ? static_cast<int>(wait) : 0, key);
            if (pressed && key == 'm') {
                std::fputs("\r\033[K", stderr);
                if (check.Captured().empty()) {
                    Tell(Priority::Info, "velmor: no point captured yet to remark on\n");
                } else {
                    std::fprintf(stderr, "%s: remark (Enter to end): ", PointName(check.Captured().back().step, header).c_str());
                    std::string remark;
                    if (keys->Line(remark) && check.Remark(remark) && !write()) code = EXIT_OUTPUT_FAILED;
                }
                next = Clock::now();
            } else if (pressed && (key == '\n' || key == 's' || key == 'r')) {
                std::fputs("\r\033[K", stderr);
                const bool confirming = confirmStep == check.CurrentIndex();
                confirmStep = static_cast<size_t>(-1);
                if (key == 's') check.Skip();
                else if (key == 'r') check.Repeat(), asking = static_cast<size_t>(-1);
                else if (!check.Stable())
                    Tell(Priority::Info, "velmor: not stable yet: the reading must stay within the band for %g s\n",
                         o.settleSeconds);
                else if (check.FarFromPoint() && !confirming) {
                    // Far from the point asked: the calibrator not set, or the loop open.
                    confirmStep = check.CurrentIndex();
                    Tell(Priority::Info, "velmor: the reading is far from the point asked; Enter again to capture it\n");
                } else {
                    capture();
                }
            }
            follow();
        } else if (!WaitUntil(next)) {
            break;
        }
        if (Clock::now() > next + kPollEvery) next = Clock::now(); // a slow reply: no catching up
    }
    if (terminal) std::fputs("\r\033[K", stderr);
    endMs = WallMs();
    if (!write() && code < 0) code = EXIT_OUTPUT_FAILED;
    const Verdict verdict = SayEnd(check, header, left != nullptr, o);
    if (code >= 0) return code;
    if (StopSignals::Caught()) return StopSignals::ExitStatus();
    return ExitStatusOf(verdict);
}
