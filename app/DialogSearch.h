#pragma once
// What the Find module windows of both backends share: the search run on the dialog's own
// channel (the dialog's port at each setting, the request written there, the port given back
// at the end), started with the window's choices, and "Use" of a module found. A backend adds
// its one-shot timer and draws.

#include "ModuleSearch.h"

#include <string>

class CConfigDlg;

class DialogSearch : private SearchLine {
public:
    explicit DialogSearch(CConfigDlg& dialog) : m_dialog(dialog), m_search(*this) {}
    ~DialogSearch() override;
    DialogSearch(const DialogSearch&) = delete;
    DialogSearch& operator=(const DialogSearch&) = delete;

    ModuleSearch& Search() { return m_search; }
    // Starts a search; false with the reason when the dialog has no port for it or the options
    // ask nothing.
    bool StartWith(const SearchOptions& options, std::string& error);
    // "Use" on the row-th module found (nothing while a search runs).
    void UseFound(int row);

protected:
    // The backend's one-shot timer: arming replaces the one armed before; at its expiry the
    // backend calls Search().TimedOut().
    virtual void ArmTimer(int ms) = 0;
    virtual void StopTimer() = 0;
    // Stops a running search; a window calls it while it is still whole (in its destructor).
    void EndSearch();

    CConfigDlg& m_dialog;

private:
    bool SwitchTo(uint32_t baud, char parity, std::string& error) override;
    void Send(const uint8_t* bytes, size_t count) override;
    void ArmTimeout(int ms) override { ArmTimer(ms); }
    void Finished() override;

    ModuleSearch m_search;
};
