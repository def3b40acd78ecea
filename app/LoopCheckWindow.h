#pragma once
// The Loop check window's behaviour, for both backends, which only draw it and report its
// buttons: a check of the module the dialog has open, polled at the window's own pace while a
// run goes on (the dialog's Read, so every read also reaches the trend and the session log;
// while the dialog polls itself its reads serve), and the record saved.

#include "LoopCheckView.h"

#include <map>
#include <string>

class CConfigDlg;

class LoopCheckWindow {
public:
    // The window's reads: four a second, so that a settle time of 2 s sees eight samples.
    static constexpr int kPollMs = 250;

    explicit LoopCheckWindow(CConfigDlg& dialog);
    virtual ~LoopCheckWindow();
    LoopCheckWindow(const LoopCheckWindow&) = delete;
    LoopCheckWindow& operator=(const LoopCheckWindow&) = delete;

    // The buttons. Start checks the module the dialog has open with the window's fields; false
    // (and the reason shown) when it cannot.
    bool Start();
    bool StartAsLeft();
    void CaptureNow();
    void SkipStep();
    void RepeatStep();
    // Add remark: the form's remark on the point captured last, the field emptied after.
    bool AddRemark();
    // Enter reading: the form's control system reading for the point captured last, the field
    // emptied after.
    bool EnterControlSystemReading();
    void StopCheck();
    // Save record, once the user chose the file's name: the JSON takes its stem whatever its
    // extension, .csv and .html are written beside it (and what the backend adds: a PDF on
    // Linux). False with the reason shown.
    bool SaveRecord(const std::string& path);
    // Open report: the report saved last (the .html beside the record), in the system's browser;
    // false with the reason shown.
    bool OpenReport();
    const std::string& ReportPath() const { return m_reportPath; }
    // Before the program ends: true when nothing of a check would be lost or left unproven, or
    // the user says to quit all the same (asked in a message box).
    bool MayQuit();
    // The window's poll timer fired.
    void PollTick();
    // A panel's module to check next: the form filled from its plan (its loops' inputs, tags
    // and ranges, the record folder) and its record named as the panel's records are (TAG.json);
    // an empty name ends that.
    void PresetForPanel(const LoopCheckForm& form);
    // The line above the form: which module a check is of ("FT-101: ID 11, KVT-6150-I20, mode
    // 4~20mA, COM5"), the one checked, else the one the dialog has open.
    std::string HeaderText() const;
    // Save record's suggestion: the folder saved to last (else the record folder) and the
    // module's name (the panel's tag, else the first loop's tag, else its ID).
    std::string SaveName() const;

    const LoopCheckView& View() const { return m_view; }
    // The last reason shown (a field that does not parse, a port that is not open).
    const std::string& Message() const { return m_message; }

    virtual bool IsShown() const = 0;
    // As its close box does: the window hides, and a run stops (it polls only while open).
    virtual void CloseWindow() = 0;
    // The window's fields as they stand, and set (for a test, as a user would type).
    virtual LoopCheckForm Form() const = 0;
    virtual void SetForm(const LoopCheckForm& form) = 0;

protected:
    // The view changed: the backend draws it again.
    virtual void Redraw() = 0;
    virtual void ArmPollTimer(int ms) = 0;
    virtual void StopPollTimer() = 0;
    // More files for a saved record, beside the JSON (a PDF of the report): false with `error`.
    virtual bool SaveMore(const std::string& jsonPath, std::string& error);
    // Shows the reason an action did not happen; "" clears it.
    virtual void ShowMessage(const std::string& text) = 0;

    CConfigDlg& m_dialog;
    LoopCheckView m_view;

private:
    void Say(const std::string& text);
    // After a step: the record's write failure, if any, is said.
    void SayRecordTrouble();
    // After the record was written: a panel's window reads it again.
    void RecordWritten();
    // After a run was asked to start: polling and drawing, or the reason it did not.
    bool Began(bool started, const std::string& error);
    std::string m_message;
    std::string m_recordName;
    LoopSheet m_panelModule; // a panel's module: its tag, plan and panel, for its record
    std::string m_savedFolder;
    std::string m_reportPath; // the report saved last
};
