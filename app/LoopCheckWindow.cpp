/*
 * Runs a loop check on the module the dialog has open, with the run and its record held in the
 * view. Samples arrive through the recorder's verdict callback, whoever asked for the read; the
 * poll tick only asks for more while a run goes on. A capture, skip or repeat follows one order:
 * act on the view, say any trouble with the record, match the poll timer to the run, redraw. A
 * panel's preset leaves a record name and plan details behind, which a later start copies into the
 * form.
 */
#include "LoopCheckWindow.h"

#include "ReportOpener.h"

#include "CompanionWindows.h"
#include "ConfigDlg.h"
#include "PanelWindow.h"
#include "Afx.h"
#include "ModuleCatalogue.h"

#include <chrono>

namespace {

int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

LoopCheckWindow::LoopCheckWindow(CConfigDlg& dialog) : m_dialog(dialog)
{
    // A row can end the run, so Running is taken before and after Take, and the timer stops only
    // at that change. With nothing captured and no record there is nothing of a check to show, and
    // the row is passed over.
    m_dialog.Recorder().OnVerdict(this, [this](const SampleRow& row) {
        const bool wasRunning = m_view.Running();
        const bool captured = m_view.Take(row);
        if (!captured && !m_view.HasRecord()) return;
        if (wasRunning && !m_view.Running()) StopPollTimer();
        if (captured) RecordWritten();
        Redraw();
    });
}

LoopCheckWindow::~LoopCheckWindow()
{
    // The callback holds this object's address, so it is withdrawn under the same key before the
    // members go.
    m_dialog.Recorder().OnVerdict(this, nullptr);
}

void LoopCheckWindow::Say(const std::string& text)
{
    m_message = text;
    ShowMessage(text);
}

void LoopCheckWindow::SayRecordTrouble()
{
    // Called after the step's own message, so a record that cannot be written replaces it; without
    // such trouble that message stands.
    if (!m_view.RecordError().empty()) Say("The record cannot be kept: " + m_view.RecordError());
    RecordWritten();
}

void LoopCheckWindow::RecordWritten()
{
    // A panel's module: its row says what its record proves now.
    CompanionWindows* companions = m_dialog.Companions();
    PanelWindow* panel = companions ? companions->Panel() : nullptr;
    if (panel && m_view.HasRecord()) panel->RecordWritten(m_view.RecordPath());
}

bool LoopCheckWindow::Began(bool started, const std::string& error)
{
    Say(started ? "Record: " + m_view.RecordPath() : error);
    if (!started) return false;
    SayRecordTrouble();
    ArmPollTimer(kPollMs);
    Redraw();
    return true;
}

bool LoopCheckWindow::Start()
{
    if (!m_dialog.PortIsOpen()) {
        Say("Open the port and call the module first.");
        return false;
    }
    const ReadContext target = m_dialog.ReadTarget();
    LoopModule module;
    module.port = target.port;
    module.id = IdOfIndex(target.selections.moduleId);
    module.baud = target.baud;
    module.parity = target.parity;
    module.model = ModelAt(target.selections.model);
    module.mode = ModeAt(target.selections.mode);
    std::string error;
    LoopCheckForm form = Form();
    // The record's name and the panel details come from the last PresetForPanel, not from the
    // fields; without one they are empty.
    form.recordName = m_recordName;
    form.moduleTag = m_panelModule.moduleTag;
    form.planFile = m_panelModule.planFile;
    form.panel = m_panelModule.panel;
    // Began takes the text by reference, so it reads what Start wrote into it whichever argument
    // is evaluated first.
    return Began(m_view.Start(form, module, WallMs(), error), error);
}

void LoopCheckWindow::PresetForPanel(const LoopCheckForm& form)
{
    // Nothing of the module checked before stays in view: its header, its results, its verdict.
    m_view.Clear();
    SetForm(form);
    m_recordName = form.recordName;
    m_panelModule = form;
    Say(form.recordName.empty() ? "" : "Next: " + form.recordName + ". Set the calibrator to the first point and press Start.");
}

bool LoopCheckWindow::StartAsLeft()
{
    std::string error;
    return Began(m_view.StartAsLeft(WallMs(), error), error);
}

void LoopCheckWindow::CaptureNow()
{
    // An accepted capture clears an earlier refusal from view. It may also have ended the run, so
    // the timer is checked against the run below.
    if (!m_view.Capture(WallMs()))
        Say("Not stable yet: the reading must stay within the band for the settle time.");
    else
        Say("");
    SayRecordTrouble();
    if (!m_view.Running()) StopPollTimer();
    Redraw();
}

void LoopCheckWindow::SkipStep()
{
    m_view.Skip();
    SayRecordTrouble();
    if (!m_view.Running()) StopPollTimer();
    Redraw();
}

bool LoopCheckWindow::AddRemark()
{
    LoopCheckForm form = Form();
    std::string error;
    if (form.remark.empty()) error = "Type the remark first.";
    else if (m_view.Remark(form.remark, error)) {
        // The field is emptied only once the view took the remark; after a refusal the text stays
        // there to be corrected.
        form.remark.clear();
        SetForm(form);
    }
    Say(error);
    SayRecordTrouble();
    Redraw();
    return error.empty();
}

bool LoopCheckWindow::EnterControlSystemReading()
{
    LoopCheckForm form = Form();
    std::string error;
    if (m_view.ControlSystemShows(form.controlSystemReading, error)) {
        form.controlSystemReading.clear();
        SetForm(form);
    }
    Say(error);
    SayRecordTrouble();
    Redraw();
    return error.empty();
}

void LoopCheckWindow::RepeatStep()
{
    m_view.Repeat();
    SayRecordTrouble();
    // Repeating can set a finished run going again after its timer was stopped, so the timer is
    // armed here.
    if (m_view.Running()) ArmPollTimer(kPollMs);
    Redraw();
}

void LoopCheckWindow::StopCheck()
{
    m_view.Stop();
    StopPollTimer();
    Redraw();
}

bool LoopCheckWindow::SaveRecord(const std::string& path)
{
    const std::string jsonPath = WithExtension(path, ".json");
    std::string error;
    // The record moves first, and the extra files follow only if that worked. The folder and
    // report path below change only after both, so a failed save leaves the earlier ones in use.
    // For a path ending in FT-101.csv the record becomes FT-101.json and the report path ends in
    // FT-101.html.
    if (!m_view.MoveRecord(jsonPath, error) || !SaveMore(jsonPath, error)) {
        Say("The record cannot be saved: " + error);
        return false;
    }
    Say("Saved " + jsonPath);
    const size_t slash = jsonPath.find_last_of("/\\");
    if (slash != std::string::npos) m_savedFolder = jsonPath.substr(0, slash);
    m_reportPath = WithExtension(path, ".html");
    Redraw();
    return true;
}

bool LoopCheckWindow::OpenReport()
{
    if (m_reportPath.empty()) return Say("Save the record first: its report is written beside it."), false;
    if (!OpenReportInBrowser(m_reportPath)) return Say("The report cannot be opened: " + m_reportPath), false;
    return true;
}

std::string LoopCheckWindow::HeaderText() const
{
    LoopModule module = m_view.Module();
    std::array<std::string, 4> tags;
    if (m_view.HasRecord()) {
        for (const auto& [input, tag] : m_view.Header().tags) tags[static_cast<size_t>(input)] = tag;
    } else {
        if (!m_dialog.PortIsOpen()) return "No module: open the port and call the module in the dialog.";
        const ReadContext target = m_dialog.ReadTarget();
        module.port = target.port;
        module.id = IdOfIndex(target.selections.moduleId);
        module.model = ModelAt(target.selections.model);
        module.mode = ModeOf(module.model, ModeAt(target.selections.mode));
        tags = Form().tags;
    }
    std::string name = m_recordName;
    // The first tag that is not empty serves when no panel gave a name: with the first input
    // untagged and the next two FT-102 and FT-103, the name is FT-102.
    for (const std::string& tag : tags)
        if (name.empty() && !tag.empty()) name = tag;
    const char* mode = ModeText(ModeOf(module.model, module.mode), ModeSpelling::Dialog);
    return (name.empty() ? "" : name + ": ") + "ID " + std::to_string(module.id) + ", " + ModelName(module.model) +
           (mode ? std::string(", mode ") + mode : "") + ", " + module.port;
}

std::string LoopCheckWindow::SaveName() const
{
    const LoopCheckForm form = Form();
    std::string name = m_recordName;
    for (const std::string& tag : form.tags)
        if (name.empty() && !tag.empty()) name = tag;
    if (name.empty()) name = "ID" + std::to_string(m_view.HasRecord() ? m_view.Module().id : IdOfIndex(m_dialog.ReadTarget().selections.moduleId));
    return (m_savedFolder.empty() ? form.recordFolder : m_savedFolder) + "/" + name + ".json";
}

bool LoopCheckWindow::MayQuit()
{
    if (!m_view.Unfinished()) return true;
    const std::string where = m_view.RecordError().empty() ? "Its record so far is kept in " + m_view.RecordPath() + "."
                                                            : "Its record could not be written: " + m_view.RecordError();
    const bool quit = MessageBox("The loop check is not complete. " + where + "\n\nQuit all the same?", "Loop check",
                                 MB_YESNO | MB_ICONQUESTION) == IDYES;
    // The run is stopped only after a yes; a no leaves it polling as before.
    if (quit && m_view.Running()) StopCheck();
    return quit;
}

bool LoopCheckWindow::SaveMore(const std::string&, std::string&)
{
    return true;
}

void LoopCheckWindow::PollTick()
{
    if (!m_view.Running()) {
        StopPollTimer();
        return;
    }
    // The dialog's own polling reads already; a search has the port.
    if (m_dialog.Polling() || m_dialog.Searching() || !m_dialog.PortIsOpen()) return;
    // This tick does not arm the timer again, and a run's start arms it once, so ArmPollTimer must
    // give a repeating timer.
    m_dialog.ReadInSeries(kPollMs);
    Redraw();
}
