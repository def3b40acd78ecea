#pragma once
// Where velmor read hands what it learns of the line, besides its own output: each module's
// parameters once read (and again after it came back), its availability, each sample and each
// module's counts. The MQTT publisher is one such sink; a server that shares the last readings
// would be another. The line poller knows only this.

#include "ModuleLink.h"
#include "ModuleQuery.h"
#include "SampleFormat.h"

// A module's counts since the run began.
struct ModuleCounts {
    long requests = 0, answers = 0, timeouts = 0, checkFailures = 0, exceptions = 0;
    double meanResponseMs = 0, worstResponseMs = 0;
};

class SampleSink {
public:
    virtual ~SampleSink() = default;
    // A module's parameters read (its model and mode give the units of its samples), on `line`.
    virtual void ModuleRead(const ModuleInfo& info, const LineSetting& line) = 0;
    // Whether a module answers: offline after failed reads in a row, online at its next answer.
    virtual void Availability(int id, bool online) = 0;
    // One sample, read or failed (`r`); `seq` counts the module's samples from 1.
    virtual void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) = 0;
    // A module's counts, every so often and at the end.
    virtual void Counts(int id, const ModuleCounts& counts) = 0;
    // A module now answers at another ID (a write of its ID through line access); its
    // parameters are read there next.
    virtual void Moved(int /*from*/, int /*to*/) {}
    // An exit status that ends polling now (a fault that will not mend itself); -1 to go on.
    virtual int Fault() const = 0;
    // The end of the run, `stopped` by a signal or not: the sink says how it ended and returns
    // the run's exit status, `code` (-1: none yet) or its own where `code` has none.
    virtual int Finish(bool stopped, int code) = 0;
};
