// velmor commission: a panel from its plan. Each planned module in turn is connected at the
// factory setting, set to its plan (the honest set, with read-back) and loop-checked, and its
// record written before the next; at the end, the panel report. With --check nothing changes:
// the line is compared with the plan.

#include "Commands.h"

#include "CommandSupport.h"
#include "RecordFiles.h"
#include "Journal.h"
#include "LoopRecord.h"
#include "LoopRecordFile.h"
#include "PanelLineCheck.h"
#include "PanelPlan.h"
#include "PanelRecords.h"
#include "PanelReport.h"
#include "PlannedSetUp.h"
#include "SequenceOnLink.h"
#include "SampleFormat.h"
#include "StopSignals.h"
#include "TerminalKeys.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(500);
constexpr size_t kRecordMaxBytes = 16u << 20;
constexpr size_t kPlanMaxBytes = 4u << 20;

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LineSetting PlannedLine(const PlannedModule& p)
{
    return LineSetting{p.baud, p.parity};
}

// Where a new module answers when the plan gives no factory setting of its own: velmor's --id,
// --baud, --parity.
FactoryAddress DefaultFactory(const CliOptions& o)
{
    return {o.id, o.line.baud, o.line.parity};
}

bool AsPlanned(const ModuleInfo& info, const PlannedModule& p)
{
    return info.model == p.model && ModeOf(p.model, info.mode) == ModeOf(p.model, p.mode);
}

std::string RecordPath(const CliOptions& o, const PlannedModule& p, const char* extension)
{
    return o.recordPath + "/" + PanelRecordName(p, extension);
}

// The line where `p`'s module is once set as planned.
LineOptions PlannedLineOptions(const LineOptions& o, const PlannedModule& p)
{
    LineOptions at = o;
    at.id = p.id;
    at.line = PlannedLine(p);
    return at;
}

