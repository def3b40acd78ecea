#pragma once
// velmor's commands. Each returns its exit status (below), or 128 + N when signal N ended it
// (after what the command says at its end).

#include "CliOptions.h"
#include "ExitStatus.h"

int RunPorts(const CliOptions& o);
int RunScan(const CliOptions& o);
int RunGet(const CliOptions& o);
int RunSet(const CliOptions& o);
int RunRead(const CliOptions& o);
int RunLoopCheck(const CliOptions& o);
int RunCommission(const CliOptions& o);
