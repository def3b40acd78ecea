#pragma once
// velmor's exit statuses.

#include "Verdict.h"

enum ExitStatus : int {
    EXIT_DONE = 0,
    EXIT_NO_ANSWER = 1,        // a module did not answer (or none was found)
    EXIT_BAD_USAGE = 2,        // a bad command line, option file or input file
    EXIT_EXCEPTION_REPLY = 3,  // an exception reply, or a new ID that answers already
    EXIT_PORT_FAILED = 4,      // the port cannot be opened or went away
    EXIT_LOGIN_REFUSED = 5,    // the MQTT broker refused the login (read --mqtt)
    EXIT_OUTPUT_FAILED = 6,    // standard output cannot be written (a closed pipe, a full disk)
    EXIT_NOT_PUBLISHED = 7,    // samples were read that did not all reach the broker (read --mqtt)
    EXIT_CHECK_FAILED = 8,     // a point of a loop check failed (loopcheck, commission)
    EXIT_PLAN_DIFFERS = 9,     // the line differs from the panel's plan (commission --check), or a
                               // module found at a planned setting was not confirmed (commission)
    EXIT_CHECK_INCOMPLETE = 10, // a loop check left a step without a reading (skipped, cut short)
    EXIT_WRONG_MODEL = 11,     // the module connected is not the model the plan names (commission)
    EXIT_FAULT = 12,           // an unexpected fault in velmor itself (said on standard error)
    EXIT_NOT_DECIDABLE = 13,   // a loop check's point lies within its uncertainty of a limit (guard band)
};

// The status of a loop check's or a panel's verdict: done when it passed; a failure; not
// decidable (no failure, but a point within the guard band); or incomplete where a loop is not
// proven, which wins over a failure.
inline ExitStatus ExitStatusOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass: return EXIT_DONE;
    case Verdict::Fail: return EXIT_CHECK_FAILED;
    case Verdict::NotDecidable: return EXIT_NOT_DECIDABLE;
    default: return EXIT_CHECK_INCOMPLETE;
    }
}
