#include "LinePoller.h"

#include "FrameGap.h"
#include "LineAccess.h"

#include "CsvText.h"
#include "ExitStatus.h"
#include "InputUnits.h"
#include "Journal.h"
#include "PollSchedule.h"
#include "ReadStatus.h"
#include "ScanPlan.h"
#include "ServiceNotify.h"
#include "StopSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A module's counts as the sinks take them.
ModuleCounts CountsOf(const PolledModule& m)
{
    ModuleCounts c;
    c.requests = m.tally.samples;
    c.answers = m.answers;
    c.timeouts = m.tally.timeouts;
    c.checkFailures = m.tally.checkErrors;
    c.exceptions = m.tally.exceptions;
    c.meanResponseMs = m.answers ? m.responseMsSum / static_cast<double>(m.answers) : 0.0;
    c.worstResponseMs = m.responseMsWorst;
    return c;
}

} // namespace

LinePoller::LinePoller(const LineOptions& line, const GatewaySettings& poll, const std::vector<int>& ids, bool csvBom,
                       ModuleLink& link, std::vector<SampleSink*> sinks, ServiceNotify& service)
    : m_line(line), m_poll(poll), m_csvBom(csvBom), m_link(link), m_sinks(std::move(sinks)), m_service(service),
      m_several(ids.size() > 1)
{
    for (const int id : ids) {
        m_modules.emplace_back();
        m_modules.back().id = id;
    }
}

bool LinePoller::AnyReady() const
{
    return std::any_of(m_modules.begin(), m_modules.end(), [](const PolledModule& m) { return m.ready; });
}

bool LinePoller::AskParameters(PolledModule& m, int& code)
{
    ++m.asked;
    const auto askedAt = std::chrono::system_clock::now();
    m.info.id = static_cast<uint8_t>(m.id);
    const Result r = QueryParameters(m_link, static_cast<uint8_t>(m.id), m.info);
    if (r.kind == Result::Interrupted) {
        code = StopSignals::ExitStatus();
        return false;
    }
    if (r.kind == Result::Gone) {
        Tell(Priority::Warning, "velmor: ID %d: %s\n", m.id, Describe(r).c_str());
        code = EXIT_PORT_FAILED;
        return false;
    }
    if (!r.ok()) {
        if (m_poll.csv) {
            InputSample attempt;
            attempt.time = askedAt;
            const std::string row = SampleCsv(m_line.port, m.info, false, attempt, SampleStatusOf(r));
            if (m_csvStarted) {
                if (!PrintText(row)) code = EXIT_OUTPUT_FAILED;
            } else {
                m_absentRows.push_back(row);
            }
        }
        if (m.asked == 1)
            Tell(Priority::Warning, "velmor: ID %d: %s%s\n", m.id, Describe(r).c_str(),
                 m_several ? ("; asking again every " + std::to_string(m_poll.absentRetrySeconds) + " s").c_str() : "");
        m.nextAsk = Clock::now() + std::chrono::seconds(m_poll.absentRetrySeconds);
        code = ExitCodeOf(r);
        if (m.asked == 1)
            for (SampleSink* sink : m_sinks) sink->Availability(m.id, false);
        return true;
    }
    m.ready = true;
    m.online = true;
    m.failedInARow = 0;
    if (m.asked > 1) Tell(Priority::Info, "velmor: ID %d answers now: %s\n", m.id, ModuleText(m.info, m.info.line).c_str());
    Announce(m);
    for (SampleSink* sink : m_sinks) sink->Availability(m.id, true);
    return true;
}

void LinePoller::TellCounts()
{
    for (SampleSink* sink : m_sinks)
        for (const PolledModule& m : m_modules) sink->Counts(m.id, CountsOf(m));
}

void LinePoller::Announce(const PolledModule& m)
{
    for (SampleSink* sink : m_sinks) sink->ModuleRead(m.info, m_link.Line());
}

Result LinePoller::ReadAgain(PolledModule& m)
{
    ModuleInfo info;
    info.id = static_cast<uint8_t>(m.id);
    const Result r = QueryParameters(m_link, static_cast<uint8_t>(m.id), info);
    if (!r.ok()) return r;
    const bool changed = info.model != m.info.model || info.mode != m.info.mode;
    m.info = info;
    m.stale = false;
    Tell(changed ? Priority::Warning : Priority::Info, "velmor: ID %d answers again: %s%s\n", m.id,
         ModuleText(m.info, m.info.line).c_str(), changed ? " (set otherwise since it was last read)" : "");
    Announce(m);
    return r;
}

