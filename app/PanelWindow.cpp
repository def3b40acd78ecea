/*
 * Takes a panel from its plan to its report: the plan is loaded or edited, modules are set up one
 * at a time or the whole line is compared with the plan, modules found are read live, and the
 * results are written out. The rows are the shared state, planned modules first in plan order and
 * then the extras of a line check. A row's state is a text whose beginning decides what several
 * methods do, so its wording is part of the logic. Sequences and live reads share one timer and
 * one port, so live reading rests during a run and is armed again after it. Whether a module is
 * commissioned is worked out from its record file.
 */
#include "PanelWindow.h"

#include "ReportOpener.h"

#include "CompanionWindows.h"
#include "ConfigDlg.h"
#include "FrameGap.h"
#include "LoopCheckWindow.h"
#include "ModuleSelections.h"
#include "ModuleTexts.h"
#include "NumberText.h"
#include "PanelReport.h"
#include "RecordFiles.h"
#include "ScanPlan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

// CellsOf fills its cells in this order. EditCell uses the same column number as an index into a
// module's plan cells, so an editable column must keep one position in both.
const char* const kPanelColumns[15] = {"Tag", "ID",  "Baud", "Parity",      "Model",   "Mode",  "State", "AI0",
                                       "AI1", "AI2", "AI3",  "Last answer", "Answers", "Loops", "Record"};

