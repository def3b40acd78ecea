/*
 * Puts modules and line settings into words: the parity and mode names come first, and the longer
 * phrases are built from them, so that FoundText is ModelText joined to LineText.
 */
#include "ModuleTexts.h"

#include "ModuleSelections.h"

#include <cstdio>

const char* ParityName(char parity)
{
    const int index = ModuleParityIndex(parity);
    return index < 0 ? "unknown" : MODULE_PARITY_NAMES[index];
}

const char* ModeName(Mode mode)
{
    return ModeText(mode, ModeSpelling::Velmor);
}

std::string LineText(uint8_t id, const LineSetting& line)
{
    char text[80];
    std::snprintf(text, sizeof text, "ID %u, %u baud, parity %s", id, line.baud, ParityName(line.parity));
    return text;
}

std::string ModuleText(const ModuleInfo& m, const LineSetting& line)
{
    char text[200];
    const char* mode = ModeName(m.mode);
    // ModeName can give nullptr, which must not reach %s, so the word none stands in for it.
    std::snprintf(text, sizeof text, "ID %u, %u baud, parity %s, mode %s, %s", m.id, line.baud, ParityName(line.parity),
                  mode ? mode : "none", ModelName(m.model));
    return text;
}

std::string ModelText(Model model, Mode mode)
{
    std::string text = ModelName(model);
    // A null name adds nothing: the text is then the model's name alone.
    if (const char* name = ModeName(ModeOf(model, mode))) text += std::string(", mode ") + name;
    return text;
}

std::string FoundText(const ModuleInfo& info, uint8_t id, const LineSetting& line)
{
    return ModelText(info.model, info.mode) + " at " + LineText(id, line);
}
