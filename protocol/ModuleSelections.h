#pragma once
// The selection indexes of the dialog's six module lists, as the request and reply rules read
// them. -1 means that a list has nothing selected. Index meanings:
//   moduleId, newId: index i stands for module ID i + 1 (1..254)
//   model:      0 KVT-6150-I20 (four registers), 1 KVT-6150-V10 (three registers)
//   modBaud:    0..7 = 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200
//   modParity:  0..2 = None, Odd, Even
//   mode:       0 "0~20mA", 1 "4~20mA"

#include <cstdint>

// The module's baud rate and parity tables, by the index it stores; the parity names are the
// ones the command lines take.
constexpr uint32_t MODULE_BAUD_RATES[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr char MODULE_PARITY_LETTERS[3] = {'N', 'O', 'E'};
constexpr const char* MODULE_PARITY_NAMES[3] = {"none", "odd", "even"};

// The index of a baud rate or parity letter in those tables, -1 when the module has none.
constexpr int ModuleBaudIndex(uint32_t baud)
{
    for (int i = 0; i < 8; ++i)
        if (MODULE_BAUD_RATES[i] == baud) return i;
    return -1;
}
constexpr int ModuleParityIndex(char letter)
{
    for (int i = 0; i < 3; ++i)
        if (MODULE_PARITY_LETTERS[i] == letter) return i;
    return -1;
}

struct ModuleSelections {
    int moduleId = 0;
    int model = 0;
    int newId = 0;
    int modBaud = 3;
    int modParity = 0;
    int mode = 0;
};

// The module ID an ID list's index stands for (0 when nothing is selected), and the index of an
// ID: the one place where the lists' indexes and real IDs meet.
constexpr int IdOfIndex(int index)
{
    return index + 1;
}
constexpr int IndexOfId(int id)
{
    return id - 1;
}