namespace {

namespace fs = std::filesystem;

// 4u << 20 is 4194304 bytes; the limit for a record below is four times that, 16777216.
constexpr uintmax_t kPlanMaxBytes = 4u << 20;
constexpr uintmax_t kRecordMaxBytes = 16u << 20;
// Where a new module answers: the module's factory setting, unless the plan names another.
const FactoryAddress kFactory{1, 9600, 'N'};

fs::path Utf8Path(const std::string& path)
{
    // A path built from a plain std::string is read in the platform's narrow encoding, which on
    // Windows need not be UTF-8; char8_t text is taken as UTF-8 everywhere.
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A regular file's text, whole; false when it is not there, too long, or cannot be read.
// A plan or record read as velmor reads them (regular files only, up to `most` bytes), said in
// the window's words.
bool ReadSmallFile(const std::string& path, uintmax_t most, std::string& text, std::string& error)
{
    bool exists = false;
    std::string why;
    // A true result is not enough: a file that is not there is told by the separate flag. The
    // reasons below are recognised by their wording, so a reason worded otherwise is shown as a
    // file that cannot be read.
    if (ReadTextFile(path, static_cast<size_t>(most), text, exists, why) && exists) return true;
    error = !exists || why == "is no regular file"  ? "there is no such file"
            : why.rfind("is larger than", 0) == 0 ? "the file is too long"
                                                    : "the file cannot be read";
    return false;
}

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A module's loops as its record proves them: pass when every one passed, fail when one failed.
Verdict RecordVerdict(const RecordedLoops& loops)
{
    // The worst result wins. A fail returns at once, whatever came before it; an undecidable loop
    // lowers only a pass, so it cannot lift a verdict already incomplete. Pass, NotDecidable, Pass
    // gives NotDecidable, and Pass, NotChecked, NotDecidable gives Incomplete.
    if (!loops.complete) return Verdict::Incomplete;
    Verdict verdict = Verdict::Pass;
    for (const auto& [input, v] : loops.results) {
        if (v == Verdict::Fail) return Verdict::Fail;
        if (v == Verdict::NotDecidable && verdict == Verdict::Pass) verdict = Verdict::NotDecidable;
        else if (v != Verdict::Pass && v != Verdict::NotDecidable) verdict = Verdict::Incomplete;
    }
    return verdict;
}

bool Commissioned(const PanelRow& row)
{
    // The loops are filled in even when no record file was read, so the recorded flag is asked
    // first.
    return row.recorded && !Unproven(RecordVerdict(row.loops));
}

} // namespace

PanelWindow::PanelWindow(CConfigDlg& dialog)
    : m_dialog(dialog), m_channel(dialog, [this](int ms) { ArmTimer(ms); })
{
    m_channel.onChange = [this] { Changed(); };
    m_dialog.Recorder().OnVerdict(this, [this](const SampleRow& row) { LiveVerdict(row); });
}

PanelWindow::~PanelWindow()
{
    m_dialog.Recorder().OnVerdict(this, nullptr);
}

void PanelWindow::EndRun()
{
    // The callback is cleared first, so nothing the cancelling reports reaches Changed, which
    // would redraw the window and arm the timer again.
    m_channel.onChange = nullptr;
    m_channel.Cancel();
}

bool PanelWindow::WriteMore(const std::string&, const std::string&, std::string&)
{
    return true;
}

void PanelWindow::TimerFired()
{
    // One timer serves both: during a run it is the sequence's time-out, otherwise the pace of the
    // live table.
    if (m_channel.Running()) m_channel.TimedOut();
    else LiveTick();
}

bool PanelWindow::LiveMayRead() const
{
    // The dialog's own Polling reads its module; a search or a sequence has the port; a loop
    // check reads its module at its own pace, and a read of the table's between two of its
    // would take the answer it waits for.
    const LoopCheckWindow* loop = m_dialog.Companions() ? m_dialog.Companions()->LoopCheck() : nullptr;
    return IsShown() && !m_rows.empty() && !Running() && m_dialog.PortIsOpen() && !m_dialog.Polling() &&
           !m_dialog.Searching() && !(loop && loop->View().Running());
}

void PanelWindow::LiveTick()
{
    // A question still open when the timer fires got no verdict in time and counts as a failure.
    // The index is checked against the rows because they can be replaced between two ticks.
    if (m_liveAsked >= 0 && static_cast<size_t>(m_liveAsked) < m_rows.size()) LiveFailed(m_rows[static_cast<size_t>(m_liveAsked)]);
    m_liveAsked = -1;
    if (!LiveMayRead()) {
        ArmTimer(kLiveIdleMs);
        return;
    }
    const ReadContext port = m_dialog.ReadTarget();
    const auto eligible = [&](const PanelRow& r) {
        // Only modules once found are asked. A missing one stays in the round if it had a good
        // state before, since an answer is what brings that state back. The live table never
        // changes the port's setting, so the plan's baud and parity must match it.
        const bool found = r.state == "as planned" || r.state.rfind("commissioned", 0) == 0 ||
                           (r.state == "missing" && !r.stateBeforeMissing.empty());
        return !r.extra && found && r.plan.baud == port.baud && r.plan.parity == port.parity;
    };
    // Goes round the table from where the last read left off and looks at each row at most once.
    // With 3 rows and m_liveNext at 5 the order is 2, 0, 1. If no row may be read, the idle timer
    // below tries again later.
    for (size_t tried = 0; tried < m_rows.size(); ++tried) {
        const size_t at = m_liveNext++ % m_rows.size();
        if (!eligible(m_rows[at])) continue;
        const PlannedModule& p = m_rows[at].plan;
        m_liveAsked = static_cast<int>(at);
        // The channel keeps the line's silence after the last reply before this read, timed
        // in its monitor: the table asks for the next module as soon as an answer is in.
        CSerialPort& channel = m_dialog.SerialPort();
        // The silence is set for this one read and taken back after it, so the dialog's own
        // requests go out as they did before.
        channel.SetSendSilence(FrameGapNs(port.baud, port.parity));
        m_dialog.ReadModule(p.id, p.model, p.mode, 0);
        channel.SetSendSilence(0);
        // No verdict in this time: no answer. A verdict ends the wait sooner.
        ArmTimer(ExchangeTimeoutMs(port.baud, port.parity) + 1);
        return;
    }
    ArmTimer(kLiveIdleMs);
}

void PanelWindow::LiveVerdict(const SampleRow& row)
{
    // The recorder reports the dialog's own reads too; with no live question open they are not the
    // table's business.
    if (m_liveAsked < 0 || static_cast<size_t>(m_liveAsked) >= m_rows.size()) return;
    PanelRow& asked = m_rows[static_cast<size_t>(m_liveAsked)];
    // A row for another ID belongs to someone else's read, and an interrupted one says nothing
    // about the module, so neither settles the question.
    if (row.id != asked.plan.id || row.status == "interrupted") return;
    // Closed before the result is handled, so the next timer tick cannot count the same read as a
    // failure.
    m_liveAsked = -1;
    if (row.status == "ok") {
        asked.last = row;
        asked.lastAnswerMs = row.timeMs;
        ++asked.answers;
        asked.failedInARow = 0;
        // An answer gives a missing module back the state it had, so a commissioned one needs no
        // new line check.
        if (asked.state == "missing" && !asked.stateBeforeMissing.empty()) {
            asked.state = asked.stateBeforeMissing;
            asked.stateBeforeMissing.clear();
        }
    } else {
        LiveFailed(asked);
    }
    // The next read at once: the channel holds it until the line has kept its silence after
    // this reply, to the microsecond (a timer here would round it up to whole ms). The
    // table is drawn at most every kLiveDrawMs (a table of many modules read back to back would
    // otherwise be drawn for every answer).
    ArmTimer(0);
    // The second test covers a clock that was set back; without it the table would not be drawn
    // for answers until the clock had caught up with the last drawing.
    if (row.timeMs - m_liveDrawnMs >= kLiveDrawMs || row.timeMs < m_liveDrawnMs) {
        m_liveDrawnMs = row.timeMs;
        Redraw();
    }
}

void PanelWindow::LiveFailed(PanelRow& row)
{
    ++row.timeouts;
    // The count goes up on every failure because it stands first in the condition. A row already
    // missing is left alone, or the state kept for its return would be overwritten with "missing".
    if (++row.failedInARow >= kMissingAfter && row.state != "missing") {
        row.stateBeforeMissing = row.state;
        row.state = "missing";
    }
    Redraw();
}

void PanelWindow::Say(const std::string& text)
{
    m_message = text;
    Redraw();
}

bool PanelWindow::OpenPlan(const std::string& path, const std::string& recordFolder)
{
    if (Running()) return Say("Cancel the run first."), false;
    std::string text, error;
    if (!ReadSmallFile(path, kPlanMaxBytes, text, error)) return Say(path + ": " + error), false;
    std::vector<PlannedModule> plan;
    std::vector<PlanError> wrong;
    if (!ParsePanelPlan(text, plan, wrong)) {
        std::string all;
        for (const PlanError& e : wrong) all += (all.empty() ? "" : "\n") + e.Text(path);
        return Say(all), false;
    }
    // An empty message means no clash. Up to here only local variables were filled, so a plan that
    // cannot be read or used leaves the one on screen untouched.
    if (const PlanError clash = FactoryClash(plan, kFactory); !clash.message.empty()) return Say(clash.Text(path)), false;
    m_plan = std::move(plan);
    m_planPath = path;
    const fs::path planFile = Utf8Path(path);
    // Without a folder given, the records go beside the plan: /plans/line3.csv gives
    // /plans/line3-records.
    m_recordFolder = recordFolder.empty()
                         ? Utf8Of(planFile.parent_path() / (planFile.stem().u8string() + u8"-records"))
                         : recordFolder;
    m_rows.clear();
    for (const PlannedModule& p : m_plan) {
        PanelRow row;
        row.plan = p;
        m_rows.push_back(row);
    }
    m_notes.clear();
    // The open question pointed into the old rows; left standing, its time-out would be counted
    // against a module of the new plan.
    m_liveAsked = -1;
    Refresh();
    ArmTimer(kLiveIdleMs); // the live table
    Say("Plan " + path + ": " + std::to_string(m_plan.size()) + " modules; records in " + m_recordFolder);
    return true;
}

void PanelWindow::NewPlan()
{
    if (Running()) return Say("Cancel the run first.");
    // ID 2 keeps clear of ID 1, where kFactory expects a new module. With the path and folder
    // cleared, CommissionNext refuses until SavePlan has set both.
    PlannedModule first;
    first.tag = "M-01";
    first.id = 2;
    first.mode = Mode::FourToTwenty;
    first.loops[0] = "LOOP-01";
    m_plan = {first};
    m_planPath.clear();
    m_recordFolder.clear();
    m_rows.clear();
    PanelRow row;
    row.plan = first;
    m_rows.push_back(row);
    m_notes.clear();
    Say("A new plan: edit its module, then Save plan... before its panel is commissioned.");
}

bool PanelWindow::SavePlan(const std::string& path)
{
    if (m_plan.empty()) return Say("Open a plan first."), false;
    std::string error;
    if (!WriteWholeFile(path, PanelPlanCsv(m_plan), error)) return Say("The plan cannot be saved: " + error), false;
    // The folder is derived only when there is none yet. A plan that was opened and is saved under
    // another name keeps its record folder, so the records already made are still found.
    if (m_planPath.empty() || m_recordFolder.empty()) {
        const fs::path planFile = Utf8Path(path);
        m_recordFolder = Utf8Of(planFile.parent_path() / (planFile.stem().u8string() + u8"-records"));
    }
    m_planPath = path;
    Refresh();
    Say("Plan saved as " + path + "; records in " + m_recordFolder);
    return true;
}

bool PanelWindow::EditCell(size_t row, int column, const std::string& text)
{
    if (Running()) return Say("Cancel the run first."), false;
    if (row >= m_rows.size() || m_rows[row].extra || !EditableColumn(column)) return false;
    // The plan with the cell changed, read as velmor reads a plan: the same words, the same checks.
    std::vector<std::vector<std::string>> cells;
    // Extra rows have no plan cells, so the edited row's place among the planned ones is tracked
    // apart from its place in the table.
    size_t edited = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].extra) continue;
        if (r == row) edited = cells.size();
        cells.push_back(PanelPlanCells(m_rows[r].plan));
    }
    cells[edited][static_cast<size_t>(column)] = text;
    // The whole plan is parsed again, not just the cell, so the change is judged together with the
    // other rows. On any error the plan and its rows stay as they were, and the window draws the
    // old value.
    const std::string csv = PanelPlanCsvOf(cells);
    std::vector<PlannedModule> plan;
    std::vector<PlanError> wrong;
    if (!ParsePanelPlan(csv, plan, wrong)) {
        std::string all;
        for (const PlanError& e : wrong) all += (all.empty() ? "" : "\n") + e.message;
        return Say(all), false;
    }
    if (const PlanError clash = FactoryClash(plan, kFactory); !clash.message.empty()) return Say(clash.message), false;
    m_plan = plan;
    PanelRow& changed = m_rows[row];
    changed.plan = plan[edited];
    // What was found on the line applied to the old values. The Refresh below can still turn this
    // into commissioned if a record proves the changed plan.
    changed.state = "not checked";
    changed.stateBeforeMissing.clear();
    Refresh();
    Say(changed.plan.tag + " changed; Save plan... keeps it.");
    return true;
}

