#pragma once
// The silence that ends a frame on a Modbus RTU line, as the serial-line guide sets it: 3.5
// character times up to 19200 baud, and a fixed 1.75 ms above 19200 baud (where 3.5 characters
// would be shorter than a module's timer can tell apart). A request never begins sooner than
// this after the line was last busy: a module that keeps the guide would take it as the tail
// of the frame before.

#include <cstdint>

// In nanoseconds, for a character of 10 bits (no parity) or 11 (odd, even).
int64_t FrameGapNs(uint32_t baud, char parity);
