#pragma once
// What every simulator sets up the same way, whatever its line: the modules of the line and
// their inputs, and the lines that say what it serves where.

#include "Calibrator.h"
#include "ModuleBus.h"
#include "SimOptions.h"

#include <memory>
#include <string>

// The command line into `o`: -1 to go on; else the exit status once said (2 for a bad command
// line; 0 after the help or `version`, "velmor-sim 1.0.0.1").
int ReadCommandLine(int argc, char** argv, const char* version, Options& o);
// The modules of the line: the module's own, the --module ones, and for a panel the later ones
// waiting to be plugged in; their inputs from the calibrator (made here when --control asks for
// one), the waveform or fixed values.
void PopulateBus(const Options& o, ModuleBus& bus, std::shared_ptr<Calibrator>& calibrator);
// "velmor-sim: KVT-6150-I20, ID 1, 9600 baud, parity N, serving on WHERE", one line a module.
void SayServing(const ModuleBus& bus, const std::string& where);
