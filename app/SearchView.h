#pragma once
// What the Find module window shows of a search, for both backends: the line under the
// progress bar and each found module's row.

#include "ModuleSearch.h"

#include <array>
#include <string>

// "Asking ID 7 at 19200 baud, parity None; at most 12 s left", "Done: 2 module(s) found",
// "Cancelled: ...", or the reason the search could not go on.
std::string SearchStateText(const ModuleSearch& search);
// ID, baud, parity, model, mode.
std::array<std::string, 5> FoundModuleCells(const FoundModule& module);
extern const char* const kSearchColumns[5];
// The model list of the window: index 0 either model, then the dialog's two.
extern const char* const kSearchModels[3];
extern const char* const kSearchParityNames[3];
