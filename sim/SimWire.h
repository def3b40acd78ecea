#pragma once
// What the simulator answers on: its line as the answering side sees it. On Linux a
// pseudo-terminal or a serial device (SimLine); on Windows the connection of the client that
// holds its TCP line (SocketLine).

#include <cstdint>
#include <vector>

class SimWire {
public:
    virtual ~SimWire() = default;
    // The speed in baud that the line runs at now, 0 when it cannot be told.
    virtual uint32_t Speed() const = 0;
    // Sends `bytes`; paced at the line's byte rate (each byte at its own deadline) if asked.
    virtual bool Send(const std::vector<uint8_t>& bytes, bool pace, uint32_t baud, char parity) = 0;
    // The line follows a module's new setting once what was sent has left.
    virtual bool Switch(uint32_t baud, char parity) = 0;
};
