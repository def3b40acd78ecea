#pragma once
// What becomes of each input read of the dialog (Read and Polling) for the trend and the session
// log: its verdict once it is known, the counts since Reset, the sample in the store (in
// engineering units, with its range marks) and the row in the log.
//
// The dialog never waits for a reply, and its thread may get to the line's bytes late (a file
// dialog opening, a busy machine): verdicts follow the line's own order, not the dialog's. Every
// request the dialog queues is told here with the channel's block number; every byte comes with
// the number of the last block the channel had written when the byte arrived, and the time it
// arrived. So a byte belongs to the request that was on the line when it came, whatever the
// dialog did meanwhile. A read's verdict is
//  - "ok" (its reply checks and carries the inputs) or "exception NN" as soon as that is in;
//  - otherwise once a later request has gone out on the line: "no response" when no byte came,
//    "check failure" when bytes came but none of them made an inputs reply of the module asked;
//  - "interrupted" when the dialog itself cut it short: the next request queued before its
//    reply was due, or the port closed or taken by a search before its verdict was in (a reply
//    that came may still wait for the dialog's thread then). No fault of the module: counted
//    apart.
// Each read is judged with the selections it was sent with. Plain C++, shared by both backends;
// the dialog's thread uses it.

#include "ModuleSelections.h"
#include "ReplyDispatch.h"
#include "SampleStore.h"
#include "SessionLog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ReadCounts {
    uint64_t replies = 0;
    uint64_t noResponse = 0;
    uint64_t checkFailures = 0;
    uint64_t exceptions = 0;
    uint64_t interrupted = 0; // cut short by the dialog: not the module's doing
};

// Where a read went: the port's name ("COM3"), its line setting (a reply's time follows from
// it) and the dialog's selections when it was sent.
struct ReadContext {
    std::string port;
    ModuleSelections selections;
    uint32_t baud = 9600;
    char parity = 'N';
    int32_t pollMs = 0; // the polling interval it was sent at; 0: a read of its own
};

class ReadRecorder {
public:
    explicit ReadRecorder(size_t capacity = SampleStore::kDefaultCapacity) : m_store(capacity) {}

    // The dialog queued request `block` at `nowMs` (milliseconds since 1970, UTC); `read` says
    // where an input read went, nullptr for any other request. `lineSent` is the last block the
    // channel has written by now.
    void RequestQueued(uint64_t block, const ReadContext* read, uint64_t lineSent, int64_t nowMs);
    // The channel has written up to block `lineSent`: the requests before it are over, and
    // their reads get a verdict.
    void LineMovedOn(uint64_t lineSent);
    // A byte that came at `lineMs` after block `lineSent` had gone out.
    void LineByte(uint8_t byte, uint64_t lineSent, int64_t lineMs);
    // The dialog ends what waits (Close, Quit, a search taking the port): a read without its
    // verdict is "interrupted".
    void Interrupt(uint64_t lineSent);
    // Whether a read waits for its verdict (the bytes that come now may be its reply's).
    bool ReadPending() const { return m_openReads > 0; }

    // Forgets the samples, their statistics and the counts (not the log).
    void Reset();

    const ReadCounts& Counts() const { return m_counts; }
    const SampleStore& Store() const { return m_store; }
    // The unit and mode of the last successful read (the model and mode lists at that time).
    InputUnit Unit() const { return m_unit; }
    bool FourToTwentyMode() const { return m_fourToTwenty; }
    // Grows by one with every verdict, so that a window sees whether it has anything new.
    uint64_t Generation() const { return m_generation; }

    // Each read's row as its verdict comes, to every window that listens (the loop check takes
    // its samples from them, the panel its live values); an empty function stops `owner`'s calls.
    void OnVerdict(const void* owner, std::function<void(const SampleRow&)> listener);

    // The session log. Starting one closes the one before.
    bool StartLog(const std::string& path, std::string& error);
    void StopLog() { m_log.Close(); }
    bool Logging() const { return m_log.IsOpen(); }
    const std::string& LogPath() const { return m_log.Path(); }
    // The reason the log stopped by itself (a write failed), once: empty when nothing happened.
    std::string TakeLogFailure();

private:
    // A request the dialog queued whose time on the line is not over.
    struct Request {
        uint64_t block = 0;
        bool read = false;
        bool open = false; // a read without its verdict
        bool bytesSeen = false;
        bool cutShort = false; // the next request was queued before this one's reply was due
        int64_t queuedMs = 0;
        ReadContext context;
        ReplyBuffer reply;
    };
    // The verdict of a read that got no reply: `cutShort` when the dialog ended it early.
    void Unanswered(Request& r, bool cutShort);
    void Verdict(Request& r, const std::string& status, uint64_t ReadCounts::*count, int64_t timeMs);
    void Record(Request& r, const ReplyOutcome& outcome, int64_t lineMs);
    void WriteRow(const SampleRow& row);
    SampleRow RowFor(const Request& r, const std::string& status, int64_t timeMs) const;
    static int64_t ReplyDueMs(const ReadContext& context);

    SampleStore m_store;
    SessionLog m_log;
    ReadCounts m_counts;
    std::deque<Request> m_requests; // in the order they were queued
    size_t m_openReads = 0;
    InputUnit m_unit = InputUnit::MilliAmpere;
    bool m_fourToTwenty = false;
    int64_t m_lastStoreMs = 0;
    uint64_t m_generation = 0;
    std::string m_logFailure;
    std::vector<std::pair<const void*, std::function<void(const SampleRow&)>>> m_onVerdict;
};
