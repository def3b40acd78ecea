/*
 * Turns a block of raw registers into checked parameters, or rejects it whole.
 */
#include "ModuleParameters.h"

bool ParametersFromRegisters(const uint16_t* regs, int count, ModuleParameters& out)
{
    // The model is told by how many parameter registers it has.
    const ModelSpec* spec = nullptr;
    for (Model m : kModels)
        if (SpecOf(m).parameterRegisters == count) spec = &SpecOf(m);
    if (!spec) return false;
    // The count has matched a model by now, so at least three registers are there to read.
    if (regs[0] < 1 || regs[0] > 254 || regs[1] > 7 || regs[2] > 2) return false;
    const Mode mode = spec->hasMode ? ModeAt(regs[3]) : Mode::None;
    if (spec->hasMode && mode == Mode::None) return false;
    // Written only after every check, so a rejected block leaves out unchanged.
    out.model = spec->model;
    out.id = regs[0];
    out.baudIndex = regs[1];
    out.parityIndex = regs[2];
    out.mode = mode;
    return true;
}
