#pragma once
// The Find module window on Win32: the settings and IDs to ask, the common progress bar with
// the question asked and the time left, the modules found (a list view) as they answer, and
// "Use" for one of them.

#include "CompanionWindow.h"
#include "ModuleSearch.h"

#include <string>
#include <vector>

class CConfigDlg;

class FindWindow : public CompanionWindow, private SearchLine {
public:
    explicit FindWindow(CConfigDlg& dialog);
    ~FindWindow() override;

    ModuleSearch& Search() { return m_search; }
    // The search with the window's choices, as its Find button starts it.
    void StartSearch();
    // "Use" on the row-th module found.
    void UseFound(int row);
    SearchOptions Options() const;
    void SetIdRange(int first, int last);
    void ChooseBauds(const std::vector<uint32_t>& bauds);
    void ChooseParities(const std::vector<char>& parities);
    // What the window shows: the line under the progress bar, the rows listed.
    std::string StateText() const;
    int Rows() const;

private:
    bool SwitchTo(uint32_t baud, char parity, std::string& error) override;
    void Send(const uint8_t* bytes, size_t count) override;
    void ArmTimeout(int ms) override;
    void Finished() override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(int width, int height);
    void Update();
    int IdOf(int control) const;

    CConfigDlg& m_dialog;
    ModuleSearch m_search;
    size_t m_listed = 0;
};
