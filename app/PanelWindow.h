#pragma once
// The Panel window's behaviour, for both backends, which only draw it and report its buttons: a
// panel's plan opened with its record folder, the line compared with the plan ("Check line"),
// the next module brought to its plan on the dialog's own channel and handed to the Loop check
// window with its loops ("Commission next"), and the panel report. The sequences are the ones
// velmor runs; the records are velmor's (TAG.json in the record folder), so a panel begun in one
// is finished in the other.

#include "ChannelSequence.h"
#include "PanelLineCheck.h"
#include "PanelPlan.h"
#include "PanelRecords.h"
#include "PlannedSetUp.h"
#include "SampleRow.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CConfigDlg;

extern const char* const kPanelColumns[15];
// tag, ID, baud, parity, model, mode, state, AI0..AI3, last answer, answers/time-outs, loops, record
using PanelCells = std::array<std::string, 15>;

struct PanelRow {
    PlannedModule plan; // an extra module: only what the line said of it
    bool extra = false;
    std::string state = "not checked"; // "as planned", "other settings (...)", "missing", "extra", "commissioned: pass"
    std::string readBack;
    RecordedLoops loops;
    bool recorded = false; // TAG.json is in the record folder
    // Live, while the window reads the line: the last answer's row, and how the reads went.
    SampleRow last;
    int64_t lastAnswerMs = 0;
    uint64_t answers = 0, timeouts = 0;
    int failedInARow = 0;
    std::string stateBeforeMissing; // the state a module had before it stopped answering
};

class PanelWindow {
public:
    explicit PanelWindow(CConfigDlg& dialog);
    virtual ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // Open plan...: the plan (velmor's CSV) and its record folder, beside it and named after it,
    // unless another is given. False with the reason shown (a plan's fault with its line).
    bool OpenPlan(const std::string& path, const std::string& recordFolder = "");
    // New plan: one module to edit from (the plan is saved before its panel is commissioned).
    void NewPlan();
    // Save plan...: the plan as velmor reads it; a new plan's records go beside it, named after it.
    bool SavePlan(const std::string& path);
    // A cell of a planned module edited (tag, ID, baud, parity, model, mode: the table's first
    // six columns), taken only when the plan reads as a plan with it; false with the reason shown.
    bool EditCell(size_t row, int column, const std::string& text);
    // Whether the table's `column` can be edited in a planned module's row.
    static bool EditableColumn(int column) { return column >= 0 && column <= 5; }
    // Check line: each planned module looked for, and every ID of the settings in use asked for
    // modules the plan does not have (`ids`: the IDs asked; empty: none).
    bool CheckLine(const std::vector<int>& ids);
    // Commission next: the first planned module without a complete record.
    bool CommissionNext();
    // The technician's answer to the question shown (a module found at its plan setting).
    void Answer(bool yes);
    void Cancel();
    // Panel report...: panel.html in the record folder (and what the backend adds: panel.pdf on
    // Linux); false with the reason shown.
    bool WriteReport();
    // Open report: the report written last, in the system's browser; false with the reason shown.
    bool OpenReport();
    const std::string& ReportPath() const { return m_reportPath; }
    // The records read again (after a loop check wrote one).
    void Refresh();
    // The Loop check window wrote a record: read again when it is one of this panel's.
    void RecordWritten(const std::string& path);
    // The backend's one-shot timer fired: the sequence's time-out, or the live table's next read.
    void TimerFired();
    // After this many reads in a row without an answer a module is "missing" (until it answers).
    static constexpr int kMissingAfter = 3;
    // How often the live table looks again while it cannot read (the port closed, Polling on).
    static constexpr int kLiveIdleMs = 250;
    // How often the live table is drawn at most while its reads come back to back.
    static constexpr int kLiveDrawMs = 100;

    const std::vector<PanelRow>& Rows() const { return m_rows; }
    PanelCells CellsOf(const PanelRow& row) const;
    const std::string& PlanPath() const { return m_planPath; }
    const std::string& RecordFolder() const { return m_recordFolder; }
    bool Running() const { return m_channel.Running(); }
    bool AwaitsAnswer() const { return m_setUp && m_setUp->AwaitsConfirmation(); }
    // What the window says now (the last note of a sequence, or why an action did not happen),
    // and every note of the sequences run so far.
    const std::string& Message() const { return m_message; }
    const std::vector<std::string>& Notes() const { return m_notes; }

    virtual bool IsShown() const = 0;
    virtual void CloseWindow() = 0;

protected:
    virtual void Redraw() = 0;
    virtual void ArmTimer(int ms) = 0;
    // Shows the question with Yes and No; the backend calls Answer() with the reply.
    virtual void AskYesNo(const std::string& question) = 0;
    // More files for the panel report beside its HTML (a PDF on Linux): false with `error`.
    virtual bool WriteMore(const std::string& htmlPath, const std::string& html, std::string& error);
    // Stops the sequence running; a window calls it while it is still whole (in its destructor).
    void EndRun();

    CConfigDlg& m_dialog;

private:
    void Say(const std::string& text);
    void Changed();
    void SetUpEnded();
    void LineCheckEnded();
    RecordedLoops ReadRecord(const PlannedModule& p, bool& recorded) const;
    // The live table: the next module read through the dialog's Read, round robin over the
    // modules found as planned at the port's setting, the next as soon as the line is quiet.
    void LiveTick();
    void LiveVerdict(const SampleRow& row);
    void LiveFailed(PanelRow& row);
    bool LiveMayRead() const;

    std::vector<PlannedModule> m_plan;
    std::string m_planPath, m_recordFolder;
    std::string m_reportPath; // the panel report written last
    std::vector<PanelRow> m_rows;
    ChannelSequence m_channel;
    std::unique_ptr<PlannedSetUp> m_setUp;
    size_t m_setUpRow = 0;
    std::unique_ptr<PanelLineCheck> m_lineCheck;
    std::string m_message;
    std::vector<std::string> m_notes;
    int m_liveAsked = -1; // the row whose read waits for its verdict
    size_t m_liveNext = 0;
    int64_t m_liveDrawnMs = 0;
};