RecordedLoops PanelWindow::ReadRecord(const PlannedModule& p, bool& recorded) const
{
    // The check the window makes of a panel's module: its loops' inputs, the form's points.
    LoopCheckSettings settings;
    settings.model = p.model;
    settings.mode = p.mode;
    settings.inputs.clear();
    for (const auto& [input, loop] : p.loops) settings.inputs.push_back(input);
    std::string text, error;
    // A missing or unreadable record is no error here: the flag turns false and RecordedLoopsOf is
    // given null in place of the text.
    recorded = ReadSmallFile(m_recordFolder + "/" + PanelRecordName(p, ".json"), kRecordMaxBytes, text, error);
    return RecordedLoopsOf(p, settings, recorded ? &text : nullptr);
}

void PanelWindow::Refresh()
{
    for (PanelRow& row : m_rows) {
        if (row.extra) continue;
        row.loops = ReadRecord(row.plan, row.recorded);
        // Works both ways: a record that proves its loops makes the row commissioned, and a
        // commissioned row whose record no longer does falls back to not checked. Other states
        // come from the line and stand.
        if (Commissioned(row)) row.state = std::string("commissioned: ") + VerdictName(RecordVerdict(row.loops));
        else if (row.state.rfind("commissioned", 0) == 0) row.state = "not checked";
    }
    Redraw();
}

