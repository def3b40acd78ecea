#pragma once
// What becomes of each input read of the dialog (Read and Polling) for the trend and the session
// log: its verdict once it is known, the counts since Reset, the sample in the store (in
// engineering units, with its range marks) and the row in the log.
//
// The dialog never waits for a reply, so a read's verdict is known
//  - at once when its reply checks and carries the inputs ("ok"), or is a Modbus exception
//    reply ("exception NN");
//  - otherwise when the read ends, that is when the next request goes out or the port closes:
//    "no response" when no byte came, "check failure" when bytes came but none of them made an
//    inputs reply of the module asked (damaged bytes, or a reply the dialog refused).
// Plain C++, shared by both backends; the dialog's thread uses it.

#include "ModuleSelections.h"
#include "ReplyDispatch.h"
#include "SampleStore.h"
#include "SessionLog.h"

#include <cstdint>
#include <string>

struct ReadCounts {
    uint64_t replies = 0;
    uint64_t noResponse = 0;
    uint64_t checkFailures = 0;
    uint64_t exceptions = 0;
};

// Where a read went: the port's name ("COM3") and the dialog's selections when it was sent.
struct ReadContext {
    std::string port;
    ModuleSelections selections;
};

class ReadRecorder {
public:
    explicit ReadRecorder(size_t capacity = SampleStore::kDefaultCapacity) : m_store(capacity) {}

    // An input read went out at `nowMs` (milliseconds since 1970, UTC). A read still pending
    // gets its verdict first.
    void ReadSent(const ReadContext& context, int64_t nowMs);
    // Another request went out, or the port closed: a pending read gets its verdict.
    void ReadEnds(int64_t nowMs);
    // Whether a read waits for its verdict (the bytes that come now are its reply's).
    bool ReadPending() const { return m_pending; }
    // A reply byte was held and evaluated (`outcome` of the held bytes against `selections`).
    void ReplyByte(const ReplyBuffer& reply, const ReplyOutcome& outcome, const ModuleSelections& selections,
                   int64_t nowMs);

    // Forgets the samples, their statistics and the counts (not the log).
    void Reset();

    const ReadCounts& Counts() const { return m_counts; }
    const SampleStore& Store() const { return m_store; }
    // The unit and mode of the last successful read (the model and mode lists at that time).
    InputUnit Unit() const { return m_unit; }
    bool FourToTwentyMode() const { return m_fourToTwenty; }
    // Grows by one with every verdict, so that a window sees whether it has anything new.
    uint64_t Generation() const { return m_generation; }

    // The session log. Starting one closes the one before.
    bool StartLog(const std::string& path, std::string& error);
    void StopLog() { m_log.Close(); }
    bool Logging() const { return m_log.IsOpen(); }
    const std::string& LogPath() const { return m_log.Path(); }
    // The reason the log stopped by itself (a write failed), once: empty when nothing happened.
    std::string TakeLogFailure();

private:
    void Verdict(const std::string& status, uint64_t ReadCounts::*count, int64_t nowMs);
    void Record(const ReplyOutcome& outcome, const ModuleSelections& selections, int64_t nowMs);
    void WriteRow(SessionRow& row);
    SessionRow RowFor(const std::string& status, const ModuleSelections& selections, int64_t nowMs) const;

    SampleStore m_store;
    SessionLog m_log;
    ReadCounts m_counts;
    bool m_pending = false;
    bool m_bytesSeen = false;
    ReadContext m_context;
    InputUnit m_unit = InputUnit::MilliAmpere;
    bool m_fourToTwenty = false;
    int64_t m_lastStoreMs = 0;
    uint64_t m_generation = 0;
    std::string m_logFailure;
};
