#pragma once
// velmor's standard output written by a thread of its own, for the gateway: a reader of the
// output that stalls (a pipe nobody reads, a terminal scrolled back and held) must not stop
// the poll, or the broker and the Modbus TCP server would go stale behind it. While it runs,
// Print and PrintText (CommandSupport.h) hand their text over and return at once; past
// kMostHeldBytes the oldest text waiting is dropped and counted. A write that fails (a reader
// that went away) is said once, and every Print after it returns false, as without it.

#include <cstddef>
#include <string>

namespace BackgroundOutput {

constexpr size_t kMostHeldBytes = 1 << 20;

// From now on the output goes through the writer thread.
void Start();
// Waits up to `waitMs` for what is held to be written, then writes directly again. Returns the
// lines dropped since Start (and says so on standard error when there were any).
long Stop(int waitMs);
bool Running();
// The text handed over; false once a write has failed.
bool Hand(const std::string& text);

} // namespace BackgroundOutput
