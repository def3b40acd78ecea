#pragma once
// The rules of one master on a Modbus RTU line, written once for every master we have (velmor's
// link, the dialog's sequences, Find module, the Panel window): when a request may go, which
// bytes answer it, and what came of it. It does no I/O and never waits: its driver sends the
// frame it is given, listens until the time it names, and hands over what it heard, with the
// time it heard it.
//
// The rules:
//  - A request goes only after the line's silence (the frame gap, or a longer one asked for)
//    since the line was last busy: a byte heard, or our own request's end on the wire; and not
//    before the settle time after the line opened.
//  - A reply carries no request number, so a late one must never meet a request it could pass
//    for. The first request after the line opened waits until the line has been quiet for the
//    quiet time (a reply to an earlier program's request may still be on its way), and so does
//    the next request to a module whose last request timed out or drew damaged bytes. Requests
//    to other modules do not wait: a reply names its module, and one from another is never
//    taken. So a silent module costs one time-out a round.
//  - A reply is taken only when it answers this request: its ID, its function and its length
//    (the byte count of the registers asked for; a write: the echo of the same register).
//    Frames that answer something else, and bytes that make no frame, are thrown away and
//    counted.
//  - A reply is taken once the line has kept its silence after it: a second whole answer within
//    it is a second module at that ID ("two modules answer at ID N", a failed exchange), unless
//    the request before to that module timed out, when the first was the late reply to it and
//    the second answers this request.
//  - A reply still arriving at the deadline is "incomplete", not damaged.
//
// Driving it: Begin a request, then loop on Next(now): Listen (wait for bytes until `until`,
// hand them to Heard), Send (drop what waits in the input queue where the device can tell how
// much, Dropped(count); write Frame(); Sent(now)), Done (Outcome(), Reply()).

#include "LineExchange.h"
#include "ModuleRequest.h"
#include "ReplyMatch.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class ExchangeEngine {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // The line (re)opened at `line`: the first request waits for the quiet line, and none goes
    // before `settle` has passed.
    void Opened(LineSetting line, Time now, std::chrono::milliseconds settle = {});
    // The line runs at another setting: a late reply sent at the old one reaches it as noise.
    void Switched(LineSetting line);
    const LineSetting& Line() const { return m_line; }

    // How long a reply is waited for (beyond the round trip to a serial server, `extraMs`),
    // and how long the line must be quiet before a request that a late reply could meet.
    void SetTimeouts(int answerMs, int quietMs);
    // A longer silence between frames than the line's own (0: the line's own).
    void SetExtraGapNs(int64_t ns) { m_extraGapNs = ns; }

    // Starts an exchange: `request` is the six bytes of a function 3 or 6 request; `extraMs`
    // is added to this reply's wait (a serial server's round trip).
    void Begin(const uint8_t request[6], int extraMs = 0);

    struct Step {
        enum Kind { Listen, Send, Done } kind = Done;
        Time until{}; // Listen: hand over what comes until then, or come back then
    };
    Step Next(Time now);
    // The request with its check bytes, as it goes on the line.
    const RequestFrame& Frame() const { return m_frame; }
    // Bytes dropped from the input queue before the request went (they answer nothing).
    void Dropped(long count, Time now);
    // The request left (its bytes handed to the device).
    void Sent(Time now);
    // Bytes heard at `now`.
    void Heard(const uint8_t* bytes, size_t count, Time now);
    // The driver could not go on (a stop, a device gone): the exchange ends with `result`.
    void Abandon(const Result& result);

    const Result& Outcome() const { return m_outcome; }
    // The answer's frame (check bytes included) when the outcome is Ok, Exception or Mismatch.
    const std::vector<uint8_t>& Reply() const { return m_reply; }

    // What was thrown away so far: bytes heard before a request went, and frames (or runs of
    // bytes that made no frame) that came while waiting but answered nothing asked.
    struct Discards {
        long staleBytes = 0;
        long strayFrames = 0;
    };
    const Discards& Discarded() const { return m_discards; }

private:
    enum class Phase { Idle, Quiet, Gap, Reply, Done };
    int64_t SilenceNs() const;
    void Stray(Time at);
    void Take(const uint8_t* frame, size_t length, ReplyVerdict verdict);
    void ScanHeld();
    void Finish(Time now);
    void End(const Result& result);

    LineSetting m_line;
    int m_answerMs = 500;
    int m_quietMs = 500;
    int64_t m_extraGapNs = 0;
    Time m_settleUntil{};
    bool m_quietFirst = false;
    Time m_openedAt{};
    // When the last request to each module (by ID) timed out or drew damaged bytes; zero: none.
    std::array<Time, 256> m_unansweredAt{};
    Time m_lastByteAt{};   // the last byte heard
    Time m_lastSentEnd{};  // our last request's end on the wire
    Time m_lastStrayAt{};  // the last byte that answered none of our requests

    Phase m_phase = Phase::Idle;
    uint8_t m_request[6] = {};
    RequestFrame m_frame{};
    Time m_quietFrom{};
    int m_waitMs = 0;
    Time m_deadline{};
    bool m_afterTimeout = false;
    bool m_answered = false;
    bool m_damaged = false; // bytes came that made no good frame
    std::vector<uint8_t> m_held;
    std::vector<uint8_t> m_reply;
    Result m_outcome;
    Discards m_discards;
};
