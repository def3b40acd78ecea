#include "SearchView.h"

#include "ModuleSelections.h"

const char* const kSearchColumns[5] = {"ID", "Baud", "Parity", "Model", "Mode"};
const char* const kSearchModels[3] = {"Either", "KVT-6150-I20", "KVT-6150-V10"};
const char* const kSearchParityNames[3] = {"None", "Odd", "Even"};

namespace {

std::string ParityText(char letter)
{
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
    if (!search.Failure().empty()) return search.Failure();
    if (search.Total() == 0) return "";
    return std::string(search.Cancelled() ? "Cancelled" : "Done") + ": " + std::to_string(search.Found().size()) +
           " module(s) found";
}

std::array<std::string, 5> FoundModuleCells(const FoundModule& f)
{
    const ModuleParameters& p = f.parameters;
    return {std::to_string(p.id), std::to_string(f.baud), ParityText(f.parity), kSearchModels[p.model + 1],
            p.mode < 0 ? "-" : p.mode == 1 ? "4~20mA" : "0~20mA"};
}
