#pragma once
// A sequence of exchanges (a panel's next module brought to its plan, the line compared with the
// plan) run on the dialog's own channel: the port is lent by the dialog as to Find module, each
// question asked at its line setting and answered when its reply or its time-out comes, on the
// dialog's thread; the port goes back as it was when the sequence has nothing more to ask.
//
// As on velmor's link: the first question waits until the line has been quiet for the time-out
// (a reply to a request of the dialog's own may still be on its way); a reply is taken only
// when it answers the question (its ID, function and length; a write's exact echo); after a reply
// the line keeps the frame gap before the next question; a KVT-6150-V10 refusing the I20's four
// parameter registers is asked again for its three.

#include "LineSequence.h"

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
    // Bytes heard that answered nothing asked.
    size_t Discarded() const { return m_discarded; }

    // After every answer and when the run ends.
    std::function<void()> onChange;

private:
    enum class Wait { None, Quiet, Before, Reply, Gap };
    void Next();
    void Ask();
    void SendRequest(int registers);
    void ByteReceived(uint8_t byte);
    void Answer(const Result& r, const ModuleInfo& info = {});
    void Finish();

    SearchHost& m_host;
    std::function<void(int)> m_arm;
    LineSequence* m_sequence = nullptr;
    std::optional<LineQuestion> m_question;
    std::optional<LineSetting> m_line; // the port's setting while lent
    Wait m_wait = Wait::None;
    bool m_quietFirst = false;
    int m_registers = 0; // of the read asked (4, or a V10's 3)
    bool m_askV10 = false; // after the gap: the same read again for a V10's three registers
    uint8_t m_request[8] = {};
    std::vector<uint8_t> m_held;
    size_t m_discarded = 0;
};
