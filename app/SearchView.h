#pragma once
// What the Find module window shows of a search and how it behaves, for both backends: its
// choices as its check boxes hold them, which buttons are enabled when, the row "Use" takes,
// the line under the progress bar and each found module's row.

#include "ModuleSearch.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The window's choices as its controls hold them: a check box a baud rate (the module's table
// order) and a parity (None, Odd, Even), the IDs, the model list's index (0 either).
struct SearchChoices {
    std::array<bool, 8> bauds{true, true, true, true, true, true, true, true};
    std::array<bool, 3> parities{true, true, true};
    int firstId = 1, lastId = 254;
    int modelIndex = 0;
};
// The search they ask for: the checked settings in the search's order (most common first).
SearchOptions SearchOptionsOf(const SearchChoices& choices);
// The check boxes of the baud rates and parities given.
void CheckSearchBauds(SearchChoices& choices, const std::vector<uint32_t>& bauds);
void CheckSearchParities(SearchChoices& choices, const std::vector<char>& parities);

struct SearchButtons {
    bool find = true, cancel = false, use = false;
};
// Find while no search runs, Cancel while one does, Use once one ended with a module found.
SearchButtons SearchButtonsOf(const ModuleSearch& search);
// The row "Use" takes: the one selected (-1 none), or the only one listed; -1 for none.
int SearchRowToUse(int selected, int rows);

// "Asking ID 7 at 19200 baud, parity None; at most 12 s left", "Done: 2 module(s) found",
// "Cancelled: ...", or the reason the search could not go on.
std::string SearchStateText(const ModuleSearch& search);
// ID, baud, parity, model, mode.
std::array<std::string, 5> FoundModuleCells(const FoundModule& module);
extern const char* const kSearchColumns[5];
// The model list of the window: index 0 either model, then the dialog's two.
extern const char* const kSearchModels[3];
extern const char* const kSearchParityNames[3];
