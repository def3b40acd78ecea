#pragma once
// Splits a received byte stream into Modbus RTU request frames. A frame ends either when the
// last eight bytes held form a read or write request whose check passes (answered at once), or
// at a silence on the line: then whatever is held is taken as one frame (so other function
// codes get their exception reply) and the holder is emptied either way. Garbage before a
// request is skipped this way too.

#include <cstdint>
#include <optional>
#include <vector>

class RtuFramer {
public:
    // Adds one byte; returns a complete read/write request when the held bytes end in one.
    std::optional<std::vector<uint8_t>> Push(uint8_t byte);
    // The line fell silent: returns what is held (if anything) and forgets it.
    std::optional<std::vector<uint8_t>> Silence();
    bool Empty() const { return m_held.empty(); }

private:
    std::vector<uint8_t> m_held;
};
