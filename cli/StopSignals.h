#pragma once
// The signals that ask velmor to stop (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break
// and the console closing): caught once per process, and turned into one stop token, serial's
// waitable event, so that every wait (a reply, the interval between samples) ends at once
// instead of running out its time.
//
// Contract: Install may be called more than once; the event stays set from the first caught
// signal on. Caught() is 0 until a signal came, then its number.

#include "WaitableEvent.h"

namespace StopSignals {

void Install();
// Set once a stop was asked for; none (Valid() false) before Install.
const WaitableEvent& Event();
#ifndef _WIN32
// The event's descriptor, for a poll beside others; -1 before Install.
int Fd();
#endif
int Caught();
// The exit status for a run ended by the caught signal (128 + its number), 0 if none came.
int ExitStatus();

} // namespace StopSignals