// A path's last part: the file's name without its folder.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The panel's name when none is given: the plan file's name without its folder and extension.
std::string PlanName(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The options of the loop check of `p`'s used inputs, as the run gives them to it.
LoopCheckOptions CheckOptionsOf(const CliOptions& o, const PlannedModule& p)
{
    LoopCheckOptions check = o;
    check.checkInputs.clear();
    for (const auto& [input, loop] : p.loops) check.checkInputs.push_back(input);
    check.tags = p.loops;
    check.ranges = p.ranges;
    if (!p.workOrder.empty()) check.workOrder = p.workOrder;
    check.asset = p.asset;
    check.recordPath = RecordPath(o, p, ".json");
    check.recordCsvPath = RecordPath(o, p, ".csv");
    check.recordHtmlPath = RecordPath(o, p, ".html");
    // The record names its module as the plan does.
    check.moduleTag = p.tag;
    check.planFile = FileNameOf(o.planPath);
    check.panel = o.panelName.empty() ? PlanName(o.planPath) : o.panelName;
    return check;
}

// The loops of `p`'s record under the run's check (see RecordedLoopsOf). `recorded`: the
// record file is there (it may hold no check of this module).
RecordedLoops LoopsOf(const CliOptions& o, const PlannedModule& p, bool& recorded)
{
    std::string text, error;
    recorded = false;
    const bool read = ReadTextFile(RecordPath(o, p, ".json"), kRecordMaxBytes, text, recorded, error) && recorded;
    return RecordedLoopsOf(p, LoopCheckSettingsOf(CheckOptionsOf(o, p), p.model, p.mode), read ? &text : nullptr);
}

// What answers at the plan's ID and setting now.
PanelEntry Look(const CliOptions& o, ModuleLink& link, const PlannedModule& p, Result& r)
{
    PanelEntry entry;
    entry.plan = p;
    ModuleInfo info;
    if (!SwitchLine(o, link, PlannedLine(p))) {
        r.kind = Result::Gone;
        return entry;
    }
    r = QueryParameters(link, static_cast<uint8_t>(p.id), info);
    if (r.ok()) {
        entry.readBack = FoundText(info, static_cast<uint8_t>(p.id), PlannedLine(p));
        entry.state = AsPlanned(info, p) ? "as planned" : "other settings";
    } else {
        entry.readBack = Describe(r);
        entry.state = "missing";
    }
    return entry;
}

bool WriteReport(const CliOptions& o, const std::string& name, const std::string& title,
                 const std::vector<PanelEntry>& entries)
{
    std::string error;
    // Who checked with what comes from each module's record, never from this run's options.
    PanelReportInfo info;
    info.title = title;
    info.panel = o.panelName.empty() ? PlanName(o.planPath) : o.panelName;
    info.site = o.site;
    info.project = o.project;
    info.timeMs = WallMs();
    if (!WriteWholeFile(o.recordPath + "/" + name, PanelReportHtml(info, entries), error)) {
        Tell(Priority::Error, "velmor: the panel report cannot be written: %s\n", error.c_str());
        return false;
    }
    return true;
}

// --check: each planned module as planned, with other settings, or missing; and what answers
// on the line that the plan does not have.
int CheckPanel(const CliOptions& o, const std::vector<PlannedModule>& plan)
{
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return EXIT_PORT_FAILED;
    PanelLineCheck check(plan, DefaultFactory(o), o.line, o.ids);
    check.onNote = NotesToTerminal(false);
    if (!RunOnLink(o, link, check)) return EXIT_PORT_FAILED;
    switch (check.Status()) {
    case PanelLineCheck::Outcome::Stopped: return StopSignals::ExitStatus();
    case PanelLineCheck::Outcome::PortFailed: return EXIT_PORT_FAILED;
    case PanelLineCheck::Outcome::OutputFailed: return EXIT_OUTPUT_FAILED;
    default: break;
    }
    std::vector<PanelEntry> entries = check.Entries();
    for (PanelEntry& entry : entries) {
        if (entry.state == "extra") continue;
        bool recorded = false;
        TakeRecordedLoops(entry, LoopsOf(o, entry.plan, recorded));
        if (recorded) entry.record = PanelRecordName(entry.plan, ".json");
        // A record is what a supervisor signs: one changed since it was written is said.
        if (entry.check.present && entry.check.seal != RecordSeal::Sealed)
            Tell(entry.check.seal == RecordSeal::Altered ? Priority::Warning : Priority::Info, "velmor: %s: record %s: %s\n",
                 entry.plan.tag.c_str(), RecordPath(o, entry.plan, ".json").c_str(), RecordSealText(entry.check.seal));
    }
    bool differs = false;
    for (const PanelEntry& e : entries) differs = differs || e.state != "as planned";
    if (!o.recordPath.empty() && !WriteReport(o, "panel-check.html", "Panel check, line against plan", entries))
        return EXIT_OUTPUT_FAILED;
    Tell(differs ? Priority::Warning : Priority::Info, "velmor: the line %s the plan\n", differs ? "differs from" : "is as");
    return differs ? EXIT_PLAN_DIFFERS : 0;
}

// A complete record moved aside for a new check of its module: TAG.json, .csv, .html renamed
// TAG-before-TIME.*; `kept` names the JSON. False after saying why.
bool KeepAside(const CliOptions& o, const PlannedModule& p, std::string& kept)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    utc = *std::gmtime(&now); // one thread
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    for (const char* extension : {".json", ".csv", ".html"}) {
        const std::string from = RecordPath(o, p, extension);
        const std::string to = o.recordPath + "/" + p.tag + "-before-" + stamp + extension;
        if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
            Tell(Priority::Error, "velmor: %s cannot be kept aside: %s\n", from.c_str(), std::strerror(errno));
            return false;
        }
        if (std::string(extension) == ".json") kept = to;
    }
    return true;
}

