/*
 * Holds one search's byte sink and cancel function from Take until GiveBack; a second Take in
 * between is refused and changes nothing.
 */
#include "SearchLease.h"

#include <utility>

bool SearchLease::Take(const PortBeforeSearch& before, std::function<void(uint8_t)> sink, std::function<void()> cancel)
{
    if (Held()) return false;
    m_before = before;
    m_sink = std::move(sink);
    m_cancel = std::move(cancel);
    return true;
}

bool SearchLease::Deliver(uint8_t byte) const
{
    // False tells the caller that no search took the byte.
    if (!m_sink) return false;
    m_sink(byte);
    return true;
}

void SearchLease::CancelSearch() const
{
    // A copy: the search gives the lease back from inside its cancel.
    if (const std::function<void()> cancel = m_cancel) cancel();
}

bool SearchLease::GiveBack()
{
    if (!Held()) return false;
    m_sink = nullptr;
    m_cancel = nullptr;
    return true;
}
