#pragma once
// The server's side of RFC 2217 for the simulator's TCP line: the Telnet stream taken apart into
// the line's bytes, and each COM-PORT-OPTION request answered as the RFC asks (the setting as it
// now stands, under the command's code + 100). The line a client sets has no flow control, no
// break and no modem lines to drive: each is said as it stands (DTR and RTS as last asked).
// Pure code: the caller owns the socket and the line.

#include "LineState.h"
#include "TelnetComPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class ComPortServer {
public:
    // How a new baud rate reaches the line: the line takes `state` and leaves in it what it has.
    using ApplyBaud = std::function<void(LineState& state)>;
    using Purge = std::function<void()>;

    ComPortServer(ApplyBaud applyBaud, Purge purge) : m_applyBaud(std::move(applyBaud)), m_purge(std::move(purge)) {}

    // A new client: the line at 9600 baud, 8N1, DTR and RTS on; what the server says first.
    std::vector<uint8_t> Begin();
    // The client's bytes: the line's bytes to `data`, what goes back to `reply`.
    void Feed(const uint8_t* in, size_t length, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);
    const LineState& State() const { return m_state; }

private:
    ApplyBaud m_applyBaud;
    Purge m_purge;
    TelnetReader m_reader{TelnetReader::Side::Server};
    LineState m_state{9600, 'N', 8, 1, true};
    bool m_dtr = true, m_rts = true;
};
