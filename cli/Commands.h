#pragma once
// velmor's commands. Each returns its exit status (below), or 128 + N when signal N ended it
// (after what the command says at its end).

#include "CliOptions.h"
#include "LoopCheck.h"
#include "ExitStatus.h"

int RunPorts(const CliOptions& o);
int RunScan(const CliOptions& o);
int RunGet(const CliOptions& o);
int RunSet(const CliOptions& o);
int RunRead(const CliOptions& o);
int RunLoopCheck(const CliOptions& o);
// Whether --equipment-due is before today; the exit status that refuses a check with an
// overdue calibrator (-1 when it is in date, or --allow-overdue is given), after saying why.
bool EquipmentOverdue(const CliOptions& o);
int RefuseOverdueEquipment(const CliOptions& o);
// The loop check that `o` asks of a module of `model` (0 I20, 1 V10) in `mode` (0 0~20mA, 1 4~20mA).
LoopCheckSettings LoopCheckSettingsOf(const CliOptions& o, Model model, Mode mode);
int RunCommission(const CliOptions& o);