void PanelWindow::RecordWritten(const std::string& path)
{
    // The slash keeps similar names apart: a file in /plans/line3-records2 does not count as one
    // in /plans/line3-records.
    if (m_recordFolder.empty() || path.rfind(m_recordFolder + "/", 0) != 0) return;
    Refresh();
}

PanelCells PanelWindow::CellsOf(const PanelRow& row) const
{
    const PlannedModule& p = row.plan;
    // An extra module has no plan, so only two cells are filled: its state, and what was read back
    // from it under Loops.
    if (row.extra) return {"", "", "", "", "", "", row.state, "", "", "", "", "", "", row.readBack, ""};
    std::string loops;
    for (const auto& [input, tag] : p.loops) {
        const auto v = row.loops.results.find(input);
        loops += (loops.empty() ? "" : "; ") + ("AI" + std::to_string(input) + " " + tag) + ": " +
                 VerdictName(v == row.loops.results.end() ? Verdict::NotChecked : v->second);
    }
    const char* mode = ModeName(ModeOf(p.model, p.mode));
    // Each input in the module's unit, with its signal-band mark ("3.500 mA (failure low)").
    std::array<std::string, 4> inputs;
    if (row.last.hasValues)
        for (size_t k = 0; k < 4; ++k) {
            inputs[k] = FixedText(row.last.value[k], 3) + " " + row.last.unit;
            const std::string name = "AI" + std::to_string(k) + " ";
            for (size_t at = row.last.marks.find(name); at != std::string::npos; at = std::string::npos) {
                // A mark runs from its input's name to the next semicolon, or to the end of the
                // text. With marks "AI0 failure low; AI2 failure high", input 0 has its name at 0
                // and the semicolon at 15, which leaves 15 - 0 - 4 = 11 characters: "failure low".
                const size_t end = row.last.marks.find(';', at);
                inputs[k] += " (" + row.last.marks.substr(at + name.size(), end == std::string::npos ? end : end - at - name.size()) + ")";
            }
        }
    std::string age;
    if (row.lastAnswerMs > 0) {
        char text[32];
        // A clock set back after the answer would give a negative age, so it is held at 0. An
        // answer 2500 ms old shows as 2.5 s ago.
        std::snprintf(text, sizeof text, "%.1f s ago", static_cast<double>(std::max<int64_t>(WallMs() - row.lastAnswerMs, 0)) / 1000);
        age = text;
    }
    const std::string counts =
        row.answers + row.timeouts > 0 ? std::to_string(row.answers) + " / " + std::to_string(row.timeouts) : "";
    return {p.tag,     std::to_string(p.id), std::to_string(p.baud), ParityName(p.parity),
            ModelName(p.model), mode ? mode : "",     row.state,   inputs[0],
            inputs[1], inputs[2],           inputs[3],              age,
            counts,    loops,               row.recorded ? PanelRecordName(p, ".json") : ""};
}

