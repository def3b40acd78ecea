/*
 * Turns baud rate and parity into nanoseconds: 9600 with even parity gives 4010416.
 */
#include "FrameGap.h"

int64_t FrameGapNs(uint32_t baud, char parity)
{
    if (baud == 0) return 0;
    if (baud > 19200) return 1750000;
    const int bits = parity == 'N' ? 10 : 11;
    return static_cast<int64_t>(3.5 * bits * 1e9 / baud);
}
