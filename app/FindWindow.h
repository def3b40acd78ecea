#pragma once
// The Find module window as the dialog, the tests and the tools see it, whatever draws it: the
// choices of what to ask, the search started with them, what it shows, and "Use" for a module
// found. DialogSearch does all of it but the drawing; each backend derives from that.

#include "ModuleSearch.h"

#include <cstdint>
#include <string>
#include <vector>

class FindWindow {
public:
    virtual ~FindWindow() = default;

    virtual ModuleSearch& Search() = 0;
    // The search with the window's choices, as its Find button starts it.
    virtual void StartSearch() = 0;
    // The window's choices, and setting them as the user would.
    virtual SearchOptions Options() const = 0;
    virtual void SetIdRange(int first, int last) = 0;
    virtual void ChooseBauds(const std::vector<uint32_t>& bauds) = 0;
    virtual void ChooseParities(const std::vector<char>& parities) = 0;
    // What the window shows: the line under the progress bar, the rows listed.
    virtual std::string StateText() const = 0;
    virtual int Rows() const = 0;
    // "Use" on the row-th module found (nothing while a search runs).
    virtual void UseFound(int row) = 0;
};