bool PanelWindow::CheckLine(const std::vector<int>& ids)
{
    if (m_plan.empty()) return Say("Open a plan first."), false;
    if (Running()) return Say("A run goes on: cancel it first."), false;
    // Only one of the two sequences exists at a time. Changed looks at the set-up first, so one
    // left over from before would be ended again in place of this check.
    m_setUp.reset();
    m_lineCheck = std::make_unique<PanelLineCheck>(m_plan, kFactory, LineSetting{kFactory.baud, kFactory.parity}, ids);
    m_lineCheck->onNote = [this](const SequenceNote& note) {
        m_notes.push_back(note.text);
        return true;
    };
    std::string error;
    // The live question is dropped before the channel is taken, so its lost answer is not counted
    // against the module after the run.
    m_liveAsked = -1;
    if (!m_channel.Start(*m_lineCheck, error)) return Say(error), false;
    Say("Checking the line against the plan");
    return true;
}

bool PanelWindow::CommissionNext()
{
    if (m_plan.empty()) return Say("Open a plan first."), false;
    if (m_planPath.empty()) return Say("Save the plan first: its records go beside it."), false;
    if (Running()) return Say("A run goes on: cancel it first."), false;
    // Records may have been written since the last look, and the choice of the next module depends
    // on them.
    Refresh();
    size_t next = m_rows.size();
    for (size_t i = 0; i < m_rows.size() && next == m_rows.size(); ++i)
        if (!m_rows[i].extra && !Commissioned(m_rows[i])) next = i;
    if (next == m_rows.size()) return Say("Every planned module is commissioned: write the panel report."), false;
    std::error_code made;
    // Made before the module is touched, so a folder that cannot be created stops the work before
    // any setting is changed. A folder already there is no error.
    fs::create_directories(Utf8Path(m_recordFolder), made);
    if (made) return Say("Record folder " + m_recordFolder + ": " + made.message()), false;
    m_lineCheck.reset();
    m_setUpRow = next;
    m_setUp = std::make_unique<PlannedSetUp>(m_rows[next].plan, FactoryAddressOf(m_rows[next].plan, kFactory),
                                             m_rows[next].recorded);
    m_setUp->onNote = [this](const SequenceNote& note) {
        m_notes.push_back(note.text);
        m_message = note.text;
        return true;
    };
    std::string error;
    m_liveAsked = -1;
    if (!m_channel.Start(*m_setUp, error)) return Say(error), false;
    Redraw();
    return true;
}

