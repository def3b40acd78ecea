#pragma once
// The search's lease of the dialog's port, from its start to its end: who takes the line's
// bytes meanwhile, how the search is stopped, and the port as it was, to be given back.

#include <cstdint>
#include <functional>

struct PortBeforeSearch {
    unsigned port = 0;
    bool open = false;
    uint32_t baud = 0;
    char parity = 'N';
    bool polling = false;
};

class SearchLease {
public:
    bool Held() const { return static_cast<bool>(m_sink); }
    // Takes the lease; false when a search holds it already.
    bool Take(const PortBeforeSearch& before, std::function<void(uint8_t)> sink, std::function<void()> cancel);
    // A byte of the line for the search; false when no search holds the port.
    bool Deliver(uint8_t byte) const;
    // Asks the search to stop (it gives the lease back as it ends).
    void CancelSearch() const;
    const PortBeforeSearch& Before() const { return m_before; }
    // Gives the lease back; false when it was not held.
    bool GiveBack();

private:
    std::function<void(uint8_t)> m_sink;
    std::function<void()> m_cancel;
    PortBeforeSearch m_before;
};
