#pragma once
// One exchange engine driven on the dialog's own channel, for everything that asks the line
// from the dialog's thread (Find module, the Panel window's sequences): the line's bytes come
// one at a time from the channel's notifications, and the waits are the backend's one-shot
// timer. The timer's expiry is the instant it was armed for (a timer that fires a fraction early
// does not make the engine wait again); bytes are stamped when they are handed over.
//
// Plain C++, shared by both backends.

#include "ExchangeEngine.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class ChannelExchange {
public:
    using Clock = ExchangeEngine::Clock;

    struct Line {
        std::function<void(const uint8_t* bytes, size_t count)> send;
        std::function<void(int ms)> arm; // replaces the time-out armed before
        std::function<void()> ended;     // the exchange has its outcome (engine().Outcome())
    };
    explicit ChannelExchange(Line line, std::function<Clock::time_point()> clock = Clock::now)
        : m_line(std::move(line)), m_clock(std::move(clock))
    {
    }

    ExchangeEngine& Engine() { return m_engine; }
    const ExchangeEngine& Engine() const { return m_engine; }

    // The line opened (or was lent) at `line`: the first request waits for it to be quiet.
    void Opened(LineSetting line) { m_engine.Opened(line, Now()); }
    // Starts an exchange; its end is told through `ended` (possibly before Start returns).
    void Start(const uint8_t request[6], int answerMs, int quietMs);
    void ByteReceived(uint8_t byte);
    void TimedOut();
    // Ends the exchange at once with `result` (a stop, a port gone), told through `ended`.
    void Abandon(const Result& result);
    bool Active() const { return m_active; }

private:
    Clock::time_point Now();
    void Drive();

    Line m_line;
    std::function<Clock::time_point()> m_clock;
    ExchangeEngine m_engine;
    bool m_active = false;
    Clock::time_point m_now{};
    Clock::time_point m_armedFor{};
};
