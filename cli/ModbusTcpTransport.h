#pragma once
// velmor's line through a Modbus TCP gateway (--port modbus://HOST[:PORT], port 502 unless
// given): ours (velmor read --line-access) or a plant's Modbus TCP/RTU gateway. The exchange
// engine speaks RTU frames; this transport carries each request as Modbus TCP to the unit of
// its address (the check bytes dropped, under a transaction of its own) and hands back each
// reply as the RTU frame it stands for, check bytes computed. A reply to an earlier
// transaction (one that came after its time-out) is dropped here. The gateway's serial side
// keeps its own setting: the line's setting cannot be changed from here.

#include "LineTransport.h"

#include <memory>
#include <string>
#include <vector>

class TcpSocket;

// modbus+tls://HOST[:PORT] (port 802) is the same inside TLS (Modbus/TCP Security, Linux only):
// the gateway's certificate checked against the CA given and its address, ours shown when given.
struct GatewayTls {
    std::string cert, key, ca; // a key "" beside a certificate: the credential tls-key
};

// "modbus://HOST[:PORT]", "modbus+tls://HOST[:PORT]": whether `device` names such a gateway.
bool IsModbusTcpGateway(const std::string& device);
// The transport for one; false with `error` for a malformed address.
bool MakeModbusTcpTransport(const std::string& device, const GatewayTls& tls, std::unique_ptr<LineTransport>& transport,
                            std::string& error);
