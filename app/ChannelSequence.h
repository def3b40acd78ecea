#pragma once
// A sequence of exchanges (a panel's next module brought to its plan, the line compared with the
// plan) run on the dialog's own channel: the port is lent by the dialog as to Find module, each
// question asked at its line setting and answered when its reply or its time-out comes, on the
// dialog's thread; the port goes back as it was when the sequence has nothing more to ask.
//
// The line's rules are the exchange engine's, as on velmor's link (the first question waits until
// the line has been quiet for the time-out, a reply is taken only when it answers the question
// and the line's silence after it has passed, the frame gap before the next); a module's
// parameters are asked as the parameter probe asks them.

#include "ChannelExchange.h"
#include "LineSequence.h"
#include "ParameterProbe.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SearchHost;

class ChannelSequence {
public:
    // `armTimer`: the backend's one-shot timer (arming replaces the one armed before); at its
    // expiry the backend calls TimedOut().
    ChannelSequence(SearchHost& host, std::function<void(int ms)> armTimer);
    ~ChannelSequence();
    ChannelSequence(const ChannelSequence&) = delete;
    ChannelSequence& operator=(const ChannelSequence&) = delete;

    // Runs `sequence` (which must outlive the run) on the dialog's port; false with the reason
    // when the port cannot be had.
    bool Start(LineSequence& sequence, std::string& error);
    // The sequence asks again after it waited for something else (a technician's answer).
    void Resume();
    // Stops the sequence at once: the question asked is answered "interrupted".
    void Cancel();
    void TimedOut();
    bool Running() const { return m_sequence != nullptr; }
    // Bytes heard before a question went, and frames that answered nothing asked.
    size_t Discarded() const
    {
        const auto& d = m_exchange.Engine().Discarded();
        return static_cast<size_t>(d.staleBytes + d.strayFrames);
    }

    // After every answer and when the run ends.
    std::function<void()> onChange;

private:
    void Next();
    void Ask();
    void AskProbe();
    void Ended();
    void Answer(const Result& r, const ModuleInfo& info = {});
    void Finish();

    SearchHost& m_host;
    std::function<void(int)> m_arm;
    ChannelExchange m_exchange;
    LineSequence* m_sequence = nullptr;
    std::optional<LineQuestion> m_question;
    std::optional<LineSetting> m_line; // the port's setting while lent
    bool m_waitBefore = false; // the question's own wait (a module looked for again)
    bool m_opened = false;     // the first question of this run was asked
    std::optional<ParameterProbe> m_probe;
};