void PanelWindow::Answer(bool yes)
{
    // An answer can come after its question is gone, for instance when the run was cancelled
    // meanwhile; it is then ignored.
    if (!AwaitsAnswer()) return;
    m_setUp->Confirm(yes);
    m_channel.Resume();
}

void PanelWindow::Cancel()
{
    m_channel.Cancel();
}

void PanelWindow::Changed()
{
    if (m_channel.Running()) {
        if (AwaitsAnswer()) {
            // The sequence waits here. The answer comes back through Answer, which hands it to the
            // set-up before it resumes the channel.
            m_message = m_setUp->ConfirmationQuestion();
            Redraw();
            AskYesNo(m_message);
            return;
        }
        if (m_lineCheck) {
            char left[64];
            std::snprintf(left, sizeof left, "; at most %.0f s left", m_lineCheck->LeftMs() / 1000);
            m_message = "Checking the line against the plan: " + std::to_string(m_lineCheck->Done()) + " of " +
                        std::to_string(m_lineCheck->Total()) + left;
        }
        Redraw();
        return;
    }
    // The ending methods come before the redraw because they set the message and the row states it
    // shows.
    if (m_setUp && m_setUp->Status() != PlannedSetUp::Outcome::Running) SetUpEnded();
    else if (m_lineCheck && m_lineCheck->Status() != PanelLineCheck::Outcome::Running) LineCheckEnded();
    Redraw();
    ArmTimer(kLiveIdleMs); // the live table again
}

