#pragma once
// A line reached through a serial device server: "tcp://HOST:PORT" carries the line's bytes as
// they are (the server's serial settings are fixed in the server), "rfc2217://HOST:PORT" speaks
// Telnet with the COM-PORT-OPTION, through which the line's settings are set as on a local port.
//
// Contract: ParseNetworkEndpoint fills `endpoint` and returns true for a well-formed text;
// otherwise it returns false, says why in `error` and leaves `endpoint` as it was. HOST is a
// name, an IPv4 address or an IPv6 address in brackets; PORT 1..65535.

#include <cstdint>
#include <string>

struct NetworkEndpoint {
    // ModbusTcp: a Modbus TCP gateway (modbus://HOST[:PORT], 502 unless given): the line's
    // RTU frames carried as Modbus TCP, each to the unit of its address.
    enum class Kind { RawTcp, Rfc2217, ModbusTcp };
    Kind kind = Kind::RawTcp;
    std::string host;
    uint16_t port = 0;

    std::string Text() const;
};

// `text` as a message may repeat it: a user and password written into it (which no server's
// address has) shown as "***".
std::string EndpointTextToSay(const std::string& text);

// Whether `text` names a network endpoint at all (its scheme), well-formed or not.
bool LooksLikeNetworkEndpoint(const std::string& text);
bool ParseNetworkEndpoint(const std::string& text, NetworkEndpoint& endpoint, std::string& error);