int LinePoller::Begin()
{
    // A run until interrupted finds its modules within its rounds instead, as many a round as
    // the interval allows, and each is sampled from the round it answered in.
    const bool findInRounds = m_several && m_poll.count == 0;
    for (PolledModule& m : m_modules) {
        if (findInRounds) break;
        int status = 0;
        if (!AskParameters(m, status)) return status;
        m_lastFailure = m.ready ? m_lastFailure : status;
    }
    if (m_poll.csv) {
        // The rows of the parameter reads that failed at start: a module that never answers
        // leaves its trace in the file too.
        if (!PrintText(std::string(m_csvBom ? kUtf8Bom : "") + SampleCsvHeader())) return EXIT_OUTPUT_FAILED;
        for (const std::string& row : m_absentRows)
            if (!PrintText(row)) return EXIT_OUTPUT_FAILED;
        m_absentRows.clear();
        m_csvStarted = true;
    }
    // One module that does not answer, or a counted run on a line where none does, ends here;
    // a run until interrupted waits for them.
    if (!AnyReady() && !findInRounds) {
        if (m_several) Tell(Priority::Error, "velmor: no module answered\n");
        return m_lastFailure;
    }
    m_lastFailure = 0;
    return -1;
}

void LinePoller::AskAbsent(int& code)
{
    // The most a question may take: its request on the wire and the time-out.
    const auto askCost = std::chrono::milliseconds(TimeoutFor(m_line, m_link.Line()) +
                                                   static_cast<int>(RequestWireMs(m_link.Line().baud, m_link.Line().parity)) + 1);
    const auto interval = std::chrono::milliseconds(m_poll.intervalMs);
    const auto roundStart = Clock::now();
    const long readyNow = std::count_if(m_modules.begin(), m_modules.end(), [](const PolledModule& m) { return m.ready; });
    int askedAgainThisRound = 0;
    for (PolledModule& m : m_modules) {
        if (m.ready || Clock::now() < m.nextAsk || code >= 0 || StopSignals::Caught()) continue;
        // Rounds back to back (--interval 0) ask every module not asked yet in the first round:
        // a long line is read whole from its first rounds. Otherwise, and for a module asked
        // before that did not answer, as the round's time allows (one a round back to back).
        if (m.asked > 0 || m_poll.intervalMs > 0) {
            const auto used = Clock::now() - roundStart + (readyNow + 1) * askCost;
            if (askedAgainThisRound > 0 && (m_poll.intervalMs == 0 || used > interval)) continue;
            ++askedAgainThisRound;
        }
        int status = 0;
        if (!AskParameters(m, status)) code = status;
    }
}

int LinePoller::Rounds()
{
    int code = -1;
    // Rounds keep to their slots (PollSchedule.h): never back to back to catch up, unless
    // --interval 0 asks for exactly that.
    const auto start = Clock::now();
    const auto interval = std::chrono::milliseconds(m_poll.intervalMs);
    long slot = 0, rounds = 0;
    auto nextStats = Clock::now() + std::chrono::seconds(m_poll.statsIntervalSeconds);
    while (code < 0 && (m_poll.count == 0 || rounds < m_poll.count)) {
        m_service.Alive();
        if (!m_sinks.empty() && Clock::now() >= nextStats) {
            TellCounts();
            nextStats += std::chrono::seconds(m_poll.statsIntervalSeconds);
        }
        for (const SampleSink* sink : m_sinks)
            if (const int fault = sink->Fault(); fault >= 0) return fault;
        if (rounds > 0 && m_poll.intervalMs > 0) {
            const SlotChoice next = NextSlot(slot, Clock::now() - start, interval);
            m_skipped += next.skipped;
            slot = next.slot;
            if (!WaitServing(start + slot * interval)) break;
        }
        if (StopSignals::Caught()) break;
        AskAbsent(code);
        if (code >= 0) break;
        if (!AnyReady()) {
            Clock::time_point next = Clock::time_point::max();
            for (const PolledModule& m : m_modules) next = std::min(next, m.nextAsk);
            if (!WaitServing(next)) break;
            continue;
        }
        // The round's end as the interval wants it, for a client served within the round.
        const auto roundDue = m_poll.intervalMs > 0 ? start + (slot + 1) * interval : Clock::time_point::min();
        size_t left = static_cast<size_t>(std::count_if(m_modules.begin(), m_modules.end(), [](const PolledModule& m) { return m.ready; }));
        for (PolledModule& m : m_modules) {
            if (!m.ready || code >= 0 || StopSignals::Caught()) continue;
            const auto asked = Clock::now();
            if (!ReadModule(m, code)) break;
            --left;
            m_readCost = m_readCost == Clock::duration::zero() ? Clock::now() - asked : (m_readCost * 7 + (Clock::now() - asked)) / 8;
            if (!m_access || !m_access->Waiting()) continue;
            // A client gets the line between two of the poll's reads where the round still ends
            // in its slot; with no time to spare (back to back), one request for every
            // kReadsPerGuest of the poll's, so the poll keeps nine tenths of its rate.
            const bool fits = Clock::now() + (static_cast<long>(left) + 1) * m_readCost <= roundDue;
            if (fits || ++m_readsSinceGuest >= kReadsPerGuest) ServeGuest();
        }
        ++rounds;
    }
    return code;
}

