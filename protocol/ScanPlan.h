#pragma once
// How a search for modules on a line goes, for every tool that searches (velmor scan, the
// dialog's Find module): which line settings and IDs in which order, how long to wait for each
// answer, and how long the whole search can take.
//
// The order is the one most likely to win early: the factory setting (9600 baud, no parity,
// ID 1) first, then the common rates, the slow ones last; parities none, odd, even.

#include <cstddef>
#include <cstdint>
#include <vector>

// The response time-out at a baud rate: a 13-byte reply's wire time (11 bits a byte, the most
// a character takes), the silence that ends a frame (3.5 characters), and a 20 ms turnaround,
// in milliseconds.
int FittedTimeoutMs(uint32_t baud);
// The wire time of a request (8 bytes) at a baud rate and parity, in milliseconds.
double RequestWireMs(uint32_t baud, char parity);
// How long to wait for an answer from the moment a request is handed to the line: the
// request's own wire time and then the fitted reply time (at 1200 baud a request and its reply
// take longer than the reply's time alone), whole milliseconds. Every tool waits this long.
int ExchangeTimeoutMs(uint32_t baud, char parity);

// The search order of all the modules' baud rates and parities, and of IDs 1..254.
std::vector<uint32_t> ScanBaudOrder();
std::vector<char> ScanParityOrder();
std::vector<int> ScanIdOrder();

// The longest a search of these settings and `ids` IDs takes (every ID silent, the fitted
// time-outs), in milliseconds.
double ScanWorstMs(const std::vector<uint32_t>& bauds, const std::vector<char>& parities, size_t ids);

// One question of a search: the line setting and the ID asked.
struct ScanStep {
    uint32_t baud = 0;
    char parity = 'N';
    int id = 1;
};

// A search's questions in order (every ID at one line setting, then the next setting), with
// how far it is and the longest the rest can take.
class ScanWalk {
public:
    ScanWalk(std::vector<uint32_t> bauds, std::vector<char> parities, std::vector<int> ids);
    // The next question; false when all have been asked.
    bool Next(ScanStep& step);
    // Whether `step` (the last one Next gave) is the first at its line setting.
    bool NewSetting() const { return m_index > 0 && (m_index - 1) % m_ids.size() == 0; }
    size_t Done() const { return m_index; }
    size_t Total() const { return m_bauds.size() * m_parities.size() * m_ids.size(); }
    // The longest the questions not yet asked can take (every ID silent), in milliseconds.
    double LeftMs() const;
    // Ends the walk at its current setting (only one module was wanted, say).
    void SkipRest() { m_index = Total(); }

private:
    std::vector<uint32_t> m_bauds;
    std::vector<char> m_parities;
    std::vector<int> m_ids;
    size_t m_index = 0;
};
