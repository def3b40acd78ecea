#pragma once
// velmor's commands. Each returns the exit status: 0 done, 1 no answer, 3 exception reply,
// 4 port cannot be opened.

#include "CliOptions.h"

int RunPorts(const CliOptions& o);
int RunScan(const CliOptions& o);
int RunGet(const CliOptions& o);
int RunSet(const CliOptions& o);
int RunRead(const CliOptions& o);
