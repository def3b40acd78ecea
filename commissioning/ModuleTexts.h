#pragma once
// A module and its line in the words velmor and the panel's records use: "ID 1, 9600 baud,
// parity none", "KVT-6150-I20, mode 4-20mA at ID 1, 9600 baud, parity none".

#include "LineExchange.h"

#include <cstdint>
#include <string>

const char* ParityName(char parity); // none, odd, even
const char* ModeName(Mode mode);     // velmor's spelling: 0-20mA, 4-20mA, or nullptr
// "ID 1, 9600 baud, parity none"
std::string LineText(uint8_t id, const LineSetting& line);
// "ID 1, 9600 baud, parity none, mode 4-20mA, KVT-6150-I20"
std::string ModuleText(const ModuleInfo& m, const LineSetting& line);
// "KVT-6150-I20, mode 4-20mA" (the mode where the model has one)
std::string ModelText(Model model, Mode mode);
// "KVT-6150-I20, mode 4-20mA at ID 1, 9600 baud, parity none"
std::string FoundText(const ModuleInfo& info, uint8_t id, const LineSetting& line);