bool LinePoller::ReadModule(PolledModule& m, int& code)
{
    InputSample sample;
    sample.time = std::chrono::system_clock::now();
    const auto asked = Clock::now();
    Result r = QueryInputs(m_link, static_cast<uint8_t>(m.id), sample.raw);
    // Back from a silence (or the port back): it may have been set otherwise meanwhile (another
    // mode), so its parameters are read again before a value of it is published; a sample they
    // cannot be read for is a failed one.
    if (r.ok() && m.stale) r = ReadAgain(m);
    if (r.kind == Result::Interrupted) return false;
    if (r.ok() || r.kind == Result::Exception) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        ++m.answers;
        m.responseMsSum += ms;
        m.responseMsWorst = std::max(m.responseMsWorst, ms);
    }
    m.tally.Add(r);
    ++m.seq;
    // Offline after --offline-after failed reads in a row, online again at its next answer.
    m.failedInARow = r.ok() ? 0 : m.failedInARow + 1;
    const bool online = m.online ? m.failedInARow < m_poll.offlineAfter : r.ok();
    if (online != m.online)
        for (SampleSink* sink : m_sinks) sink->Availability(m.id, online);
    if (m.online && !online) m.stale = true;
    m.online = online;
    for (SampleSink* sink : m_sinks) sink->Sample(m.info, sample, m.seq, r);
    m_goneInARow = r.kind == Result::Gone ? m_goneInARow + 1 : 0;
    if (!r.ok()) return SampleFailed(m, sample, r, code);
    if (m.failedInARowSaid > 1) {
        // A failure of one read was said whole when it began; a longer one ends in a line of its own.
        const double s = std::chrono::duration<double>(Clock::now() - m.failingSince).count();
        const std::string who = m_several ? "ID " + std::to_string(m.id) + " " : "";
        Tell(Priority::Info, "velmor: %sanswers again after %ld failed reads in %.1f s\n", who.c_str(), m.failedInARowSaid, s);
    }
    m.failedInARowSaid = 0;
    if (m_poll.csv) {
        if (!PrintText(SampleCsv(m_line.port, m.info, true, sample, kReadOk))) code = EXIT_OUTPUT_FAILED;
        return true;
    }
    std::string line = m_line.json ? SampleJson(m.info, sample, m.seq) : SampleText(m.info, sample);
    if (m_several && !m_line.json) line = "ID " + std::to_string(m.id) + "  " + line;
    if (!Print(line)) code = EXIT_OUTPUT_FAILED;
    return true;
}

bool LinePoller::SampleFailed(PolledModule& m, const InputSample& sample, const Result& r, int& code)
{
    m_lastFailure = ExitCodeOf(r);
    if (m_poll.csv) {
        if (!PrintText(SampleCsv(m_line.port, m.info, true, sample, SampleStatusOf(r)))) code = EXIT_OUTPUT_FAILED;
    } else if (m_line.json) {
        // An object for a failed read too: its status, no values.
        if (!Print(SampleMessage(m.info, sample, m.seq, SampleStatusOf(r)))) code = EXIT_OUTPUT_FAILED;
    }
    // The journal says a failure when it begins or changes kind, then counts it: a module that
    // stays away is a line every --log-repeat, not one every round.
    const auto now = Clock::now();
    const std::string who = m_several ? "ID " + std::to_string(m.id) + " " : "";
    if (m.failedInARowSaid == 0 || r.kind != m.failKind) {
        Tell(Priority::Warning, "velmor: %s %ssample %ld: %s\n", IsoTime(sample.time).c_str(), who.c_str(), m.seq,
             Describe(r).c_str());
        if (m.failedInARowSaid == 0) m.failingSince = now;
        m.failKind = r.kind;
        m.lastRepeat = now;
        m.unsaid = 0;
    } else if (++m.unsaid, now - m.lastRepeat >= std::chrono::seconds(m_poll.logRepeatSeconds)) {
        Tell(Priority::Warning, "velmor: %sstill failing: %ld more failed reads in %ld s (%s)\n", who.c_str(), m.unsaid,
             static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - m.lastRepeat).count()),
             Describe(r).c_str());
        m.lastRepeat = now;
        m.unsaid = 0;
    }
    ++m.failedInARowSaid;
    if (m_goneInARow < 3) return true;
    if (!m_poll.waitForPort) {
        Tell(Priority::Error, "velmor: %s is gone; stopping\n", m_link.Device().c_str());
        code = EXIT_PORT_FAILED;
        return true;
    }
    Tell(Priority::Warning, "velmor: %s is gone\n", m_link.Device().c_str());
    // While the port is away no module answers.
    for (PolledModule& each : m_modules) {
        if (each.online)
            for (SampleSink* sink : m_sinks) sink->Availability(each.id, false);
        each.online = false;
    }
    if (!WaitForPort(m_line, m_link, m_link.Line(), [&] { m_service.Alive(); }, true)) return false;
    m_goneInARow = 0;
    for (PolledModule& each : m_modules) each.stale = true;
    return true;
}

