#include "ModuleParameters.h"

bool ParametersFromRegisters(const uint16_t* regs, int count, ModuleParameters& out)
{
    if (count != 3 && count != 4) return false;
    const bool i20 = count == 4;
    if (regs[0] < 1 || regs[0] > 254 || regs[1] > 7 || regs[2] > 2 || (i20 && regs[3] > 1)) return false;
    out.model = i20 ? 0 : 1;
    out.id = regs[0];
    out.baudIndex = regs[1];
    out.parityIndex = regs[2];
    out.mode = i20 ? regs[3] : -1;
    return true;
}
