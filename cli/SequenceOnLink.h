#pragma once
// A sequence of exchanges (set, a panel's next module) run on velmor's link, at once: each
// question asked there, the line switched to its setting first, each answer given back, until
// the sequence asks nothing more. A stop signal stops it between steps and ends its waits.

#include "CliOptions.h"
#include "LineSequence.h"
#include "ModuleLink.h"

#include <functional>

// False when the line could not be switched (said on standard error): the sequence is left
// where it was.
bool RunOnLink(const LineOptions& o, ModuleLink& link, LineSequence& sequence);
// The notes as velmor gives them: progress on standard output (none when `quiet`), errors as
// "velmor: ..." on standard error.
std::function<bool(const SequenceNote&)> NotesToTerminal(bool quiet);
