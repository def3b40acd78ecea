#include "ExchangeEngine.h"

#include "FrameGap.h"

#include <algorithm>
#include <string>

void ExchangeEngine::Opened(LineSetting line, Time now, std::chrono::milliseconds settle)
{
    m_line = line;
    m_quietFirst = true;
    m_openedAt = now;
    m_settleUntil = now + settle;
    m_unansweredAt.fill(Time{});
    m_phase = Phase::Idle;
}

void ExchangeEngine::Switched(LineSetting line)
{
    m_line = line;
    m_unansweredAt.fill(Time{});
}

void ExchangeEngine::SetTimeouts(int answerMs, int quietMs)
{
    m_answerMs = std::max(answerMs, 1);
    m_quietMs = std::max(quietMs, 1);
}

int64_t ExchangeEngine::SilenceNs() const
{
    return std::max(FrameGapNs(m_line.baud, m_line.parity), m_extraGapNs);
}

void ExchangeEngine::Begin(const uint8_t request[6], int extraMs)
{
    std::copy(request, request + 6, m_request);
    m_frame = FrameWithCheck(request);
    m_held.clear();
    m_reply.clear();
    m_outcome = Result{};
    m_answered = false;
    m_damaged = false;
    m_waitMs = m_answerMs + std::max(extraMs, 0);
    // A reply to an earlier request (of this run or of a program before it) that may still be
    // on its way is let pass before a request it could be taken for.
    const Time unanswered = m_unansweredAt[request[0]];
    m_afterTimeout = unanswered != Time{};
    if (m_quietFirst || m_afterTimeout) {
        m_phase = Phase::Quiet;
        m_quietFrom = m_quietFirst ? m_openedAt : unanswered;
    } else {
        m_phase = Phase::Gap;
    }
}

ExchangeEngine::Step ExchangeEngine::Next(Time now)
{
    if (m_phase == Phase::Quiet) {
        // Silence is measured from the last byte heard, too.
        const Time until = std::max(m_quietFrom, m_lastStrayAt) + std::chrono::milliseconds(m_quietMs);
        if (now < until) return {Step::Listen, until};
        m_quietFirst = false;
        m_unansweredAt[m_request[0]] = Time{};
        m_phase = Phase::Gap;
    }
    if (m_phase == Phase::Gap) {
        const Time until = std::max(std::max(m_lastByteAt, m_lastSentEnd) + std::chrono::nanoseconds(SilenceNs()),
                                    m_settleUntil);
        if (now < until) return {Step::Listen, until};
        return {Step::Send, now};
    }
    if (m_phase == Phase::Reply) {
        // Once answered, the line's silence after the last byte heard: another answer within
        // it is a second module's (or, after a time-out, this request's own after a late one).
        const auto silence = std::chrono::nanoseconds(SilenceNs());
        const Time until = m_answered ? std::min(m_lastByteAt + silence, m_deadline + silence) : m_deadline;
        if (now < until) return {Step::Listen, until};
        Finish(now);
    }
    return {Step::Done, now};
}

void ExchangeEngine::Dropped(long count, Time now)
{
    if (count <= 0) return;
    m_discards.staleBytes += count;
    m_lastStrayAt = now;
}

void ExchangeEngine::Sent(Time now)
{
    m_deadline = now + std::chrono::milliseconds(m_waitMs);
    const int bits = m_line.parity == 'N' ? 10 : 11;
    m_lastSentEnd = now + std::chrono::nanoseconds(static_cast<int64_t>(8.0 * bits * 1e9 / m_line.baud));
    m_phase = Phase::Reply;
}

void ExchangeEngine::Stray(Time at)
{
    ++m_discards.strayFrames;
    m_lastStrayAt = at;
}

