#pragma once
// When velmor polls: sample n is due at start + n x interval. A sample that ran late (a long
// time-out, a module that was silent, a reader of the output that stalled) does not make the
// next requests go out back to back to catch up: the slots it overran are skipped, and the
// next request waits for the first slot still ahead.

#include <chrono>

struct SlotChoice {
    long slot = 0;    // the slot of the next sample
    long skipped = 0; // slots overrun since the last sample
};

// `last`: the slot of the sample just taken; `elapsed`: the time since the first slot.
inline SlotChoice NextSlot(long last, std::chrono::steady_clock::duration elapsed,
                           std::chrono::steady_clock::duration interval)
{
    SlotChoice next;
    next.slot = static_cast<long>(elapsed / interval) + 1;
    if (next.slot <= last) next.slot = last + 1;
    next.skipped = next.slot - last - 1;
    return next;
}
