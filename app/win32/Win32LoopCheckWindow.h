#pragma once
// The Loop check window on Win32: the check's fields, the point asked with the live readings,
// the buttons, the table of points (a list view) as they are captured, and Save record.

#include "CompanionWindow.h"
#include "LoopCheckWindow.h"

#include <vector>

class Win32LoopCheckWindow : public CompanionWindow, public LoopCheckWindow {
public:
    explicit Win32LoopCheckWindow(CConfigDlg& dialog);
    ~Win32LoopCheckWindow() override;

    bool IsShown() const override { return CompanionWindow::IsShown(); }
    void CloseWindow() override;
    LoopCheckForm Form() const override;
    void SetForm(const LoopCheckForm& form) override;

protected:
    void Redraw() override;
    void ArmPollTimer(int ms) override;
    void StopPollTimer() override;
    void ShowMessage(const std::string& text) override;

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text) const;

    std::vector<LoopRow> m_rowsShown; // what the table shows
};
