/*
 * Puts the questions of one sequence to the line in turn, on a port lent by the host. Next fetches
 * a question, Ask brings the port to its setting and starts an exchange, Ended receives the
 * outcome, and Answer hands it to the sequence and calls Next again. Between these steps control
 * goes back to the caller until a byte or the timer comes in. m_sequence is set from Start to the
 * end of the run, and m_question while a question is waiting or being asked.
 */
#include "ChannelSequence.h"

#include "ModuleRequest.h"
#include "ScanPlan.h"
#include "SearchHost.h"

// The exchange and the wait before a question share the one timer, so TimedOut needs m_waitBefore
// to tell whose expiry it is.
ChannelSequence::ChannelSequence(SearchHost& host, std::function<void(int ms)> armTimer)
    : m_host(host),
      m_arm(std::move(armTimer)),
      m_exchange({[this](const uint8_t* bytes, size_t count) { m_host.SearchSend(bytes, count); },
                  [this](int ms) { m_arm(ms); }, [this] { Ended(); }})
{
}

ChannelSequence::~ChannelSequence()
{
    // m_sequence is cleared before the port goes back, so a call that the host makes in return
    // finds nothing running. Neither the sequence nor onChange is called here.
    if (m_sequence) {
        m_sequence = nullptr;
        m_host.SearchEnds();
    }
}

bool ChannelSequence::Start(LineSequence& sequence, std::string& error)
{
    if (m_sequence) return error = "A sequence runs on the line already.", false;
    if (!m_host.SearchBegins([this](uint8_t byte) { m_exchange.ByteReceived(byte); }, [this] { Cancel(); }, error))
        return false;
    m_sequence = &sequence;
    // The setting of an earlier run is forgotten, so the first question switches the port unless
    // it was lent open at that very setting.
    m_line.reset();
    // A port lent open stays as it is while the questions are at its setting.
    if (LineSetting open; m_host.SearchFoundPortOpen(open.baud, open.parity)) m_line = open;
    m_opened = false;
    m_waitBefore = false;
    // A sequence with nothing to ask ends inside this call: Start then returns true although
    // Running() is already false.
    Next();
    return true;
}

void ChannelSequence::Resume()
{
    if (m_sequence && !m_question) Next();
}

void ChannelSequence::Cancel()
{
    if (!m_sequence) return;
    // The sequence is told to stop before its question is answered, so it takes the answer knowing
    // that the run is ending. An exchange under way ends through Ended, so a probe hears of the
    // interruption too.
    m_sequence->Stop();
    // The question asked, or the one it would ask next, is answered "interrupted": the
    // sequence ends there and says where it stopped.
    Result interrupted;
    interrupted.kind = Result::Interrupted;
    if (m_exchange.Active()) return m_exchange.Abandon(interrupted);
    if (!m_question) m_question = m_sequence->Question();
    if (m_question) Answer(interrupted);
    else Finish();
}

void ChannelSequence::Next()
{
    m_waitBefore = false;
    m_question = m_sequence->Question();
    if (!m_question) {
        // Ended, or waiting for the technician: the port is held only while the line is asked.
        if (!m_sequence->AwaitsAnswer()) Finish();
        else if (onChange) onChange();
        return;
    }
    if (m_question->waitMs > 0) {
        m_waitBefore = true;
        m_arm(m_question->waitMs);
        return;
    }
    Ask();
}

void ChannelSequence::Ask()
{
    const LineSetting& line = m_question->line;
    // Reopening is skipped while consecutive questions use the same setting. If the switch fails,
    // nothing is sent and the question is answered "gone" with the host's reason.
    if (!m_line || !(*m_line == line)) {
        std::string error;
        if (!m_host.SearchSwitchTo(line.baud, line.parity, error)) {
            Result gone;
            gone.kind = Result::Gone;
            gone.detail = error;
            return Answer(gone);
        }
        m_line = line;
        if (m_opened) m_exchange.Engine().Switched(line);
    }
    // The engine hears Opened once per run, after the port has its setting; later changes of
    // setting reach it as Switched.
    if (!m_opened) m_exchange.Opened(line);
    m_opened = true;
    if (m_question->kind == LineQuestion::ReadParameters) {
        m_probe.emplace(m_question->id);
        return AskProbe();
    }
    m_probe.reset();
    // Register and value go high byte first: a value of 300 (0x012C) is sent as 0x01, 0x2C.
    const uint8_t request[6] = {m_question->id, FUNC_WRITE_SINGLE, static_cast<uint8_t>(m_question->reg >> 8),
                                static_cast<uint8_t>(m_question->reg), static_cast<uint8_t>(m_question->value >> 8),
                                static_cast<uint8_t>(m_question->value)};
    m_exchange.Start(request, ExchangeTimeoutMs(line.baud, line.parity), FittedTimeoutMs(line.baud));
}

void ChannelSequence::AskProbe()
{
    uint8_t request[6];
    if (!m_probe->Request(request)) return;
    const LineSetting& line = m_question->line;
    m_exchange.Start(request, ExchangeTimeoutMs(line.baud, line.parity), FittedTimeoutMs(line.baud));
}

void ChannelSequence::Ended()
{
    if (!m_sequence || !m_question) return;
    const ExchangeEngine& engine = m_exchange.Engine();
    if (!m_probe) return Answer(engine.Outcome());
    // A probe may need several exchanges for one question: while it returns true the next request
    // starts from inside the end of the last, and the sequence hears just the final outcome.
    if (m_probe->Answered(engine.Outcome(), engine.Reply().data(), engine.Reply().size())) return AskProbe();
    Answer(m_probe->Outcome(), m_probe->Info());
}

void ChannelSequence::TimedOut()
{
    if (m_waitBefore) {
        m_waitBefore = false;
        return Ask();
    }
    m_exchange.TimedOut();
}

void ChannelSequence::Answer(const Result& given, const ModuleInfo& givenInfo)
{
    // Copies: what is given may be the probe's own, which goes now.
    const Result r = given;
    const ModuleInfo info = givenInfo;
    LineSequence* sequence = m_sequence;
    m_question.reset();
    m_probe.reset();
    sequence->Answered(r, info);
    if (onChange) onChange();
    // The next question keeps the line's silence (the engine holds it).
    if (m_sequence) Next();
}

void ChannelSequence::Finish()
{
    // With the flag cleared and no exchange active, a timer still armed expires without effect.
    // m_sequence is cleared before the callbacks, so onChange sees Running() false and may start
    // another run.
    m_waitBefore = false;
    m_question.reset();
    m_sequence = nullptr;
    m_host.SearchEnds();
    if (onChange) onChange();
}
