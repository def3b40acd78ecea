#include "ChannelSequence.h"

#include "FrameGap.h"
#include "ModuleRequest.h"
#include "ReplyMatch.h"
#include "ScanPlan.h"
#include "SearchHost.h"

#include <cmath>

ChannelSequence::ChannelSequence(SearchHost& host, std::function<void(int ms)> armTimer)
    : m_host(host), m_arm(std::move(armTimer))
{
}

ChannelSequence::~ChannelSequence()
{
    if (m_sequence) {
        m_sequence = nullptr;
        m_host.SearchEnds();
    }
}

bool ChannelSequence::Start(LineSequence& sequence, std::string& error)
{
    if (m_sequence) return error = "A sequence runs on the line already.", false;
    if (!m_host.SearchBegins([this](uint8_t byte) { ByteReceived(byte); }, [this] { Cancel(); }, error)) return false;
    m_sequence = &sequence;
    m_line.reset();
    // A port lent open stays as it is while the questions are at its setting.
    if (LineSetting open; m_host.SearchFoundPortOpen(open.baud, open.parity)) m_line = open;
    m_quietFirst = true;
    m_askV10 = false;
    m_discarded = 0;
    Next();
    return true;
}

void ChannelSequence::Resume()
{
    if (m_sequence && m_wait == Wait::None) Next();
}

void ChannelSequence::Cancel()
{
    if (!m_sequence) return;
    m_sequence->Stop();
    // The question asked, or the one it would ask next, is answered "interrupted": the
    // sequence ends there and says where it stopped.
    if (!m_question) m_question = m_sequence->Question();
    if (m_question) {
        Result interrupted;
        interrupted.kind = Result::Interrupted;
        Answer(interrupted);
    } else {
        Finish();
    }
}

void ChannelSequence::Next()
{
    m_wait = Wait::None;
    m_question = m_sequence->Question();
    if (!m_question) {
        // Ended, or waiting for the technician: the port is held only while the line is asked.
        if (!m_sequence->AwaitsAnswer()) Finish();
        else if (onChange) onChange();
        return;
    }
    if (m_question->waitMs > 0) {
        m_wait = Wait::Before;
        m_arm(m_question->waitMs);
        return;
    }
    Ask();
}

void ChannelSequence::Ask()
{
    const LineSetting& line = m_question->line;
    if (!m_line || !(*m_line == line)) {
        std::string error;
        if (!m_host.SearchSwitchTo(line.baud, line.parity, error)) {
            Result gone;
            gone.kind = Result::Gone;
            gone.detail = error;
            return Answer(gone);
        }
        m_line = line;
    }
    if (m_quietFirst) {
        m_quietFirst = false;
        m_wait = Wait::Quiet;
        m_arm(FittedTimeoutMs(line.baud));
        return;
    }
    SendRequest(m_question->kind == LineQuestion::ReadParameters ? SpecOf(Model::I20).parameterRegisters : 0);
}

void ChannelSequence::SendRequest(int registers)
{
    const LineQuestion& q = *m_question;
    m_registers = registers;
    const uint16_t reg = q.kind == LineQuestion::ReadParameters ? REG_ID : q.reg;
    const uint16_t value = q.kind == LineQuestion::ReadParameters ? static_cast<uint16_t>(registers) : q.value;
    const uint8_t frame[6] = {q.id, q.kind == LineQuestion::ReadParameters ? FUNC_READ_HOLDING : FUNC_WRITE_SINGLE,
                              static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    const RequestFrame request = FrameWithCheck(frame);
    for (size_t i = 0; i < request.size(); ++i) m_request[i] = request[i];
    m_held.clear();
    m_wait = Wait::Reply;
    m_host.SearchSend(m_request, sizeof m_request);
    m_arm(ExchangeTimeoutMs(q.line.baud, q.line.parity));
}

void ChannelSequence::ByteReceived(uint8_t byte)
{
    if (m_wait == Wait::Quiet) {
        // Silence is measured from the last byte heard.
        ++m_discarded;
        m_arm(FittedTimeoutMs(m_question->line.baud));
        return;
    }
    if (m_wait != Wait::Reply) {
        ++m_discarded;
        return;
    }
    m_held.push_back(byte);
    if (m_held.size() > kMostHeldReplyBytes) m_held.erase(m_held.begin());
    for (ScannedFrame f; (f = FindReplyFrame(m_held.data(), m_held.size())).Found();) {
        const uint8_t* frame = m_held.data() + f.start;
        const ReplyVerdict verdict = JudgeReply(m_request, frame, f.length);
        if (verdict == ReplyVerdict::Other) {
            m_discarded += f.start + f.length;
            m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(f.start + f.length));
            continue;
        }
        Result r;
        ModuleInfo info;
        if (verdict == ReplyVerdict::Exception) {
            r.kind = Result::Exception;
            r.exception = frame[2];
            // A V10 has three parameter registers: asked for four, it says exception 02.
            if (m_registers == SpecOf(Model::I20).parameterRegisters && r.exception == 2) {
                m_askV10 = true;
                m_wait = Wait::Gap;
                m_arm(static_cast<int>(std::ceil(static_cast<double>(FrameGapNs(m_line->baud, m_line->parity)) / 1e6)));
                return;
            }
        } else if (m_question->kind == LineQuestion::Write) {
            if (frame[4] != m_request[4] || frame[5] != m_request[5]) r.kind = Result::Mismatch;
        } else {
            uint16_t regs[4] = {};
            for (int k = 0; k < m_registers && k < 4; ++k)
                regs[k] = static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]);
            ModuleInfoFromRegisters(regs, m_registers, info, r);
        }
        return Answer(r, info);
    }
}

void ChannelSequence::TimedOut()
{
    switch (m_wait) {
    case Wait::Quiet:
    case Wait::Before: return Ask();
    case Wait::Reply: {
        Result r;
        r.kind = m_held.empty() ? Result::Timeout : Result::CheckBytes;
        m_discarded += m_held.size();
        return Answer(r);
    }
    case Wait::Gap:
        // The gap after an exception that asks again (a V10's three), or after an answer.
        if (m_askV10) {
            m_askV10 = false;
            return SendRequest(SpecOf(Model::V10).parameterRegisters);
        }
        return Next();
    case Wait::None: break;
    }
}

void ChannelSequence::Answer(const Result& r, const ModuleInfo& info)
{
    LineSequence* sequence = m_sequence;
    m_question.reset();
    sequence->Answered(r, info);
    if (onChange) onChange();
    if (!m_sequence) return;
    if (r.kind == Result::Interrupted || r.kind == Result::Gone) return Next();
    // The line's silence before the next question.
    m_wait = Wait::Gap;
    m_arm(static_cast<int>(std::ceil(static_cast<double>(FrameGapNs(m_line->baud, m_line->parity)) / 1e6)));
}

void ChannelSequence::Finish()
{
    m_wait = Wait::None;
    m_question.reset();
    m_sequence = nullptr;
    m_host.SearchEnds();
    if (onChange) onChange();
}
