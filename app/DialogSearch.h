#pragma once
// The Find module window but its drawing, for both backends: the search run on the dialog's
// own channel (the dialog's port at each setting, the request written there, the port given
// back at the end), started with the window's choices, and "Use" of a module found. A backend
// holds the controls, adds its one-shot timer and draws.

#include "FindWindow.h"
#include "SearchView.h"

#include <string>

class SearchHost;

class DialogSearch : public FindWindow, private SearchLine {
public:
    explicit DialogSearch(SearchHost& host);
    ~DialogSearch() override;
    DialogSearch(const DialogSearch&) = delete;
    DialogSearch& operator=(const DialogSearch&) = delete;

    ModuleSearch& Search() override { return m_search; }
    void StartSearch() override;
    SearchOptions Options() const override { return SearchOptionsOf(Choices()); }
    void SetIdRange(int first, int last) override;
    void ChooseBauds(const std::vector<uint32_t>& bauds) override;
    void ChooseParities(const std::vector<char>& parities) override;
    void UseFound(int row) override;
    // Starts a search; false with the reason when the dialog has no port for it or the options
    // ask nothing.
    bool StartWith(const SearchOptions& options, std::string& error);

protected:
    // The backend's controls: what they hold, set as the user would, the list of modules found
    // emptied, a line under the progress bar, and everything drawn again from the search.
    virtual SearchChoices Choices() const = 0;
    virtual void ShowChoices(const SearchChoices& choices) = 0;
    virtual void ClearFound() = 0;
    virtual void ShowState(const std::string& text) = 0;
    virtual void Redraw() = 0;
    // The backend's one-shot timer: arming replaces the one armed before; at its expiry the
    // backend calls Search().TimedOut().
    virtual void ArmTimer(int ms) = 0;
    virtual void StopTimer() = 0;
    // Stops a running search; a window calls it while it is still whole (in its destructor).
    void EndSearch();

    SearchHost& m_host;

private:
    bool SwitchTo(uint32_t baud, char parity, std::string& error) override;
    void Send(const uint8_t* bytes, size_t count) override;
    void ArmTimeout(int ms) override { ArmTimer(ms); }
    void Finished() override;

    ModuleSearch m_search;
};
