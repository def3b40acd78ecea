#pragma once
// velmor read's polling of one line: each module's parameters asked (all at start, or within
// the rounds on a line of several polled until stopped, so that absent IDs never hold up the
// modules that answer), then rounds kept to their slots, each sample to standard output and to
// its sinks (the broker), each module's availability and counts, a port that goes away, and the summary.

#include "CommandSupport.h"
#include "GatewaySettings.h"
#include "LineOptions.h"
#include "ModuleLink.h"
#include "ModuleQuery.h"
#include "SampleFormat.h"
#include "SampleSink.h"

#include <array>
#include <string>
#include <vector>

class LineAccess;
class ServiceNotify;

// The failures of a run, by kind.
struct Tally {
    long samples = 0, timeouts = 0, checkErrors = 0, exceptions = 0, ioErrors = 0, other = 0;
    void Add(const Result& r)
    {
        ++samples;
        timeouts += r.kind == Result::Timeout;
        checkErrors += r.kind == Result::CheckBytes;
        exceptions += r.kind == Result::Exception;
        ioErrors += r.kind == Result::Gone;
        other += r.kind == Result::Failed || r.kind == Result::Mismatch;
    }
    void Add(const Tally& t)
    {
        samples += t.samples, timeouts += t.timeouts, checkErrors += t.checkErrors;
        exceptions += t.exceptions, ioErrors += t.ioErrors, other += t.other;
    }
    long Failed() const { return timeouts + checkErrors + exceptions + ioErrors + other; }
    std::string Text() const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "samples %ld (%ld read, %ld failed: time-outs %ld, check-byte errors %ld, exceptions %ld, "
                      "I/O errors %ld, other %ld)",
                      samples, samples - Failed(), Failed(), timeouts, checkErrors, exceptions, ioErrors, other);
        return text;
    }
};

// One module of the line.
struct PolledModule {
    int id = 0;
    bool ready = false; // its parameters are read: it is polled every round
    bool stale = false; // back from a silence or the port's absence: its parameters are read again
    ModuleInfo info;
    Clock::time_point nextAsk{}; // when one that is not ready is asked again
    long asked = 0;              // its parameter reads so far
    long seq = 0;                // its samples so far
    Tally tally;
    int failedInARow = 0;        // its reads that failed since the last one read
    // The failure going on, as the journal tells it: said when it begins (and when its kind
    // changes), counted meanwhile, a count every --log-repeat, and said when it ends.
    Result::Kind failKind = Result::Ok;
    Clock::time_point failingSince{}, lastRepeat{};
    long unsaid = 0; // failed reads since the last line about them
    long failedInARowSaid = 0; // the failed reads of the failure going on
    bool online = false;         // as published: it answers
    // For <prefix>/<id>/stats: its sample reads and how long the answered ones took.
    long answers = 0;
    double responseMsSum = 0, responseMsWorst = 0;
};

class LinePoller {
public:
    static constexpr int kReadsPerGuest = 10;
    // The modules `ids` on `link` (opened as `line` says), polled as `poll` says; each sample,
    // availability and count goes to every sink (none: standard output alone). `csvBom`: the
    // CSV begins with the UTF-8 byte-order mark.
    LinePoller(const LineOptions& line, const GatewaySettings& poll, const std::vector<int>& ids, bool csvBom,
               ModuleLink& link, std::vector<SampleSink*> sinks, ServiceNotify& service);

    // A counted run asks every module once before its first round, so that its rounds are
    // whole; the CSV header and the rows of parameter reads that failed. -1 to go on, else the
    // run's exit status (a single module, or none of a counted run's, that does not answer).
    int Begin();
    // The rounds, until --count of them or a stop: -1, or the exit status that ended them.
    int Rounds();
    // The summary, each module's, and the broker's end: the run's exit status.
    int End(int code);
    // Clients' requests for the line (--line-access), served between the poll's own.
    void SetLineAccess(LineAccess* access) { m_access = access; }

private:
    // Reads a module's parameters (model and mode give the units); false when the run must
    // end, with `code` set.
    bool AskParameters(PolledModule& m, int& code);
    // Modules not found yet, as many as the round's interval leaves time for (one at least).
    void AskAbsent(int& code);
    // One sample of a module that answers: out and published. False when the run must end.
    bool ReadModule(PolledModule& m, int& code);
    // A failed sample said; the port waited for when it is gone. False when the run must end.
    bool SampleFailed(PolledModule& m, const InputSample& sample, const Result& r, int& code);
    bool AnyReady() const;
    // Its parameters read again (it came back); its info and discovery published again.
    Result ReadAgain(PolledModule& m);
    void Announce(const PolledModule& m);
    // Every module's counts to the sinks.
    void TellCounts();
    // Waits until `until`, serving the clients of line access meanwhile where a request fits
    // before it; false when a stop came.
    bool WaitServing(Clock::time_point until);
    // One client's request on the line; a module it moved to another ID is followed there.
    void ServeGuest();

    const LineOptions& m_line;
    const GatewaySettings& m_poll;
    const bool m_csvBom;
    ModuleLink& m_link;
    std::vector<SampleSink*> m_sinks;
    ServiceNotify& m_service;
    const bool m_several;
    std::vector<PolledModule> m_modules;
    // CSV rows of failed parameter reads before the header is out, and whether it is.
    std::vector<std::string> m_absentRows;
    bool m_csvStarted = false;
    int m_lastFailure = 0;
    int m_goneInARow = 0;
    long m_skipped = 0;
    LineAccess* m_access = nullptr;
    int m_readsSinceGuest = 0; // the poll's reads since a client was last served
    Clock::duration m_readCost{}; // what one of the poll's reads takes, on average
};
