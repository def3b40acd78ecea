#pragma once
// velmor's line through a Modbus TCP gateway: ours (velmor read --line-access) or a plant's
// Modbus TCP/RTU gateway. modbus://HOST[:PORT] is a network endpoint of serial/ (the network
// line's Modbus mode, ModbusTcpFrames.h), as for the dialog. modbus+tls://HOST[:PORT] (port 802)
// is the same inside TLS, Modbus/TCP Security, here (Linux only): the gateway's certificate
// checked against the CA given and its address, ours shown when given. The gateway's serial
// side keeps its own setting: the line's setting cannot be changed from here.

#include "LineTransport.h"

#include <memory>
#include <string>

struct GatewayTls {
    std::string cert, key, ca; // a key "" beside a certificate: the credential tls-key
};

// "modbus://..." or "modbus+tls://...": whether `device` names a Modbus TCP gateway.
bool IsModbusTcpGateway(const std::string& device);
// "modbus+tls://...".
bool IsSecureModbusTcpGateway(const std::string& device);
// The transport for a modbus+tls:// gateway; false with `error` for a malformed address (and on
// Windows, which has no TLS library).
bool MakeSecureGatewayTransport(const std::string& device, const GatewayTls& tls, std::unique_ptr<LineTransport>& transport,
                                std::string& error);
