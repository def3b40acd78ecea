#pragma once
// What the Panel window's benchmarks (Linux and the Windows build) share: the plan of the
// modules on the simulator's line, and the answers the live table has had.

#include "PanelWindow.h"

#include <cstdint>
#include <ostream>

// Modules M-1.. at IDs 1..count, 115200 baud, no parity, planned where they are (0-20mA, the
// simulator's mode); their factory ID is one of none of them.
inline void WritePanelBenchPlan(std::ostream& out, int count)
{
    out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,factory_id\n";
    for (int id = 1; id <= count; ++id) out << "M-" << id << "," << id << ",115200,none,I20,0-20mA,,,,,200\n";
}

inline uint64_t PanelAnswers(const PanelWindow& panel)
{
    uint64_t answers = 0;
    for (const PanelRow& row : panel.Rows()) answers += row.answers;
    return answers;
}
