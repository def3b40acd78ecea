/*
 * Splits a listening address at its port's colon and accepts ports 1 to 65535.
 */
#include "HostPort.h"

bool SplitHostPort(const std::string& text, std::string& host, std::string& port)
{
    size_t colon;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        // A second colon means an IPv6 address without brackets, as in "::1:502".
        if (host.find(':') != std::string::npos) return false;
    }
    port = text.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits remain, so stol can neither throw nor overflow.
    const long n = std::stol(port);
    return n >= 1 && n <= 65535;
}
