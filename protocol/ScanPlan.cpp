/*
 * Works out the waits of a module search and walks through its questions. ScanWalk keeps one
 * running index and derives the baud rate, the parity, the ID and the remaining time from it; the
 * worst-case sums add up the same time-out that is used for a single exchange.
 */
#include "ScanPlan.h"

#include "ModuleSelections.h"

#include <cmath>
#include <utility>

int FittedTimeoutMs(uint32_t baud)
{
    const double bitMs = 1000.0 / baud;
    // At 9600 baud the 16.5 characters take 18.9 ms, rounded up to 19, so the result is 39 ms.
    return static_cast<int>(std::ceil((13 + 3.5) * 11 * bitMs)) + 20;
}

double RequestWireMs(uint32_t baud, char parity)
{
    return 8.0 * (parity == 'N' ? 10 : 11) * 1000.0 / baud;
}

int ExchangeTimeoutMs(uint32_t baud, char parity)
{
    // Both parts are rounded up separately: 9600 baud without parity gives 9 + 39 = 48 ms.
    return static_cast<int>(std::ceil(RequestWireMs(baud, parity))) + FittedTimeoutMs(baud);
}

std::vector<uint32_t> ScanBaudOrder()
{
    return {9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};
}

std::vector<char> ScanParityOrder()
{
    return {MODULE_PARITY_LETTERS[0], MODULE_PARITY_LETTERS[1], MODULE_PARITY_LETTERS[2]};
}

std::vector<int> ScanIdOrder()
{
    std::vector<int> ids;
    for (int id = 1; id <= 254; ++id) ids.push_back(id);
    return ids;
}

double ScanWorstMs(const std::vector<uint32_t>& bauds, const std::vector<char>& parities, size_t ids)
{
    double ms = 0;
    for (uint32_t baud : bauds)
        for (char parity : parities) ms += static_cast<double>(ids) * ExchangeTimeoutMs(baud, parity);
    return ms;
}

ScanWalk::ScanWalk(std::vector<uint32_t> bauds, std::vector<char> parities, std::vector<int> ids)
    : m_bauds(std::move(bauds)), m_parities(std::move(parities)), m_ids(std::move(ids))
{
}

bool ScanWalk::Next(ScanStep& step)
{
    // An empty list makes the total 0, so this return also keeps the divisions below from dividing
    // by zero.
    if (m_index >= Total()) return false;
    const size_t perSetting = m_ids.size();
    // IDs change fastest, then parities, then baud rates. With 254 IDs and 3 parities, index 1000
    // is setting 3: the second baud rate, the first parity and the ID at position 238.
    const size_t setting = m_index / perSetting;
    step.baud = m_bauds[setting / m_parities.size()];
    step.parity = m_parities[setting % m_parities.size()];
    step.id = m_ids[m_index % perSetting];
    ++m_index;
    return true;
}

double ScanWalk::LeftMs() const
{
    double ms = 0;
    // The first step may cover part of a setting: with 10 of 254 IDs asked it counts 244 and jumps
    // to index 254, and from there each step is a whole setting.
    for (size_t i = m_index; i < Total(); i += m_ids.size() - i % m_ids.size()) {
        const size_t setting = i / m_ids.size();
        const uint32_t baud = m_bauds[setting / m_parities.size()];
        const char parity = m_parities[setting % m_parities.size()];
        const size_t asked = m_ids.size() - i % m_ids.size();
        ms += static_cast<double>(asked) * ExchangeTimeoutMs(baud, parity);
    }
    return ms;
}