// Whether the technician takes the module found at `p`'s plan setting for `p`'s: with --yes at
// once, on a terminal when answered y, never without one (the run stops rather than wait).
bool ConfirmedAsPlanned(const CliOptions& o, const PlannedSetUp& setUp)
{
    const PlannedModule& p = setUp.Module();
    const std::string question = setUp.ConfirmationQuestion();
    if (o.assumeYes) return Print(question + " yes (--yes)");
    if (!IsTerminal(0) || !IsTerminal(2)) {
        Tell(Priority::Error,
             "velmor: %s: %s answers at the plan setting of %s and has no record here: connect the right "
             "module, or give --yes to take it as %s\n",
             p.tag.c_str(), FoundText(setUp.Found(), setUp.Found().id, PlannedLine(p)).c_str(), p.tag.c_str(),
             p.tag.c_str());
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::string answer;
    // Input that ends (or a stop) before the line's end is no yes.
    if (!TerminalKeys::Answer(answer) && (StopSignals::Caught() || answer.empty())) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

// Brings the module of `p` to its plan, the panel's set-up sequence run on the line: found there
// already, or connected new and set. -1 when it is at its plan, else the exit status.
int SetUp(const CliOptions& o, const PlannedModule& p, bool recorded, ModuleInfo& found)
{
    ModuleLink link;
    if (!OpenLink(o, link, PlannedLine(p))) return EXIT_PORT_FAILED;
    PlannedSetUp setUp(p, FactoryAddressOf(p, DefaultFactory(o)), recorded);
    setUp.onNote = NotesToTerminal(false);
    for (;;) {
        if (!RunOnLink(o, link, setUp)) return EXIT_PORT_FAILED;
        if (!setUp.AwaitsConfirmation()) break;
        setUp.Confirm(ConfirmedAsPlanned(o, setUp));
    }
    switch (setUp.Status()) {
    case PlannedSetUp::Outcome::AtPlan:
        found = setUp.Found();
        return -1;
    case PlannedSetUp::Outcome::Stopped: return StopSignals::ExitStatus();
    case PlannedSetUp::Outcome::PortFailed: return EXIT_PORT_FAILED;
    case PlannedSetUp::Outcome::WrongModel: return EXIT_WRONG_MODEL;
    case PlannedSetUp::Outcome::NotConfirmed:
        return StopSignals::Caught() ? StopSignals::ExitStatus() : EXIT_PLAN_DIFFERS;
    case PlannedSetUp::Outcome::SetFailed: {
        LineOptions at = o;
        at.line = setUp.Line();
        return SettingExitStatus(at, *setUp.Setting());
    }
    case PlannedSetUp::Outcome::OutputFailed: return EXIT_OUTPUT_FAILED;
    case PlannedSetUp::Outcome::Running: break;
    }
    return EXIT_FAULT;
}

} // namespace

int RunCommission(const CliOptions& o)
{
    if (!o.checkPlan) {
        if (const int code = RefuseOverdueEquipment(o.equipmentDue, o.allowOverdue); code >= 0) return code;
    }
    bool exists = false;
    std::string text, error;
    if (!ReadTextFile(o.planPath, kPlanMaxBytes, text, exists, error) || !exists) {
        Tell(Priority::Error, "velmor: --plan %s cannot be read%s%s\n", o.planPath.c_str(), error.empty() ? "" : ": ",
             error.c_str());
        return EXIT_BAD_USAGE;
    }
    // A plan's faults are said as a config file's are, every one: FILE:LINE: what is wrong.
    std::vector<PlannedModule> plan;
    std::vector<PlanError> wrong;
    if (!ParsePanelPlan(text, plan, wrong)) {
        for (const PlanError& e : wrong) Tell(Priority::Error, "velmor: %s\n", e.Text(o.planPath).c_str());
        return EXIT_BAD_USAGE;
    }
    if (const PlanError clash = FactoryClash(plan, DefaultFactory(o)); !clash.message.empty() && !o.checkPlan) {
        Tell(Priority::Error, "velmor: %s\n", clash.Text(o.planPath).c_str());
        return EXIT_BAD_USAGE;
    }
    if (std::error_code made; !o.recordPath.empty() && !std::filesystem::create_directory(o.recordPath, made) && made) {
        Tell(Priority::Error, "velmor: --record %s: %s\n", o.recordPath.c_str(), made.message().c_str());
        return EXIT_OUTPUT_FAILED;
    }
    if (o.checkPlan) return CheckPanel(o, plan);
    if (!o.onlyTag.empty() && std::none_of(plan.begin(), plan.end(), [&](const PlannedModule& p) { return p.tag == o.onlyTag; })) {
        Tell(Priority::Error, "velmor: --only %s: the plan has no module %s\n", o.onlyTag.c_str(), o.onlyTag.c_str());
        return EXIT_BAD_USAGE;
    }

    // The panel as the run knows it, in the report after every module and when the run ends
    // early: a module not reached yet is "not checked".
    std::vector<PanelEntry> known;
    for (const PlannedModule& p : plan) {
        PanelEntry entry;
        entry.plan = p;
        entry.state = "not checked";
        known.push_back(std::move(entry));
    }
    const auto keepReport = [&](size_t at, const ModuleInfo* found) {
        PanelEntry& entry = known[at];
        if (found) {
            entry.state = "as planned";
            entry.readBack = FoundText(*found, static_cast<uint8_t>(entry.plan.id), PlannedLine(entry.plan));
        }
        bool recorded = false;
        TakeRecordedLoops(entry, LoopsOf(o, entry.plan, recorded));
        entry.record = recorded ? PanelRecordName(entry.plan, ".json") : "";
        return WriteReport(o, "panel.html", "Panel commissioning", known);
    };
    for (size_t at = 0; at < plan.size(); ++at) {
        const PlannedModule& p = plan[at];
        if (!o.onlyTag.empty() && p.tag != o.onlyTag) continue;
        bool recorded = false;
        const bool complete = LoopsOf(o, p, recorded).complete;
        if (recorded && complete && o.onlyTag.empty()) {
            if (!Print(p.tag + ": checked before (record " + RecordPath(o, p, ".json") + ")")) return EXIT_OUTPUT_FAILED;
            keepReport(at, nullptr);
            continue;
        }
        ModuleInfo found;
        if (const int code = SetUp(o, p, recorded, found); code >= 0) {
            keepReport(at, nullptr);
            return code;
        }
        LoopCheckOptions check = CheckOptionsOf(o, p);
        // Redone: a new check beside the earlier record, or that record's as-left run (periodic).
        if (recorded && complete && !(o.kindGiven && o.kind == "periodic")) {
            if (!KeepAside(o, p, check.previousPath)) return EXIT_OUTPUT_FAILED;
            if (!Print(p.tag + ": checked again; the earlier record is kept as " + check.previousPath))
                return EXIT_OUTPUT_FAILED;
        }
        int code = 0;
        // A failed or incomplete loop is in its record and the report; a line that fails ends
        // the run (the record keeps what was captured: the same command goes on from there).
        if (!p.loops.empty()) code = RunLoopCheck(PlannedLineOptions(o, p), check);
        if (!keepReport(at, &found)) return EXIT_OUTPUT_FAILED;
        if (code != 0 && code != EXIT_CHECK_FAILED && code != EXIT_CHECK_INCOMPLETE) return code;
    }

    // The panel as it stands now: each module read back at its plan setting, each loop's record.
    ModuleLink link;
    if (!OpenLink(o, link, o.line)) return EXIT_PORT_FAILED;
    std::vector<PanelEntry> entries;
    for (const PlannedModule& p : plan) {
        Result r;
        PanelEntry entry = Look(o, link, p, r);
        if (r.kind == Result::Interrupted) return StopSignals::ExitStatus();
        bool recorded = false;
        TakeRecordedLoops(entry, LoopsOf(o, p, recorded));
        if (recorded) entry.record = p.tag + ".json";
        entries.push_back(std::move(entry));
    }
    if (!WriteReport(o, "panel.html", "Panel commissioning", entries)) return EXIT_OUTPUT_FAILED;
    // What needs looking at, once more at the end: modules not as planned, loops not passed.
    for (const PanelEntry& e : entries) {
        std::string loops;
        for (const auto& [input, result] : e.loopResults)
            if (result != Verdict::Pass)
                loops += (loops.empty() ? "" : ", ") + ("AI" + std::to_string(input) + " " + e.plan.loops.at(input)) +
                         " " + VerdictName(result);
        if (e.state != "as planned" || !loops.empty())
            Tell(Priority::Warning, "velmor: %s: %s%s%s\n", e.plan.tag.c_str(), e.state.c_str(), loops.empty() ? "" : "; ",
                 loops.c_str());
    }
    const Verdict verdict = PanelVerdict(entries);
    Tell(Priority::Info, "velmor: panel %s: %zu modules; report %s/panel.html\n", VerdictName(verdict), plan.size(),
         o.recordPath.c_str());
    return ExitStatusOf(verdict);
}
