#include "ChannelExchange.h"

#include <algorithm>

ChannelExchange::Clock::time_point ChannelExchange::Now()
{
    // Never backwards: an expiry counted as its instant stays counted.
    m_now = std::max(m_now, m_clock());
    return m_now;
}

void ChannelExchange::Start(const uint8_t request[6], int answerMs, int quietMs)
{
    m_engine.SetTimeouts(answerMs, quietMs);
    m_engine.Begin(request);
    m_active = true;
    Drive();
}

void ChannelExchange::ByteReceived(uint8_t byte)
{
    m_engine.Heard(&byte, 1, Now());
    if (m_active) Drive();
}

void ChannelExchange::TimedOut()
{
    if (!m_active) return;
    m_now = std::max(Now(), m_armedFor);
    Drive();
}

void ChannelExchange::Abandon(const Result& result)
{
    if (!m_active) return;
    m_engine.Abandon(result);
    Drive();
}

void ChannelExchange::Drive()
{
    for (;;) {
        const ExchangeEngine::Step step = m_engine.Next(Now());
        switch (step.kind) {
        case ExchangeEngine::Step::Done:
            m_active = false;
            // The owner may start the next exchange from here: nothing of this one is touched after.
            if (m_line.ended) m_line.ended();
            return;
        case ExchangeEngine::Step::Send:
            m_line.send(m_engine.Frame().data(), m_engine.Frame().size());
            m_engine.Sent(Now());
            continue;
        case ExchangeEngine::Step::Listen: {
            m_armedFor = step.until;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(step.until - m_now).count();
            // Whole milliseconds, rounded up: the timer never ends a wait early.
            m_line.arm(static_cast<int>((left + 999) / 1000));
            return;
        }
        }
    }
}
