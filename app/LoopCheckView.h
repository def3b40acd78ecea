#pragma once
// What the Loop check window shows and does, for both backends, which only draw it: a loop
// check of the module the dialog has open, fed by the verdicts of the dialog's reads, and the
// texts of the window (the point asked, each input's live reading, the error, whether the
// input is stable, the table of points) and its record.
//
// The first run is the as-found run; once it is complete the same check can be run again after
// adjustment as the as-left run, and the record holds both, with each point's drift.

#include "LoopCheck.h"
#include "LoopCheckFields.h"
#include "LoopRecord.h"
#include "RecordFiles.h"
#include "SampleRow.h"

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The folder a loop check's records go to unless another is chosen: "velmor-records" in the
// user's home folder.
std::string DefaultRecordFolder();

// The window's fields as the user filled them in.
struct LoopCheckForm : LoopSheet {
    std::array<bool, 4> inputs{true, true, true, true};
    std::string points = "0,25,50,75,100";
    bool down = false;
    std::string tolerance = "0.25";
    std::string tolerance2; // empty: no second band
    std::string settle = "2";
    bool autoCapture = true;
    std::array<std::string, 4> tags;
    std::string remark;        // for the point captured last (Add remark)
    // Where the record is kept from the start of a run, written after every point.
    std::string recordFolder = DefaultRecordFolder();
    // What each loop measures ("0..250 m3/h"; empty: the input's span itself).
    std::array<std::string, 4> ranges;
    // A panel's module: its record's name in the folder (TAG: TAG.json, as velmor names it; empty:
    // the first loop's tag and the start).
    std::string recordName;
    // The calibrator's stated accuracy, k = 2 ("0.01%rdg+0.002mA"; empty: no uncertainty), and
    // whether points are judged with a guard band of their uncertainty.
    std::string equipmentAccuracy;
    bool guardBand = false;
    // Whether each span point asks what the control system shows, and that reading for the
    // point captured last (Enter reading).
    bool askControlSystem = false;
    std::string controlSystemReading;
};


// The module the dialog has open: its port, line and lists.
struct LoopModule {
    std::string port;
    int id = 1;
    uint32_t baud = 9600;
    char parity = 'N';
    Model model = Model::I20;
    Mode mode = Mode::ZeroToTwenty;
};

constexpr size_t kLoopColumnCount = 10;
extern const char* const kLoopColumns[kLoopColumnCount];
// run, input, loop, point, expected, reading, error, U and TUR, result, control system
using LoopRow = std::array<std::string, kLoopColumnCount>;
// Whether a row of the table is a failed point (drawn so).
bool LoopRowFailed(const LoopRow& row);

class LoopCheckView {
public:
    // A new check (as found); false with the reason when a field does not parse.
    bool Start(const LoopCheckForm& form, const LoopModule& module, int64_t nowMs, std::string& error);
    // The same check again after adjustment; only once the as-found run is complete.
    bool StartAsLeft(int64_t nowMs, std::string& error);
    // Ends the run where it stands: what it captured is kept.
    void Stop();
    // Forgets a check that is not running (its record stays as written): the window is for the
    // next module then, and shows nothing of this one.
    void Clear();

    bool Running() const { return m_running && m_found && !Current().Done(); }
    bool HasRecord() const { return m_found != nullptr; }
    bool CanStartAsLeft() const { return m_found && !m_left && m_found->Complete(); }
    // Where the record is kept (written at Start and after every step), and why the last
    // write failed ("" when it did not).
    const std::string& RecordPath() const { return m_recordPath; }
    const std::string& RecordError() const { return m_recordError; }
    // A check whose record is not yet what it should be: a run going on, an incomplete run,
    // or a record that could not be written.
    bool Unfinished() const;
    const LoopModule& Module() const { return m_module; }

    // A verdict of one of the dialog's reads: samples of the module checked feed the check (any
    // other verdict of it ends each input's stable run); with automatic capture a stable reading
    // at the point asked is captured. True when a point was captured.
    bool Take(const SampleRow& row);
    bool Capture(int64_t nowMs);
    void Skip();
    void Repeat();
    // The remark on the point captured last in the run; false with `error` when none is.
    bool Remark(const std::string& text, std::string& error);
    // What the control system shows for the point captured last (a number in its loop's
    // process unit); false with `error`.
    bool ControlSystemShows(const std::string& text, std::string& error);
    // "AI0 FT-101 at 50 %: the control system shows (m3/h)?" while the point captured last
    // waits for it; else "".
    std::string ControlSystemAskText() const;

    // "AI1 FT-101: set 12.000 mA", "AI1: open the loop (a reading of at most 3.6 mA)", "Done: pass".
    std::string AskText() const;
    // "12.003 mA"; "-" without a reading since the last failed one.
    std::string LiveText(int input) const;
    std::string ExpectedText() const; // "12.000 mA", "at most 3.600 mA"
    std::string ErrorText() const;    // the asked input's error now: "+0.019 % of span"
    // "stable", "settling", "no reading", or with automatic capture a reading already at the
    // point when it was asked, which only Capture takes.
    std::string StabilityText() const;
    std::vector<LoopRow> Rows() const;
    // "As found: pass   As left: incomplete"
    std::string VerdictText() const;

    // The record as `path` (JSON; whatever extension `path` has, the JSON takes its stem) and
    // beside it, of the same name, .csv and .html; each whole or not at all. False with the
    // reason.
    bool Save(const std::string& jsonPath, std::string& error) const;
    // Saves the record at `path` (as Save) and keeps it there from now on, held by this run: the
    // copy kept before goes, so that the check has one record, where the user saved it.
    bool MoveRecord(const std::string& path, std::string& error);
    // The record's texts, for a backend that writes more (a PDF of the report).
    std::string ReportHtml() const;
    const LoopRecordHeader& Header() const { return m_header; }
    const LoopCheck* AsFound() const { return m_found.get(); }
    const LoopCheck* AsLeft() const { return m_left.get(); }

private:
    const LoopCheck& Current() const { return m_left ? *m_left : *m_found; }
    LoopCheck& Current() { return m_left ? *m_left : *m_found; }
    void Touch(int64_t nowMs);
    // The record written where it is kept (RecordError says whether it was).
    void Keep();

    LoopModule m_module;
    LoopRecordHeader m_header;
    bool m_auto = true;
    bool m_running = false;
    std::string m_recordPath;
    RecordLock m_lock; // on m_recordPath, while this window may write it
    std::string m_recordError;
    std::unique_ptr<LoopCheck> m_found;
    std::unique_ptr<LoopCheck> m_left;
};

// "record.json" -> "record.pdf"
std::string WithExtension(const std::string& path, const char* extension);
