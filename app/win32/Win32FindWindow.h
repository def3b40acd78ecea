#pragma once
// The Find module window on Win32: the settings and IDs to ask, the common progress bar with
// the question asked and the time left, the modules found (a list view) as they answer, and
// "Use" for one of them.

#include "CompanionWindow.h"
#include "PreciseTimer.h"
#include "DialogSearch.h"

#include <string>
#include <vector>

class CConfigDlg;

class Win32FindWindow : public CompanionWindow, public DialogSearch {
public:
    explicit Win32FindWindow(CConfigDlg& dialog);
    ~Win32FindWindow() override;

    std::string StateText() const override;
    int Rows() const override;

private:
    void ArmTimer(int ms) override;
    void StopTimer() override;
    SearchChoices Choices() const override;
    void ShowChoices(const SearchChoices& choices) override;
    void ClearFound() override;
    void ShowState(const std::string& text) override;
    void Redraw() override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);
    int IdOf(int control) const;

    size_t m_listed = 0;
    uintptr_t m_armed = 0; // which arming of the timer is the current one
    PreciseTimer m_timer;
};
