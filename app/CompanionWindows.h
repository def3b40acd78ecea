#pragma once
// The windows beside the main dialog, opened from its window menu: the trend of the inputs,
// the search for modules on the line, the loop check of the module open, a panel commissioned
// from its plan, and the file dialog
// that starts a session log. The dialog drives them through this interface; each backend draws
// them its own way.

#include <memory>
#include <string>

class CConfigDlg;
class FindWindow;
class LoopCheckWindow;
class PanelWindow;
class TrendWindow;

class CompanionWindows {
public:
    virtual ~CompanionWindows() = default;
    // Shows the window (made on first use) and brings it to the front.
    virtual void ShowTrend() = 0;
    virtual void ShowFind() = 0;
    virtual void ShowLoopCheck() = 0;
    virtual void ShowPanel() = 0;
    // The file the user chose to log to; empty when they cancelled.
    virtual std::string AskLogPath() = 0;
    // The dialog's reads changed what the trend shows.
    virtual void Refresh() = 0;
    // The windows once made (nullptr before).
    virtual TrendWindow* Trend() = 0;
    virtual FindWindow* Find() = 0;
    virtual LoopCheckWindow* LoopCheck() = 0;
    virtual PanelWindow* Panel() = 0;
};

// The backend's windows for `dialog`; nullptr where the backend has none (the menu then has
// no items for them).
std::unique_ptr<CompanionWindows> MakeCompanionWindows(CConfigDlg& dialog);
