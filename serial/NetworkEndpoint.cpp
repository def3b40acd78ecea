/*
 * Reads and writes the text form of a network endpoint. Parsing goes from the outside in: the
 * scheme picks the kind, then the rest is split at the port's colon, and host and port are checked
 * apart. Text() builds the same form back from the parts, with the same scheme constants. Nothing
 * is resolved or connected here, so a well-formed host may still not exist.
 */
#include "NetworkEndpoint.h"

#include <cctype>

namespace {

constexpr const char* kRawScheme = "tcp://";
constexpr const char* kTelnetScheme = "rfc2217://";
constexpr const char* kModbusScheme = "modbus://";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string NetworkEndpoint::Text() const
{
    // A host with colons is an IPv6 address and needs brackets to keep them apart from the port's:
    // "a::b" with port 502 is written "[a::b]:502".
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(kind == Kind::Rfc2217 ? kTelnetScheme : kind == Kind::ModbusTcp ? kModbusScheme : kRawScheme) +
           (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool LooksLikeNetworkEndpoint(const std::string& text)
{
    return StartsWith(text, kRawScheme) || StartsWith(text, kTelnetScheme) || StartsWith(text, kModbusScheme);
}

bool ParseNetworkEndpoint(const std::string& text, NetworkEndpoint& endpoint, std::string& error)
{
    // Filled in place of `endpoint`, which is assigned only after the last check, so each early
    // return leaves the caller's value alone.
    NetworkEndpoint e;
    std::string rest;
    if (StartsWith(text, kRawScheme)) {
        rest = text.substr(std::string(kRawScheme).size());
    } else if (StartsWith(text, kTelnetScheme)) {
        e.kind = NetworkEndpoint::Kind::Rfc2217;
        rest = text.substr(std::string(kTelnetScheme).size());
    } else if (StartsWith(text, kModbusScheme)) {
        e.kind = NetworkEndpoint::Kind::ModbusTcp;
        rest = text.substr(std::string(kModbusScheme).size());
        // Modbus's own port unless another is given.
        const bool bracketed = !rest.empty() && rest[0] == '[';
        const size_t close = rest.find(']');
        // Colons inside brackets belong to the address, so only one right after "]" announces a
        // port: "[a::b]" becomes "[a::b]:502", while "gw:1502" stays as it is.
        const bool hasPort = bracketed ? close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':'
                                       : rest.find(':') != std::string::npos;
        if (!hasPort && !rest.empty()) rest += ":502";
    } else {
        error = "not tcp://HOST:PORT, rfc2217://HOST:PORT or modbus://HOST[:PORT]";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // A user and password have no place in a serial device server's address (raw TCP and
    // RFC 2217 carry none); said as such, the secret itself never repeated.
    if (rest.find('@') != std::string::npos) {
        error = "a serial device server's address holds no user or password: HOST:PORT";
        return false;
    }
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        // In "[a::b]:502" the closing bracket is at 5: the host is the 4 characters from 1, and
        // the port's colon is at 6.
        e.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = "no port: HOST:PORT";
            return false;
        }
        e.host = rest.substr(0, colon);
        // The last colon was taken as the port's. Another before it means an IPv6 address without
        // brackets, where the port cannot be told from the address's last group.
        if (e.host.find(':') != std::string::npos) {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
    }
    if (e.host.empty()) {
        error = "no host: HOST:PORT";
        return false;
    }
    // The unsigned type matters: isalnum is undefined for the negative values a plain char can
    // hold. "%" is let through for an IPv6 address with a zone.
    for (unsigned char c : e.host)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_' || c == '%')) {
            error = "the host holds a character a host name cannot have";
            return false;
        }
    const std::string digits = rest.substr(colon + 1);
    // At most five digits keep the number built below within 99999, so it cannot overflow before
    // its range is checked.
    if (digits.empty() || digits.size() > 5) {
        error = "the port is a number 1 to 65535";
        return false;
    }
    unsigned long port = 0;
    for (unsigned char c : digits) {
        if (!std::isdigit(c)) {
            error = "the port is a number 1 to 65535";
            return false;
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        error = "the port is a number 1 to 65535";
        return false;
    }
    e.port = static_cast<uint16_t>(port);
    endpoint = e;
    return true;
}

std::string EndpointTextToSay(const std::string& text)
{
    const size_t scheme = text.find("://");
    const size_t at = text.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return text;
    return text.substr(0, scheme + 3) + "***" + text.substr(at);
}
