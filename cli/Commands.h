#pragma once
// velmor's commands. Each returns its exit status (below), or 128 + N when signal N ended it
// (after what the command says at its end).

#include "CliOptions.h"
#include "LoopCheck.h"
#include "ExitStatus.h"

int RunPorts(const CliOptions& o);
int RunScan(const CliOptions& o);
int RunGet(const CliOptions& o);
// set: the module at `line`'s ID and setting to the new settings of `set`.
int RunSet(const LineOptions& line, const SetOptions& set);
// The exit status of a setting sequence that ended, after saying what it holds (its module's
// line when done, the ID that answers when taken).
int SettingExitStatus(const LineOptions& o, const SettingSequence& setting);
int RunRead(const CliOptions& o);
// loopcheck: the module at `line`'s ID and setting, checked as `check` asks.
int RunLoopCheck(const LineOptions& line, const LoopCheckOptions& check);
// The exit status that refuses a check with a calibrator due before today (-1 when it is in
// date, none is given, or its use past the date is allowed), after saying why.
int RefuseOverdueEquipment(const std::string& due, bool allowed);
// --equipment-accuracy in another unit than the module's signal: said, and EXIT_BAD_USAGE; else -1.
int RefuseEquipmentAccuracy(const LoopCheckOptions& o, Model model);
// The loop check that `o` asks of a module of `model` in `mode`.
LoopCheckSettings LoopCheckSettingsOf(const LoopCheckOptions& o, Model model, Mode mode);
int RunCommission(const CliOptions& o);
