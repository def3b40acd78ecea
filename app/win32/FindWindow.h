#pragma once
// The Find module window on Win32: the settings and IDs to ask, the common progress bar with
// the question asked and the time left, the modules found (a list view) as they answer, and
// "Use" for one of them.

#include "CompanionWindow.h"
#include "DialogSearch.h"

#include <string>
#include <vector>

class CConfigDlg;

class FindWindow : public CompanionWindow, public DialogSearch {
public:
    explicit FindWindow(CConfigDlg& dialog);
    ~FindWindow() override;

    // The search with the window's choices, as its Find button starts it.
    void StartSearch();
    // The window's choices.
    SearchOptions Options() const;
    void SetIdRange(int first, int last);
    void ChooseBauds(const std::vector<uint32_t>& bauds);
    void ChooseParities(const std::vector<char>& parities);
    // What the window shows: the line under the progress bar, the rows listed.
    std::string StateText() const;
    int Rows() const;

private:
    void ArmTimer(int ms) override;
    void StopTimer() override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);
    void Update();
    int IdOf(int control) const;

    size_t m_listed = 0;
};
