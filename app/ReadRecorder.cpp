#include "ReadRecorder.h"

#include "InputUnits.h"
#include "ModuleCatalogue.h"
#include "ReadStatus.h"
#include "ScanPlan.h"

#include <cstdio>

namespace {

// A Modbus exception reply: ID, function with its high bit, code, two check bytes.
bool IsExceptionReply(const ReplyBuffer& reply)
{
    return reply.count == 5 && (reply.bytes[1] & 0x80) != 0;
}

} // namespace

int64_t ReadRecorder::ReplyDueMs(const ReadContext& context)
{
    return ExchangeTimeoutMs(context.baud, context.parity);
}

void ReadRecorder::RequestQueued(uint64_t block, const ReadContext* read, uint64_t lineSent, int64_t nowMs)
{
    LineMovedOn(lineSent);
    // What has its verdict (or needs none) no longer matters: the bytes of its time on the line
    // are ignored all the same. So requests that never go out (no port) pile up nowhere.
    while (!m_requests.empty() && !m_requests.front().open) m_requests.pop_front();
    // A read whose reply was not due yet is cut short by this request: unless its reply comes
    // before this one goes out, it is "interrupted".
    for (Request& r : m_requests)
        if (r.open && nowMs - r.queuedMs < ReplyDueMs(r.context)) r.cutShort = true;
    Request r;
    r.block = block;
    r.queuedMs = nowMs;
    if (read) {
        r.read = true;
        r.open = true;
        r.context = *read;
        ArmReplyBuffer(r.reply, ReadInputs);
        ++m_openReads;
    }
    m_requests.push_back(r);
}

void ReadRecorder::LineMovedOn(uint64_t lineSent)
{
    // A request is over once a later one has gone out (a request replaced before it went out
    // is over too: the channel took a later one instead).
    while (m_requests.size() >= 2 && m_requests[1].block <= lineSent) {
        Request& r = m_requests.front();
        if (r.open) Unanswered(r, r.cutShort);
        m_requests.pop_front();
    }
}

void ReadRecorder::LineByte(uint8_t byte, uint64_t lineSent, int64_t lineMs)
{
    LineMovedOn(lineSent);
    if (m_requests.empty()) return;
    Request& r = m_requests.front();
    // Bytes from before the request went out are no part of its reply.
    if (!r.open || r.block != lineSent) return;
    r.bytesSeen = true;
    StoreReplyByte(r.reply, byte);
    // Held from the read's first byte on, only an exception reply (5 bytes) or the inputs
    // reply (13) can answer it: the check over what is held is made at those two lengths only.
    if (r.reply.count != 5 && r.reply.count != 13) return;
    const ReplyOutcome outcome = EvaluateReply(r.reply, r.context.selections);
    if (!outcome.dispatched) return;
    if (outcome.inputsRead) {
        Record(r, outcome, lineMs);
    } else if (IsExceptionReply(r.reply) && r.reply.bytes[0] == IdOfIndex(r.context.selections.moduleId)) {
        Verdict(r, ReadExceptionStatus(r.reply.bytes[2]), &ReadCounts::exceptions, lineMs);
    }
    // Any other checked frame (another ID, a wrong length) may still be followed by the reply
    // itself: the read stays open.
}

void ReadRecorder::Interrupt(uint64_t lineSent)
{
    LineMovedOn(lineSent);
    // Whatever the line did, the dialog ended these: a reply that came may still wait for the
    // dialog's thread (busy opening a window, say), and taking the port abandons it.
    for (Request& r : m_requests)
        if (r.open) Unanswered(r, true);
    m_requests.clear();
}

void ReadRecorder::Unanswered(Request& r, bool cutShort)
{
    if (cutShort)
        Verdict(r, kReadInterrupted, &ReadCounts::interrupted, r.queuedMs);
    else if (r.bytesSeen)
        Verdict(r, kReadCheckFailure, &ReadCounts::checkFailures, r.queuedMs);
    else
        Verdict(r, kReadNoResponse, &ReadCounts::noResponse, r.queuedMs);
}

void ReadRecorder::Verdict(Request& r, const std::string& status, uint64_t ReadCounts::*count, int64_t timeMs)
{
    r.open = false;
    --m_openReads;
    ++(m_counts.*count);
    ++m_generation;
    SampleRow row = RowFor(r, status, timeMs);
    WriteRow(row);
}

void ReadRecorder::Record(Request& r, const ReplyOutcome& outcome, int64_t lineMs)
{
    r.open = false;
    --m_openReads;
    ++m_counts.replies;
    ++m_generation;
    const ModuleSelections& selections = r.context.selections;
    SampleRow row = RowFor(r, kReadOk, lineMs);
    std::array<uint16_t, 4> raw{};
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<uint16_t>(outcome.rawInputs[k]);
    SetSampleInputs(row, ModelAt(selections.model), ModeAt(selections.mode), raw);

    // The store's times must not go back, even when the clock is set back.
    const int64_t storeMs = lineMs < m_lastStoreMs ? m_lastStoreMs : lineMs;
    m_lastStoreMs = storeMs;
    TrendSample sample;
    sample.timeMs = storeMs;
    sample.joinMs = 2 * r.context.pollMs;
    for (int k = 0; k < kTrendChannels; ++k) {
        const EngineeringValue v = ToEngineering(ModelAt(selections.model), ModeAt(selections.mode), raw[static_cast<size_t>(k)]);
        sample.value[static_cast<size_t>(k)] = static_cast<float>(v.value);
        sample.mark[static_cast<size_t>(k)] = v.mark;
        m_unit = v.unit;
    }
    m_fourToTwenty = HasSignalBands(ModelAt(selections.model), ModeAt(selections.mode));
    m_store.Add(sample);
    WriteRow(row);
}

SampleRow ReadRecorder::RowFor(const Request& r, const std::string& status, int64_t timeMs) const
{
    const ModuleSelections& selections = r.context.selections;
    SampleRow row;
    row.timeMs = timeMs;
    row.port = r.context.port;
    row.id = IdOfIndex(selections.moduleId);
    row.model = ModelName(ModelAt(selections.model));
    row.mode = ModeLabel(ModelAt(selections.model), ModeAt(selections.mode), ModeSpelling::Dialog);
    row.status = status;
    return row;
}

void ReadRecorder::WriteRow(const SampleRow& row)
{
    // A copy: a listener may stop listening from its call.
    const auto listeners = m_onVerdict;
    for (const auto& [owner, listener] : listeners) listener(row);
    if (!m_log.IsOpen()) return;
    std::string error;
    if (!m_log.Write(row, error)) m_logFailure = error;
}

void ReadRecorder::Reset()
{
    m_store.Reset();
    m_counts = {};
    m_lastStoreMs = 0;
    ++m_generation;
}

bool ReadRecorder::StartLog(const std::string& path, std::string& error)
{
    m_log.Close();
    m_logFailure.clear();
    return m_log.Open(path, error);
}

std::string ReadRecorder::TakeLogFailure()
{
    std::string failure;
    failure.swap(m_logFailure);
    return failure;
}

void ReadRecorder::OnVerdict(const void* owner, std::function<void(const SampleRow&)> listener)
{
    std::erase_if(m_onVerdict, [owner](const auto& entry) { return entry.first == owner; });
    if (listener) m_onVerdict.emplace_back(owner, std::move(listener));
}
