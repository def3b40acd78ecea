#pragma once
// The line the simulator serves: a new pseudo-terminal, or a serial device.
//
// On a pseudo-terminal the other end (the tool) sets the line's speed; Speed() reads it, so a
// module can ignore what was sent at another speed. Parity cannot be seen on a pseudo-terminal
// (its driver keeps no parity bit). On a device the simulator sets the line itself.
// Every failure returns false with a message in `error`; the destructor releases the line.

#include "SimWire.h"
#include "TtyDevice.h"

#include <cstdint>
#include <string>
#include <vector>

class SimLine final : public SimWire {
public:
    SimLine() = default;
    ~SimLine() override;
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    bool OpenPseudoTerminal(std::string& slavePath, std::string& error);
    bool OpenDevice(const std::string& path, uint32_t baud, char parity, std::string& error);

    int Fd() const { return m_fd; }
    bool OnPseudoTerminal() const { return m_keepSlaveOpen >= 0; }
    // The speed in baud that the line runs at now, 0 when it cannot be told.
    uint32_t Speed() const override;
    // Sends `bytes`; paced at the line's byte rate (each byte at its own deadline) if asked.
    bool Send(const std::vector<uint8_t>& bytes, bool pace, uint32_t baud, char parity) override;
    // A device follows a module's new setting once what was sent has left.
    bool Switch(uint32_t baud, char parity) override;
    // The terminal's exclusive flag belongs to the terminal, which this line keeps open: a
    // holder that died without clearing it would leave the line busy for good. A flag whose
    // holder's lock is free is cleared (every opener of ours locks before it sets the flag).
    void ClearStaleExclusive();

private:
    int m_fd = -1;
    int m_keepSlaveOpen = -1;
    TtyDevice m_device;
};

// Writes the whole block to a non-blocking descriptor, waiting for room; false when it fails.
bool WriteWhole(int fd, const uint8_t* data, size_t length);