void ExchangeEngine::Heard(const uint8_t* bytes, size_t count, Time now)
{
    if (count == 0) return;
    m_lastByteAt = now;
    if (m_phase != Phase::Reply) {
        // Before the request went: nothing here answers it.
        m_discards.staleBytes += static_cast<long>(count);
        m_lastStrayAt = now;
        return;
    }
    m_held.insert(m_held.end(), bytes, bytes + count);
    if (m_held.size() > kMostHeldReplyBytes) {
        m_held.erase(m_held.begin(), m_held.end() - static_cast<long>(kMostHeldReplyBytes));
        m_damaged = true;
    }
    ScanHeld();
}

void ExchangeEngine::Take(const uint8_t* frame, size_t length, ReplyVerdict verdict)
{
    m_reply.assign(frame, frame + length);
    m_outcome = Result{};
    if (verdict != ReplyVerdict::Answer) {
        // A gateway that says no module is there is no module's answer.
        m_outcome.kind = IsGatewayNoModule(frame[2]) ? Result::Timeout : Result::Exception;
        m_outcome.exception = frame[2];
    } else if (m_request[1] == FUNC_WRITE_SINGLE && !std::equal(m_request, m_request + 6, frame)) {
        m_outcome.kind = Result::Mismatch;
    }
    m_answered = true;
}

void ExchangeEngine::ScanHeld()
{
    // Take every whole frame with good check bytes out of what is held, from its oldest byte
    // on: the answer is kept; anything else is counted and thrown away.
    for (ScannedFrame f; (f = FindReplyFrame(m_held.data(), m_held.size())).Found();) {
        const uint8_t* frame = m_held.data() + f.start;
        const ReplyVerdict verdict = JudgeReply(m_request, frame, f.length);
        if (f.start > 0) {
            m_damaged = true;
            Stray(m_lastByteAt); // the bytes before it made no frame
        }
        if (verdict != ReplyVerdict::Other && !m_answered) {
            Take(frame, f.length, verdict);
        } else if (verdict != ReplyVerdict::Other && m_afterTimeout) {
            // The first was the late reply to the request that timed out before this one; this
            // one, after it, answers this request.
            Stray(m_lastByteAt);
            Take(frame, f.length, verdict);
            m_afterTimeout = false;
        } else if (verdict != ReplyVerdict::Other) {
            // A second whole answer to one request: two modules share the address.
            Stray(m_lastByteAt);
            Result r;
            r.kind = Result::Failed;
            r.detail = "two modules answer at ID " + std::to_string(m_request[0]);
            m_reply.clear();
            return End(r);
        } else {
            Stray(m_lastByteAt);
        }
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<long>(f.start + f.length));
    }
}

void ExchangeEngine::Finish(Time now)
{
    if (m_answered) {
        if (!m_held.empty()) Stray(m_lastByteAt); // bytes behind the answer answer nothing
    } else if (!m_held.empty() || m_damaged) {
        Stray(m_lastByteAt);
        Result& r = m_outcome;
        r = Result{};
        r.kind = Result::CheckBytes;
        // The start of this request's reply and no more by the time-out: cut short, not damaged.
        const bool exception = m_held.size() >= 2 && m_held[1] == (m_request[1] | 0x80);
        const size_t expected = exception                       ? 5
                                : m_request[1] == FUNC_READ_HOLDING ? 5 + (m_held.size() >= 3 ? m_held[2] : 2 * size_t{m_request[5]})
                                                                : 8;
        if (!m_damaged && m_held.size() >= 2 && m_held[0] == m_request[0] &&
            (m_held[1] == m_request[1] || exception) && m_held.size() < expected)
            r.detail = "incomplete reply (" + std::to_string(m_held.size()) + " of " + std::to_string(expected) +
                       " bytes by the time-out)";
    } else {
        m_outcome = Result{};
        m_outcome.kind = Result::Timeout;
    }
    if (m_outcome.kind == Result::Timeout || m_outcome.kind == Result::CheckBytes) m_unansweredAt[m_request[0]] = now;
    End(m_outcome);
}

void ExchangeEngine::Abandon(const Result& result)
{
    End(result);
}

void ExchangeEngine::End(const Result& result)
{
    if (&result != &m_outcome) m_outcome = result;
    m_held.clear();
    m_phase = Phase::Done;
}
