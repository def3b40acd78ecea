#include "ModuleSearch.h"

#include "FrameGap.h"
#include "ModuleRequest.h"
#include "ModuleSelections.h"
#include "ReplyMatch.h"

#include <cmath>

bool ModuleSearch::Start(const SearchOptions& options)
{
    if (m_running) Cancel();
    m_options = options;
    m_found.clear();
    m_failure.clear();
    m_discarded = 0;
    m_cancelled = false;
    std::vector<int> ids;
    for (int id = options.firstId; id <= options.lastId; ++id)
        if (id >= 1 && id <= 254) ids.push_back(id);
    if (ids.empty() || options.bauds.empty() || options.parities.empty()) {
        m_walk = ScanWalk({}, {}, {});
        m_failure = "Choose at least one baud rate, one parity and an ID range within 1..254.";
        Changed();
        return false;
    }
    m_walk = ScanWalk(options.bauds, options.parities, ids);
    m_running = true;
    m_listening = true;
    AskNext();
    return true;
}

void ModuleSearch::AskNext()
{
    m_waiting = false;
    if (!m_walk.Next(m_step)) {
        Finish();
        return;
    }
    if (m_walk.NewSetting()) {
        std::string error;
        if (!m_line.SwitchTo(m_step.baud, m_step.parity, error)) {
            m_failure = error;
            Finish();
            return;
        }
    }
    if (m_listening) {
        // The first question waits for a quiet line: a reply to a request of the dialog's own
        // (a poll) may still be on its way, and an inputs reply has the shape of a parameter
        // reply.
        m_stepMs = FittedTimeoutMs(m_step.baud);
        m_line.ArmTimeout(static_cast<int>(m_stepMs + 0.5));
        Changed();
        return;
    }
    Ask(m_options.model.value_or(Model::I20));
    Changed();
}

void ModuleSearch::Ask(Model model)
{
    m_asked = model;
    ModuleSelections s;
    s.moduleId = IndexOfId(m_step.id);
    s.model = ModelIndex(model);
    const RequestFrame frame = BuildRequestFrame(ReadParameters, s);
    for (size_t i = 0; i < 8; ++i) m_request[i] = frame[i];
    m_held.clear();
    m_waiting = true;
    m_stepMs = ExchangeTimeoutMs(m_step.baud, m_step.parity);
    m_line.Send(m_request, sizeof m_request);
    m_line.ArmTimeout(static_cast<int>(m_stepMs + 0.5));
}

void ModuleSearch::ByteReceived(uint8_t byte)
{
    if (m_running && m_listening) {
        // Silence is measured from the last byte heard.
        ++m_discarded;
        m_line.ArmTimeout(static_cast<int>(m_stepMs + 0.5));
        return;
    }
    if (!m_running || !m_waiting) return;
    m_held.push_back(byte);
    if (m_held.size() > kMostHeldReplyBytes) m_held.erase(m_held.begin()); // noise: the reply is in the newest bytes
    // Every whole frame with good check bytes, from the oldest byte on; what does not check is
    // passed a byte at a time, so that a reply behind noise is still found.
    for (ScannedFrame f; (f = FindReplyFrame(m_held.data(), m_held.size())).Found();) {
        const uint8_t* frame = m_held.data() + f.start;
        const ReplyVerdict verdict = JudgeReply(m_request, frame, f.length);
        if (verdict == ReplyVerdict::Answer) {
            uint16_t regs[4] = {};
            const int count = frame[2] / 2;
            for (int k = 0; k < count && k < 4; ++k) regs[k] = static_cast<uint16_t>(frame[3 + 2 * k] << 8 | frame[4 + 2 * k]);
            FoundModule found;
            // A module heard at another parity than its own can only be on a line without a
            // parity bit (a pseudo-terminal): it is listed where it really is, once.
            if (ParametersFromRegisters(regs, count, found.parameters) &&
                MODULE_PARITY_LETTERS[found.parameters.parityIndex] == m_step.parity) {
                found.baud = m_step.baud;
                found.parity = m_step.parity;
                m_found.push_back(found);
            }
            AfterReply(std::nullopt);
            return;
        }
        if (verdict == ReplyVerdict::Exception) {
            // A V10 has three parameter registers: asked for four, it says exception 02.
            const bool askV10 = frame[2] == 2 && m_asked == Model::I20 && !m_options.model;
            AfterReply(askV10 ? std::optional<Model>(Model::V10) : std::nullopt);
            return;
        }
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(f.start + f.length));
    }
}

void ModuleSearch::AfterReply(std::optional<Model> askAgain)
{
    m_waiting = false;
    m_gap = true;
    m_askAgain = askAgain;
    const double gapMs = static_cast<double>(FrameGapNs(m_step.baud, m_step.parity)) / 1e6;
    m_line.ArmTimeout(static_cast<int>(std::ceil(gapMs)));
}

void ModuleSearch::TimedOut()
{
    if (m_running && m_gap) {
        m_gap = false;
        if (m_askAgain) Ask(*m_askAgain);
        else AskNext();
        return;
    }
    if (m_running && m_listening) {
        m_listening = false;
        Ask(m_options.model.value_or(Model::I20));
        Changed();
        return;
    }
    if (m_running && m_waiting) AskNext();
}

void ModuleSearch::Cancel()
{
    if (!m_running) return;
    m_cancelled = true;
    Finish();
}

void ModuleSearch::Finish()
{
    m_running = false;
    m_gap = false;
    m_waiting = false;
    m_listening = false;
    m_line.Finished();
    Changed();
}
