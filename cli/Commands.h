#pragma once
// velmor's commands. Each returns the exit status: 0 done, 1 no answer, 3 exception reply (or a
// new ID that answers already), 4 the port cannot be opened or went away, 5 the MQTT broker
// refused the login (read), 6 the output could not be written, 7 samples read that did not all
// reach the MQTT broker (read), 8 a point of a loop check failed (loopcheck, commission), 9 the
// line differs from the panel's plan (commission --check), 128 + N when
// signal N ended it (after what the command says at its end).

#include "CliOptions.h"

int RunPorts(const CliOptions& o);
int RunScan(const CliOptions& o);
int RunGet(const CliOptions& o);
int RunSet(const CliOptions& o);
int RunRead(const CliOptions& o);
int RunLoopCheck(const CliOptions& o);
int RunCommission(const CliOptions& o);

// The MQTT broker refused the login (read --mqtt).
constexpr int EXIT_LOGIN_REFUSED = 5;
// The exit status when standard output cannot be written (a closed pipe, a full disk).
constexpr int EXIT_OUTPUT_FAILED = 6;
// Samples were read that did not all reach the MQTT broker (read --mqtt).
constexpr int EXIT_NOT_PUBLISHED = 7;
// A point of a loop check failed (loopcheck, commission).
constexpr int EXIT_CHECK_FAILED = 8;
// The line differs from the panel's plan (commission --check).
constexpr int EXIT_PLAN_DIFFERS = 9;
