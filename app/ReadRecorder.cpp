#include "ReadRecorder.h"

#include "InputUnits.h"
#include "ReadStatus.h"

#include <cstdio>

namespace {

const char* const kModelNames[] = {"KVT-6150-I20", "KVT-6150-V10"};
const char* const kModeNames[] = {"0~20mA", "4~20mA"};

// A Modbus exception reply: ID, function with its high bit, code, two check bytes.
bool IsExceptionReply(const ReplyBuffer& reply)
{
    return reply.count == 5 && (reply.bytes[1] & 0x80) != 0;
}

} // namespace

void ReadRecorder::ReadSent(const ReadContext& context, int64_t nowMs)
{
    ReadEnds(nowMs);
    m_context = context;
    m_pending = true;
    m_bytesSeen = false;
}

void ReadRecorder::ReadEnds(int64_t nowMs)
{
    if (!m_pending) return;
    if (m_bytesSeen)
        Verdict(kReadCheckFailure, &ReadCounts::checkFailures, nowMs);
    else
        Verdict(kReadNoResponse, &ReadCounts::noResponse, nowMs);
}

void ReadRecorder::ReplyByte(const ReplyBuffer& reply, const ReplyOutcome& outcome,
                             const ModuleSelections& selections, int64_t nowMs)
{
    if (!m_pending) return;
    m_bytesSeen = true;
    if (!outcome.dispatched) return;
    if (outcome.inputsRead) {
        Record(outcome, selections, nowMs);
    } else if (IsExceptionReply(reply) && reply.bytes[0] == m_context.selections.moduleId + 1) {
        Verdict(ReadExceptionStatus(reply.bytes[2]), &ReadCounts::exceptions, nowMs);
    }
    // Any other checked frame (another ID, a wrong length) may still be followed by the reply
    // itself: the read stays pending.
}

void ReadRecorder::Verdict(const std::string& status, uint64_t ReadCounts::*count, int64_t nowMs)
{
    m_pending = false;
    ++(m_counts.*count);
    ++m_generation;
    SessionRow row = RowFor(status, m_context.selections, nowMs);
    WriteRow(row);
}

void ReadRecorder::Record(const ReplyOutcome& outcome, const ModuleSelections& selections, int64_t nowMs)
{
    m_pending = false;
    ++m_counts.replies;
    ++m_generation;
    SessionRow row = RowFor(kReadOk, selections, nowMs);
    row.hasValues = true;

    // The store's times must not go back, even when the clock is set back.
    if (nowMs < m_lastStoreMs) nowMs = m_lastStoreMs;
    m_lastStoreMs = nowMs;
    TrendSample sample;
    sample.timeMs = nowMs;
    for (int k = 0; k < kTrendChannels; ++k) {
        const auto raw = static_cast<uint16_t>(outcome.rawInputs[static_cast<size_t>(k)]);
        const EngineeringValue v = ToEngineering(selections.model, selections.mode, raw);
        sample.value[static_cast<size_t>(k)] = static_cast<float>(v.value);
        sample.mark[static_cast<size_t>(k)] = v.mark;
        row.raw[static_cast<size_t>(k)] = raw;
        row.value[static_cast<size_t>(k)] = v.value;
        row.unit = UnitName(v.unit);
        m_unit = v.unit;
        if (v.mark != RangeMark::InRange) {
            if (!row.marks.empty()) row.marks += "; ";
            row.marks += "AI" + std::to_string(k) + " " + RangeMarkName(v.mark);
        }
    }
    m_fourToTwenty = selections.model == 0 && selections.mode == 1;
    m_store.Add(sample);
    WriteRow(row);
}

SessionRow ReadRecorder::RowFor(const std::string& status, const ModuleSelections& selections, int64_t nowMs) const
{
    SessionRow row;
    row.timeMs = nowMs;
    row.port = m_context.port;
    row.id = m_context.selections.moduleId + 1;
    const bool v10 = selections.model == 1;
    row.model = v10 ? kModelNames[1] : kModelNames[0];
    // A V10 has no conversion mode.
    row.mode = v10 ? "" : selections.mode == 1 ? kModeNames[1] : kModeNames[0];
    row.status = status;
    return row;
}

void ReadRecorder::WriteRow(SessionRow& row)
{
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
