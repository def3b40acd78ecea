#pragma once
// The samples on their way to the broker, oldest first, for the publisher: it hands them to
// the connection at most a window at a time (QoS 1, each under the message ID the connection
// gave it), and a sample leaves the queue only when the broker has acknowledged it and every
// one before it. When the connection goes, what it had not acknowledged waits again at the
// head, in order. Past the bound the oldest sample that is not on the connection is dropped,
// and counted. No broker here and no lock: the publisher holds its lock around each call.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class PublishQueue {
public:
    struct Message {
        std::string topic;
        std::string payload;
    };

    // `bound`: samples held that are not on the connection; `window`: on it at a time.
    PublishQueue(size_t bound, size_t window) : m_bound(bound), m_window(window) {}

    // A sample at the end.
    void Push(Message message);
    // The next samples for the connection, as many as the window lets on: they count as on
    // the connection (safe from the bound) until Handed says which of them went out.
    std::vector<Message> Reserve();
    // The message IDs of the reserved samples that went out, in order; the rest of them (a
    // connection that failed part way) wait again.
    void Handed(const std::vector<int>& mids);
    // The broker acknowledged message `mid`.
    void Acknowledged(int mid);
    // The connection went: what it had not acknowledged waits again, first in line.
    void TakeBack();

    size_t Size() const { return m_entries.size(); }
    size_t OnConnection() const { return m_handed; }
    long Published() const { return m_published; }
    long Dropped() const { return m_dropped; }

private:
    struct Entry {
        Message message;
        int mid = -1; // on the connection under this message ID
        bool acked = false;
    };
    void KeepBound();

    size_t m_bound;
    size_t m_window;
    std::deque<Entry> m_entries;
    size_t m_handed = 0;   // the first m_handed entries are on the connection (or reserved)
    size_t m_reserved = 0; // where the reserved ones begin
    long m_published = 0;
    long m_dropped = 0;
};
