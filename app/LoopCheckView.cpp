/*
 * Turns a filled-in form into a loop check, feeds it the verdicts of the dialog's reads and
 * formats what the window shows. Start comes first: it validates the form, locks the record's path
 * and creates the as-found run; StartAsLeft later adds a second run with the same settings, and
 * from then on Current() means that one. Readings enter through Take, which may go on to Capture.
 * Steps that change what the record says, such as a capture, a skip, a remark or a stop, end by
 * rewriting the record files, and a failed write is remembered without undoing the step. The
 * window's texts and rows are worked out from the runs at each call.
 */
#include "LoopCheckView.h"

#include "CalendarDate.h"
#include "FieldWords.h"
#include "LoopCheckFields.h"
#include "LoopReport.h"
#include "NumberText.h"
#include "RecordFiles.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

// The order is shared: Rows() fills each row by position in this order, and LoopRowFailed reads
// columns 8 and 9 by index, so a column moved here must move there too.
const char* const kLoopColumns[kLoopColumnCount] = {
    "Run", "Input", "Loop", "Point", "Expected", "Reading", "Error (% of span)", "U (% of span), TUR", "Result",
    "Control system"};

namespace {

// A path given in UTF-8, on either system.
std::filesystem::path Utf8Path(const std::string& path)
{
    // A path built from char8_t text is read as UTF-8, while one built from plain char would be
    // read in the system's narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// A name a file can have on every system: letters, digits, '.', '-' and '_'.
std::string FileNamePart(const std::string& text)
{
    // Works byte by byte: "FT 101/A" becomes "FT_101_A". The cast to unsigned char is needed
    // because isalnum is undefined for the negative values that bytes above 127 can have as plain
    // char.
    std::string out;
    for (const char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') ? c : '_';
    return out;
}

// "20261218-071500" (UTC) of a time in milliseconds since 1970.
std::string StampOf(int64_t ms)
{
    // The division drops the milliseconds, so two starts within one second get the same stamp;
    // Start tells them apart with a number.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
#ifdef _WIN32
    // The two calls take their arguments in opposite order: result first here, time first in
    // gmtime_r.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

} // namespace

bool LoopRowFailed(const LoopRow& row)
{
    // The result column starts with the result and may go on with a note in parentheses, hence the
    // prefix test. The control system column has its result last, after "%: ", hence the search
    // inside the text.
    return row[8].rfind("fail", 0) == 0 || row[9].find(": fail") != std::string::npos;
}

std::string DefaultRecordFolder()
{
    // getenv gives null for an unset variable. On Windows USERPROFILE wins over HOME when it is
    // set; with neither, or an empty value, the folder is made under the current directory.
    const char* home = std::getenv("HOME");
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE")) home = profile;
#endif
    return std::string(home && *home ? home : ".") + "/velmor-records";
}

// No member changes until the lock is taken further down, so a form refused by the field checks
// leaves the check before it as it was. Each refusal uses the comma operator: it sets the error,
// then returns false.
bool LoopCheckView::Start(const LoopCheckForm& form, const LoopModule& module, int64_t nowMs, std::string& error)
{
    LoopCheckSettings s;
    s.model = module.model;
    s.mode = module.mode;
    // Drops whatever inputs the settings start out with, so that only the ticked ones are checked.
    s.inputs.clear();
    for (int k = 0; k < 4; ++k)
        if (form.inputs[static_cast<size_t>(k)]) s.inputs.push_back(k);
    s.down = form.down;
    if (s.inputs.empty()) return error = "Choose at least one input.", false;
    if (!ParseLoopPoints(form.points, s.pointsPct))
        return error = "Points: percentages of the span, 0 to 100, for example 0,25,50,75,100.", false;
    if (!ParseDecimal(form.tolerance, 0.001, 100, s.tolerancePct))
        return error = "Tolerance: % of the span, above 0, for example 0.25.", false;
    if (!form.tolerance2.empty() && !ParseDecimal(form.tolerance2, 0.001, 100, s.adjustPct))
        return error = "Second band: % of the span, above 0, or empty for none.", false;
    // Typed in seconds and kept in whole milliseconds: "2.5" becomes 2500.
    double settle = 0;
    if (!ParseDecimal(form.settle, 0.1, 600, settle)) return error = "Settle: 0.1 to 600 s.", false;
    s.settleMs = static_cast<int64_t>(settle * 1000);
    if (!form.equipmentAccuracy.empty()) {
        std::string why;
        if (!ParseEquipmentAccuracy(form.equipmentAccuracy, SpecOf(module.model).unit, s.accuracy, why))
            return error = "Calibrator accuracy: " + why + ".", false;
    }
    // Tested after the accuracy is parsed, since an empty accuracy field skips the parser and
    // leaves the settings without one.
    if (form.guardBand && !s.accuracy.Given())
        return error = "A guard band is the points' uncertainty: give the calibrator's accuracy.", false;
    s.rule = form.guardBand ? DecisionRule::GuardBand : DecisionRule::Simple;
    s.controlSystem = form.askControlSystem;
    // The format is tested before the date is compared, so DateHasPassed gets either a valid date
    // or an empty string.
    if (!form.equipmentDue.empty() && !IsCalendarDate(form.equipmentDue))
        return error = "Calibration due: a date, YYYY-MM-DD, for example 2027-03-31.", false;
    // A calibrator past its due date voids the check: refused before anything is asked.
    if (DateHasPassed(form.equipmentDue) && !form.allowOverdue)
        return error = "The calibrator's calibration was due on " + form.equipmentDue +
                       ": a check made with it is void. Calibrate it, or tick Allow overdue to check all the same "
                       "(the record and the report say so).",
               false;
    // Each field is parsed as "input=range", so "0..250 m3/h" for AI1 goes in as "1=0..250 m3/h".
    // All four fields are read, so a malformed range is refused even for an input that is not
    // ticked.
    std::map<int, ProcessRange> ranges;
    for (int k = 0; k < 4; ++k) {
        const std::string& range = form.ranges[static_cast<size_t>(k)];
        if (!range.empty() && !ParseProcessRanges(std::to_string(k) + "=" + range, ranges))
            return error = "Range of AI" + std::to_string(k) + ": LOW..HIGH UNIT, for example 0..250 m3/h.", false;
    }
    // Only ticked inputs need a range here. ControlSystemShows needs its low and high ends to
    // judge the number entered, so without one the question could not be answered.
    if (form.askControlSystem)
        for (const int input : s.inputs)
            if (!ranges.count(input))
                return error = "Range of AI" + std::to_string(input) +
                               ": the control system's reading is in the loop's process unit.",
                       false;
    if (form.recordFolder.empty()) return error = "Record folder: where the record is kept from the start.", false;
    // With an error_code the call reports failure instead of throwing; a folder that already
    // exists is no error.
    std::error_code made;
    std::filesystem::create_directories(Utf8Path(form.recordFolder), made);
    if (made) return error = "Record folder " + form.recordFolder + ": " + made.message(), false;

    // Named by the first loop's tag (or the module) and the start, so that no run's record
    // is written over another's; held by this run alone, as velmor holds its records.
    std::string firstTag;
    // The first tag that is not empty, whether or not its input is ticked.
    for (int k = 0; k < 4 && firstTag.empty(); ++k) firstTag = form.tags[static_cast<size_t>(k)];
    const std::string name = !firstTag.empty() ? firstTag : "ID" + std::to_string(module.id);
    // A given record name is used as it stands, without cleaning or a stamp. Otherwise tag
    // "FT-101" gives a stem like "FT-101-20261218-071500", and a module without tags starts with
    // its ID, such as "ID7".
    const std::string stem =
        form.recordFolder + "/" + (form.recordName.empty() ? FileNamePart(name) + "-" + StampOf(nowMs) : form.recordName);
    std::string recordPath = stem + ".json";
    // Two runs begun within a second: the second's record beside the first's, never over it.
    for (int n = 2; form.recordName.empty() && std::filesystem::exists(Utf8Path(recordPath)); ++n)
        recordPath = stem + "-" + std::to_string(n) + ".json";
    m_lock.Release(); // a new run: the one before keeps its record as it was left
    if (std::string why; !m_lock.Take(recordPath, why, "velmor-config"))
        return error = "Record " + recordPath + ": " + why + ".", false;

    // Nothing below makes Start fail. The header is emptied first so that tags, ranges and times
    // of an earlier check don't carry over.
    m_module = module;
    m_header = {};
    m_header.port = module.port;
    m_header.id = module.id;
    m_header.baud = module.baud;
    m_header.parity = module.parity;
    ApplyLoopSheet(form, m_header);
    for (int k = 0; k < 4; ++k)
        if (!form.tags[static_cast<size_t>(k)].empty()) m_header.tags[k] = form.tags[static_cast<size_t>(k)];
    m_header.ranges = ranges;
    m_header.startMs = m_header.endMs = nowMs;
    m_auto = form.autoCapture;
    m_found = std::make_unique<LoopCheck>(s);
    // An as-left run still in place would be taken for the current one by Current(), and the new
    // readings would go to it.
    m_left.reset();
    m_running = true;
    m_recordPath = recordPath;
    // Writes the record before any point is captured. If that fails, the run goes on and
    // RecordError() tells why.
    Keep();
    return true;
}

void LoopCheckView::Keep()
{
    // Cleared before each attempt, so the error shown is that of the latest write and goes away
    // once one succeeds.
    m_recordError.clear();
    if (!m_found || m_recordPath.empty()) return;
    std::string error;
    if (!Save(m_recordPath, error)) m_recordError = error;
}

bool LoopCheckView::Unfinished() const
{
    if (!m_found) return false;
    // A run that is over still counts as unfinished while its last write has failed, until a later
    // write or MoveRecord succeeds.
    return Running() || !m_recordError.empty() || LoopRecordVerdict(*m_found, m_left.get()) == Verdict::Incomplete;
}

bool LoopCheckView::StartAsLeft(int64_t nowMs, std::string& error)
{
    if (!CanStartAsLeft()) return error = "The as-left run follows a complete as-found run.", false;
    // The same settings give both runs the same points, which is what lets the record compare
    // them.
    m_left = std::make_unique<LoopCheck>(m_found->Settings());
    m_header.kind = "periodic"; // a run as found, and now the run as left
    m_header.leftStartMs = m_header.leftEndMs = nowMs;
    m_running = true;
    Keep();
    return true;
}

bool LoopCheckView::Remark(const std::string& text, std::string& error)
{
    // m_found is tested first because Current() dereferences it when there is no as-left run.
    if (!m_found || !Current().Remark(text)) return error = "Capture a point first: the remark is for the point captured last.", false;
    Keep();
    return true;
}

bool LoopCheckView::ControlSystemShows(const std::string& text, std::string& error)
{
    // The test for an empty list guards back() below. Once the as-left run has begun, the last
    // point is looked for in that run, no longer in the as-found one.
    if (!m_found || Current().Captured().empty()) return error = "Capture a point first.", false;
    const CapturedPoint& p = Current().Captured().back();
    const auto range = m_header.ranges.find(p.step.input);
    double value = 0;
    // Any finite number is accepted, negative ones included: the lower limit is -max(), since
    // min() is the smallest positive normal value.
    if (!ParseDecimal(text, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), value))
        return error = "Control system: the number it shows, in the loop's process unit.", false;
    if (range == m_header.ranges.end() || !Current().ControlSystemShows(value, range->second.low, range->second.high))
        return error = "The point captured last has no process range (or is the open loop).", false;
    Keep();
    return true;
}

std::string LoopCheckView::ControlSystemAskText() const
{
    if (!m_found || !Current().AwaitsControlSystem()) return "";
    return ControlSystemAsk(m_header, Current().Captured().back());
}

// Moves the end time of the current run, as left once there is one, then writes the record.
// Capture calls it; skipping or repeating a point leaves the end time alone.
void LoopCheckView::Touch(int64_t nowMs)
{
    (m_left ? m_header.leftEndMs : m_header.endMs) = nowMs;
    Keep();
}

bool LoopCheckView::Take(const SampleRow& row)
{
    if (!Running()) return false;
    // Only the module checked, read with the lists it is checked with.
    if (row.port != m_module.port || row.id != m_module.id || row.model != ModelName(m_module.model) ||
        row.mode != ModeLabel(m_module.model, m_module.mode, ModeSpelling::Dialog))
        return false;
    LoopCheck& check = Current();
    // Comes after the module test, so a failed read of another module does not disturb this check.
    if (!row.hasValues) {
        check.Failed();
        return false;
    }
    check.Sample(row.timeMs, row.raw);
    // With automatic capture off the sample still feeds the live texts, but Take returns false.
    // The point is stamped with the time of the reading, not of this call.
    return m_auto && check.WouldAutoCapture() && Capture(row.timeMs);
}

bool LoopCheckView::Capture(int64_t nowMs)
{
    if (!Running() || !Current().Capture(nowMs)) return false;
    Touch(nowMs);
    return true;
}

void LoopCheckView::Skip()
{
    if (!Running()) return;
    Current().Skip();
    Keep();
}

void LoopCheckView::Repeat()
{
    if (!m_found) return;
    Current().Repeat();
    // There is no Running() test above, so a stopped run can be repeated too; without this line
    // Take would go on refusing its readings.
    m_running = true;
    Keep();
}

void LoopCheckView::Clear()
{
    // A running check must be stopped first. Only members are reset below, and the lock goes last,
    // when no path is left to write to.
    if (Running()) return;
    m_found.reset();
    m_left.reset();
    m_header = {};
    m_module = {};
    m_recordPath.clear();
    m_recordError.clear();
    m_lock.Release();
}

void LoopCheckView::Stop()
{
    m_running = false;
    Keep();
}

std::string LoopCheckView::AskText() const
{
    if (!m_found) return "Choose the inputs and points, then Start.";
    const LoopCheck& check = Current();
    // Asked even when the run is done: the last point may complete the run while its control
    // system reading is still to be entered.
    if (check.Done() && !ControlSystemAskText().empty()) return ControlSystemAskText();
    if (check.Done()) return std::string("Done: ") + VerdictName(LoopCheckVerdict(check));
    if (!m_running) return std::string("Stopped: ") + VerdictName(LoopCheckVerdict(check));
    // The control system's reading first: it is of the point just captured.
    if (const std::string ask = ControlSystemAskText(); !ask.empty()) return ask;
    return StepAsk(check, m_header);
}

std::string LoopCheckView::LiveText(int input) const
{
    if (!m_found || !Current().HasLive(input)) return "-";
    return SpanValueText(Current().Live(input), Current().Span());
}

std::string LoopCheckView::ExpectedText() const
{
    if (!m_found || Current().Done()) return "-";
    const LoopStep& step = Current().Current();
    return (step.wireBreak ? "at most " : "") + SpanValueText(step.expected, Current().Span());
}

std::string LoopCheckView::ErrorText() const
{
    if (!m_found || Current().Done()) return "-";
    const LoopCheck& check = Current();
    const LoopStep& step = check.Current();
    // An open loop has an upper bound, not a target, so there is no error to show. For a span
    // point, 12.003 mA against 12.000 mA on a 16 mA span is 0.003 / 16, or +0.019 %.
    if (step.wireBreak || !check.HasLive(step.input)) return "-";
    return SignedFixedText(check.Span().ErrorPct(check.Live(step.input), step.expected), 3) + " % of span";
}

std::string LoopCheckView::StabilityText() const
{
    if (!Running()) return "-";
    const LoopCheck& check = Current();
    if (!check.HasLive(check.Current().input)) return "no reading";
    // Nothing showed the technician's signal arriving: the reading is taken only by hand.
    if (m_auto && check.AlreadyAtPoint()) return "already at the point: press Capture to take it, or move the signal";
    return check.Stable() ? "stable" : "settling";
}

namespace {

std::string WithNote(const std::string& text, const std::string& note)
{
    return note.empty() ? text : text + " (" + note + ")";
}

} // namespace

std::vector<LoopRow> LoopCheckView::Rows() const
{
    std::vector<LoopRow> rows;
    const auto add = [&](const LoopCheck& run, const char* name) {
        for (const CapturedPoint& p : run.Captured()) {
            std::string uncertainty;
            // The words "below 4" are fixed text, so a change of kLowTur must be made there too.
            if (p.hasUncertainty)
                uncertainty = FixedText(p.uncertainty.expandedPct, 3) + ", TUR " + FixedText(p.uncertainty.tur, 1) +
                              (p.uncertainty.tur < kLowTur ? " (below 4)" : "");
            std::string shown;
            // "asked" marks a span point whose control system reading has not been entered; an
            // open loop point stays blank because it is not asked for one.
            if (p.hasControlSystem)
                shown = FormatEngineering(p.controlSystemReading) + ", " + SignedFixedText(p.controlSystemErrorPct, 3) +
                        " %: " + PointResultName(p.controlSystemResult);
            else if (run.Settings().controlSystem && !p.step.wireBreak)
                shown = "asked";
            rows.push_back({name, "AI" + std::to_string(p.step.input), LoopTag(m_header, p.step.input),
                            p.step.wireBreak ? "loop open" : ShortNumberText(p.step.pct) + " %",
                            (p.step.wireBreak ? "at most " : "") + SpanValueText(p.step.expected, run.Span()),
                            SpanValueText(p.reading, run.Span()), p.step.wireBreak ? "" : SignedFixedText(p.errorPct, 3),
                            uncertainty,
                            WithNote(PointResultName(p.result), ReadingNote(p, run.Settings().model, run.Settings().mode)),
                            shown});
        }
    };
    if (m_found) add(*m_found, "as found");
    if (m_left) add(*m_left, "as left");
    return rows;
}

std::string LoopCheckView::VerdictText() const
{
    if (!m_found) return "";
    std::string text = std::string("As found: ") + VerdictName(LoopCheckVerdict(*m_found));
    if (m_left) text += std::string("   As left: ") + VerdictName(LoopCheckVerdict(*m_left));
    return text;
}

std::string LoopCheckView::ReportHtml() const
{
    return m_found ? LoopReportHtml(m_header, *m_found, m_left.get()) : std::string();
}

bool LoopCheckView::Save(const std::string& path, std::string& error) const
{
    if (!m_found) return error = "Nothing checked yet.", false;
    // "rec.csv" is the record's CSV, not its JSON: the JSON takes the stem, each format beside it.
    const std::string jsonPath = WithExtension(path, ".json");
    // The chain stops at the first file that fails, and the error is about that file; those
    // written before it stay.
    return WriteWholeFile(jsonPath, LoopRecordJson(m_header, *m_found, m_left.get()), error) &&
           WriteWholeFile(WithExtension(jsonPath, ".csv"), LoopRecordCsv(m_header, *m_found, m_left.get()), error) &&
           WriteWholeFile(WithExtension(jsonPath, ".html"), ReportHtml(), error);
}

bool LoopCheckView::MoveRecord(const std::string& path, std::string& error)
{
    if (!m_found) return error = "Nothing checked yet.", false;
    const std::string jsonPath = WithExtension(path, ".json");
    // The same path is already locked by this run, and going on would remove the files just saved
    // as if they were the old copy.
    if (jsonPath == m_recordPath) return Save(jsonPath, error);
    // A local lock, so that a failure to lock or save leaves the old path, its lock and its files
    // in place.
    RecordLock lock;
    if (std::string why; !lock.Take(jsonPath, why, "velmor-config")) return error = jsonPath + ": " + why, false;
    if (!Save(jsonPath, error)) return false;
    // One record, where the user put it: the copy kept until now goes, and the check goes on there.
    namespace fs = std::filesystem;
    // A leftover of the old copy that cannot be removed does not fail the move, as the record is
    // already saved in its new place.
    std::error_code ignored;
    if (!m_recordPath.empty())
        for (const char* extension : {".json", ".csv", ".html"}) fs::remove(Utf8Path(WithExtension(m_recordPath, extension)), ignored);
    // Replaced only now, so the old path stays locked while its files are removed.
    m_lock = std::move(lock);
    m_recordPath = jsonPath;
    m_recordError.clear();
    return true;
}

std::string WithExtension(const std::string& path, const char* extension)
{
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts only inside the file name and not as its first character after a folder:
    // "dir/rec.csv" gives "dir/rec.json", but "a.b/rec" gives "a.b/rec.json" and "dir/.rec" gives
    // "dir/.rec.json".
    const bool hasOne = dot != std::string::npos && (name == std::string::npos || dot > name + 1);
    return (hasOne ? path.substr(0, dot) : path) + extension;
}

