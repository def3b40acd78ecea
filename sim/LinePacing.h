#pragma once
// Sending at a line's byte rate on a device that has none (a pseudo-terminal): each byte leaves
// at its own deadline, counted from the first one, so sleeping late for one byte does not
// delay the rest (absolute deadlines, not one sleep per byte).

#include <cstddef>
#include <cstdint>
#include <functional>

// Bits on the line for one byte: start, 8 data, parity (unless 'N'), 1 stop.
int BitsPerByte(char parity);
// The time `count` bytes take on the line, in seconds.
double WireSeconds(size_t count, uint32_t baud, char parity);
// Asks the kernel for precise wake-ups (timer slack of 1 ns) for this thread.
void UsePreciseTimers();
// Hands byte i to `write` when byte i has fully passed on the line: at start + (i + 1) byte
// times. Returns false as soon as `write` does.
bool WritePaced(const uint8_t* data, size_t length, uint32_t baud, char parity,
                const std::function<bool(const uint8_t* byte)>& write);
