/*
 * Turns the window's choices into search options, and a search's state and results into button
 * states, a status line and row cells. The functions hold no state: each works from its arguments
 * and the module's tables, so the window can call them again whenever something changes.
 */
#include "SearchView.h"

#include "ModuleCatalogue.h"
#include "ModuleSelections.h"

#include <algorithm>

const char* const kSearchColumns[5] = {"ID", "Baud", "Parity", "Model", "Mode"};
const char* const kSearchModels[3] = {"Either", "KVT-6150-I20", "KVT-6150-V10"};
const char* const kSearchParityNames[3] = {"None", "Odd", "Even"};

namespace {

std::string ParityText(char letter)
{
    // An index below 0 means a letter the module's table does not hold; it is shown as it is.
    const int index = ModuleParityIndex(letter);
    return index < 0 ? std::string(1, letter) : kSearchParityNames[index];
}

} // namespace

std::string SearchStateText(const ModuleSearch& search)
{
    if (search.Running()) {
        const ScanStep& s = search.Current();
        return "Asking ID " + std::to_string(s.id) + " at " + std::to_string(s.baud) + " baud, parity " +
               ParityText(s.parity) + "; at most " + std::to_string(static_cast<long>(search.LeftMs() / 1000 + 0.999)) +
               " s left";
    }
    // A failure outranks the closing line, so a search that broke off never reads as "Done". With
    // no failure and a total of 0 the line stays empty.
    if (!search.Failure().empty()) return search.Failure();
    if (search.Total() == 0) return "";
    return std::string(search.Cancelled() ? "Cancelled" : "Done") + ": " + std::to_string(search.Found().size()) +
           " module(s) found";
}

std::array<std::string, 5> FoundModuleCells(const FoundModule& f)
{
    const ModuleParameters& p = f.parameters;
    const char* mode = ModeText(p.mode, ModeSpelling::Dialog);
    return {std::to_string(p.id), std::to_string(f.baud), ParityText(f.parity), ModelName(p.model), mode ? mode : "-"};
}

SearchOptions SearchOptionsOf(const SearchChoices& choices)
{
    SearchOptions o;
    // Emptied first, so that with no box checked the list stays empty instead of keeping its
    // defaults.
    o.bauds.clear();
    for (const uint32_t baud : ScanBaudOrder())
        if (choices.bauds[static_cast<size_t>(ModuleBaudIndex(baud))]) o.bauds.push_back(baud);
    o.parities.clear();
    for (const char parity : ScanParityOrder())
        if (choices.parities[static_cast<size_t>(ModuleParityIndex(parity))]) o.parities.push_back(parity);
    o.firstId = choices.firstId;
    o.lastId = choices.lastId;
    // The list is one ahead of the models: entry 1 is ModelAt(0), and entry 0 leaves the option's
    // default.
    if (choices.modelIndex > 0) o.model = ModelAt(choices.modelIndex - 1);
    return o;
}

void CheckSearchBauds(SearchChoices& choices, const std::vector<uint32_t>& bauds)
{
    // Every box is set anew: one whose rate is not in the list is cleared.
    for (size_t i = 0; i < choices.bauds.size(); ++i)
        choices.bauds[i] = std::find(bauds.begin(), bauds.end(), MODULE_BAUD_RATES[i]) != bauds.end();
}

void CheckSearchParities(SearchChoices& choices, const std::vector<char>& parities)
{
    for (size_t i = 0; i < choices.parities.size(); ++i)
        choices.parities[i] = std::find(parities.begin(), parities.end(), MODULE_PARITY_LETTERS[i]) != parities.end();
}

SearchButtons SearchButtonsOf(const ModuleSearch& search)
{
    const bool running = search.Running();
    return {!running, running, !running && !search.Found().empty()};
}

int SearchRowToUse(int selected, int rows)
{
    // A selection past the last row counts as none: row 3 of 1 gives 0, row 3 of 2 gives -1.
    if (selected >= 0 && selected < rows) return selected;
    return rows == 1 ? 0 : -1;
}
