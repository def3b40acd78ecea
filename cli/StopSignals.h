#pragma once
// The signals that ask velmor to stop (SIGINT, SIGTERM, SIGHUP): caught once per process, and
// turned into a descriptor that becomes readable, so that every wait (a reply, the interval
// between samples) ends at once instead of running out its time.
//
// Contract: Install may be called more than once; the descriptor stays readable from the
// first caught signal on. Caught() is 0 until a signal came, then its number.

namespace StopSignals {

void Install();
// Readable once a stop was asked for; -1 before Install.
int Fd();
int Caught();
// The exit status for a run ended by the caught signal (128 + its number), 0 if none came.
int ExitStatus();

} // namespace StopSignals