void PanelWindow::SetUpEnded()
{
    PlannedSetUp& setUp = *m_setUp;
    // Only a module now at its plan setting goes on to its loops. For outcomes without words of
    // their own here, the message of the sequence's last note stays.
    if (setUp.Status() != PlannedSetUp::Outcome::AtPlan) {
        if (setUp.Status() == PlannedSetUp::Outcome::Stopped) m_message = "Cancelled: " + setUp.Module().tag + " was not set.";
        else if (setUp.Status() == PlannedSetUp::Outcome::NotConfirmed)
            m_message = setUp.Module().tag + ": the module found at its plan setting was not taken; connect the right module.";
        return;
    }
    // What a line check found beside the plan is likely the module just set: the next check says.
    const PlannedModule p = m_rows[m_setUpRow].plan;
    // Extras are only ever added behind the planned rows, so removing them does not shift
    // m_setUpRow.
    std::erase_if(m_rows, [](const PanelRow& r) { return r.extra; });
    PanelRow& row = m_rows[m_setUpRow];
    row.state = "as planned";
    row.readBack = FoundText(setUp.Found(), setUp.Id(), setUp.Line());
    if (p.loops.empty()) {
        m_message = p.tag + " is set as planned; it has no loops to check.";
        return;
    }
    // The dialog at the module, and the Loop check window on it with the module's loops.
    FoundModule found;
    // The module is handed over in the form a search would find it in, whose parameters hold baud
    // and parity as the module's indexes; hence the two conversions.
    found.parameters.model = setUp.Found().model;
    found.parameters.id = setUp.Id();
    found.parameters.baudIndex = ModuleBaudIndex(setUp.Line().baud);
    found.parameters.parityIndex = ModuleParityIndex(setUp.Line().parity);
    found.parameters.mode = setUp.Found().mode;
    found.baud = setUp.Line().baud;
    found.parity = setUp.Line().parity;
    // This comes before the Loop check window is used, because its Start takes the module from the
    // dialog's current target.
    m_dialog.UseFoundModule(found);
    CompanionWindows* companions = m_dialog.Companions();
    if (!companions) return;
    companions->ShowLoopCheck();
    LoopCheckWindow* loop = companions->LoopCheck();
    if (!loop) return;
    // Starting from the window's own fields keeps what the plan does not set. Inputs, tags and
    // ranges are emptied first, so nothing of the module before remains; the work order stays when
    // the plan names none.
    LoopCheckForm form = loop->Form();
    form.inputs = {false, false, false, false};
    form.tags = {};
    for (const auto& [input, tag] : p.loops) {
        form.inputs[static_cast<size_t>(input)] = true;
        form.tags[static_cast<size_t>(input)] = tag;
    }
    if (!p.workOrder.empty()) form.workOrder = p.workOrder;
    form.asset = p.asset;
    form.recordFolder = m_recordFolder;
    // Folder and name must be those ReadRecord looks up with .json added, or the finished check
    // would never show in this row.
    form.recordName = PanelRecordName(p, "");
    form.moduleTag = p.tag;
    form.planFile = Utf8Of(Utf8Path(m_planPath).filename());
    form.panel = Utf8Of(Utf8Path(m_planPath).stem());
    form.ranges = {};
    for (const auto& [input, range] : p.ranges) form.ranges[static_cast<size_t>(input)] = ProcessRangeText(range);
    loop->PresetForPanel(form);
    m_message = p.tag + " is set as planned: check its loops in the Loop check window.";
}