bool LinePoller::WaitServing(Clock::time_point until)
{
    if (!m_access) return m_service.WaitAlive(until);
    // A request fits when its frames (a read of a few registers each way: 8 and at most 13
    // bytes) and their silences end before `until`, with a millisecond to spare: a module that
    // does not answer overruns the slot by its time-out, as a silent module of the poll's does.
    const LineSetting line = m_link.Line();
    const double byteNs = 1e9 * (line.parity == 'N' ? 10 : 11) / std::max<uint32_t>(line.baud, 1);
    const auto cost = std::chrono::nanoseconds(static_cast<int64_t>(21 * byteNs) + 2 * FrameGapNs(line.baud, line.parity)) +
                      std::chrono::milliseconds(1);
    for (;;) {
        if (StopSignals::Caught()) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        if (now + cost <= until && m_access->Waiting()) {
            ServeGuest();
            continue;
        }
        // A client's request is looked for every millisecond while the line is free.
        if (!m_service.WaitAlive(std::min(until, now + std::chrono::milliseconds(1)))) return false;
    }
}

void LinePoller::ServeGuest()
{
    m_readsSinceGuest = 0;
    std::pair<int, int> moved{0, 0};
    m_access->ServeOne(m_link, moved);
    if (!moved.first) return;
    const auto to = std::find_if(m_modules.begin(), m_modules.end(), [&](const PolledModule& m) { return m.id == moved.second; });
    const auto from = std::find_if(m_modules.begin(), m_modules.end(), [&](const PolledModule& m) { return m.id == moved.first; });
    if (from == m_modules.end()) return; // a module the poll does not ask
    if (to != m_modules.end()) {
        Tell(Priority::Warning, "velmor: line access moved ID %d to %d, which the poll asks already: %d no longer answers\n",
             moved.first, moved.second, moved.first);
        return;
    }
    Tell(Priority::Info, "velmor: line access moved ID %d to %d: polled there from now on\n", moved.first, moved.second);
    if (from->online)
        for (SampleSink* sink : m_sinks) sink->Availability(from->id, false);
    for (SampleSink* sink : m_sinks) sink->Moved(moved.first, moved.second);
    from->id = moved.second;
    from->info.id = static_cast<uint8_t>(moved.second);
    from->online = false;
    from->stale = true; // its parameters read again at its new ID before a sample is published
}

int LinePoller::End(int code)
{
    m_service.Stopping();
    Tally all;
    for (const PolledModule& m : m_modules) all.Add(m.tally);
    Tell(Priority::Info, "velmor: %s; %s; slots skipped %ld\n", all.Text().c_str(), DiscardText(m_link).c_str(),
                 m_skipped);
    if (m_several)
        for (const PolledModule& m : m_modules) {
            if (m.ready) {
                Tell(Priority::Info, "velmor: ID %d: %s\n", m.id, m.tally.Text().c_str());
                continue;
            }
            if (m.asked == 0)
                Tell(Priority::Warning, "velmor: ID %d: not asked yet\n", m.id);
            else if (m.asked == 1)
                Tell(Priority::Warning, "velmor: ID %d: never answered (asked once)\n", m.id);
            else
                Tell(Priority::Warning, "velmor: ID %d: never answered (asked %ld times)\n", m.id, m.asked);
            if (m_lastFailure == 0) m_lastFailure = EXIT_NO_ANSWER; // a module of the list was never read
        }
    TellCounts();
    for (SampleSink* sink : m_sinks) code = sink->Finish(StopSignals::Caught() != 0, code);
    // A run ended by a stop signal says so in its status, whatever its samples were; its
    // summary and the broker's goodbye came first.
    if (StopSignals::Caught() && (code < 0 || code == EXIT_NOT_PUBLISHED)) return StopSignals::ExitStatus();
    return code >= 0 ? code : m_lastFailure;
}
