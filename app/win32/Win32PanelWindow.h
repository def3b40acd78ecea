#pragma once
// The Panel window on Win32: the plan's modules in a list view with their state on the line,
// their loops and records; buttons for the plan, the line check, the next module and the
// report; the wizard's question answered with Yes and No in the window.

#include "CompanionWindow.h"
#include "PanelWindow.h"
#include "PreciseTimer.h"

#include <cstdint>
#include <vector>

class CConfigDlg;

class Win32PanelWindow : public CompanionWindow, public PanelWindow {
public:
    explicit Win32PanelWindow(CConfigDlg& dialog);
    ~Win32PanelWindow() override;

    bool IsShown() const override { return CompanionWindow::IsShown(); }
    void CloseWindow() override;

private:
    void Redraw() override;
    void ArmTimer(int ms) override;
    void AskYesNo(const std::string& question) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);

    uintptr_t m_armed = 0; // which arming of the timer is the current one
    PreciseTimer m_timer;
    // What the list view shows, row by row: only the cells that changed are set again.
    std::vector<PanelCells> m_listed;
};