void PanelWindow::LineCheckEnded()
{
    const PanelLineCheck& check = *m_lineCheck;
    // A cancelled check has seen only part of the line, so the rows keep what they showed before.
    if (check.Status() == PanelLineCheck::Outcome::Stopped) {
        m_message = "Cancelled.";
        return;
    }
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [](const PanelRow& r) { return r.extra; }), m_rows.end());
    bool differs = false;
    for (const PanelEntry& e : check.Entries()) {
        differs = differs || e.state != "as planned";
        if (e.state == "extra") {
            PanelRow row;
            row.extra = true;
            row.state = "extra";
            row.readBack = e.readBack;
            m_rows.push_back(row);
            continue;
        }
        for (PanelRow& row : m_rows)
            if (!row.extra && row.plan.tag == e.plan.tag) {
                // Entries are matched to rows by tag. The read-back text is added to the state for
                // display, so later tests look only at how the state begins.
                row.readBack = e.readBack;
                row.state = e.state == "other settings" ? "other settings (" + e.readBack + ")" : e.state;
            }
    }
    for (PanelRow& row : m_rows) {
        // Only a module found as planned can rise to commissioned here; one that is missing or set
        // otherwise keeps that state whatever its record proves.
        if (row.extra || row.state != "as planned") continue;
        row.loops = ReadRecord(row.plan, row.recorded);
        if (Commissioned(row)) row.state = std::string("commissioned: ") + VerdictName(RecordVerdict(row.loops));
    }
    m_message = check.Status() == PanelLineCheck::Outcome::PortFailed ? "The port went away during the check."
                : differs                                          ? "The line differs from the plan."
                                                                   : "The line is as the plan.";
    if (check.Status() == PanelLineCheck::Outcome::PortFailed) return;
    // The modules found as planned are read live at their plan's setting: the dialog's port is
    // opened there (at the setting most of them share), as Commission next opens it.
    std::map<std::pair<uint32_t, char>, size_t> settings;
    for (const PanelRow& row : m_rows)
        if (!row.extra && (row.state == "as planned" || row.state.rfind("commissioned", 0) == 0))
            ++settings[{row.plan.baud, row.plan.parity}];
    if (settings.empty()) return;
    // Five modules at 19200 and two at 9600 choose 19200. With equal counts the first in the map's
    // order wins, which is the lower baud rate.
    const auto most = std::max_element(settings.begin(), settings.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [baud, parity] = most->first;
    const ReadContext port = m_dialog.ReadTarget();
    if (!m_dialog.PortIsOpen() || port.baud != baud || port.parity != parity) m_dialog.UsePortSetting(baud, parity);
    // Asked again because opening the port at the new setting can fail; the message then promises
    // no live reading.
    if (!m_dialog.PortIsOpen()) return;
    const std::string modules = most->second == 1 ? " module found as planned is" : " modules found as planned are";
    m_message += " The dialog's port is open at " + std::to_string(baud) + " baud, parity " + ParityName(parity) +
                 ", where " + std::to_string(most->second) + modules + " read live.";
    ArmTimer(0);
}

bool PanelWindow::WriteReport()
{
    if (m_plan.empty()) return Say("Open a plan first."), false;
    Refresh();
    std::vector<PanelEntry> entries;
    for (const PanelRow& row : m_rows) {
        PanelEntry entry;
        // Takes the display texts back to the states a line check gives: "other settings (...)"
        // loses its details, and a commissioned module counts as planned, its loops being entered
        // separately below.
        entry.state = row.extra ? "extra" : row.state.rfind("other settings", 0) == 0 ? "other settings"
                                         : row.state.rfind("commissioned", 0) == 0   ? "as planned"
                                                                                     : row.state;
        entry.readBack = row.readBack;
        if (!row.extra) {
            entry.plan = row.plan;
            TakeRecordedLoops(entry, row.loops);
            if (row.recorded) entry.record = PanelRecordName(row.plan, ".json");
        }
        entries.push_back(std::move(entry));
    }
    PanelReportInfo info;
    info.title = "Panel commissioning";
    info.panel = Utf8Of(Utf8Path(m_planPath).stem());
    info.timeMs = WallMs();
    std::error_code made;
    fs::create_directories(Utf8Path(m_recordFolder), made);
    const std::string path = m_recordFolder + "/panel.html";
    std::string error;
    const std::string html = PanelReportHtml(info, entries);
    // The tests run in order, so nothing is written when the folder could not be made, and the
    // backend's extra files follow only a written report. The report path is set after all three,
    // so a failure leaves the earlier report to open.
    if (made || !WriteWholeFile(path, html, error) || !WriteMore(path, html, error))
        return Say("The panel report cannot be written: " + (made ? made.message() : error)), false;
    Say("Panel " + std::string(VerdictName(PanelVerdict(entries))) + ": report " + path);
    m_reportPath = path;
    Redraw();
    return true;
}

bool PanelWindow::OpenReport()
{
    if (m_reportPath.empty()) return Say("Write the panel report first."), false;
    if (!OpenReportInBrowser(m_reportPath)) return Say("The report cannot be opened: " + m_reportPath), false;
    return true;
}
