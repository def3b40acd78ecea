/*
 * Keeps one deque in three parts: entries before m_reserved are out under a message ID, those up
 * to m_handed are reserved, and the rest wait. Each Reserve has to be settled by Handed or
 * TakeBack before the next one, which moves m_reserved past the earlier batch.
 */
#include "PublishQueue.h"

#include <algorithm>
#include <utility>

void PublishQueue::Push(Message message)
{
    m_entries.push_back(Entry{std::move(message)});
    KeepBound();
}

std::vector<PublishQueue::Message> PublishQueue::Reserve()
{
    std::vector<Message> next;
    m_reserved = m_handed;
    for (; m_handed < m_entries.size() && m_handed < m_window; ++m_handed) next.push_back(m_entries[m_handed].message);
    return next;
}

void PublishQueue::Handed(const std::vector<int>& mids)
{
    for (size_t i = 0; i < mids.size() && m_reserved + i < m_handed; ++i) m_entries[m_reserved + i].mid = mids[i];
    m_handed = std::min(m_handed, m_reserved + mids.size());
    m_reserved = m_handed;
    // What did not go out counts as waiting again, so the bound may now be exceeded.
    KeepBound();
}

void PublishQueue::Acknowledged(int mid)
{
    for (size_t i = 0; i < m_handed; ++i)
        if (m_entries[i].mid == mid) m_entries[i].acked = true;
    // If the second entry is acknowledged before the first, it stays until the first is too; then
    // both leave.
    while (m_handed > 0 && m_entries.front().acked) {
        m_entries.pop_front();
        --m_handed;
        m_reserved = m_reserved > 0 ? m_reserved - 1 : 0;
        ++m_published;
    }
}

void PublishQueue::TakeBack()
{
    for (size_t i = 0; i < m_handed; ++i) m_entries[i].mid = -1;
    m_handed = 0;
    m_reserved = 0;
    KeepBound();
}

void PublishQueue::KeepBound()
{
    while (m_entries.size() - m_handed > m_bound) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_handed));
        ++m_dropped;
    }
}
