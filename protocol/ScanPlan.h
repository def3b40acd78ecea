#pragma once
// How a search for modules on a line goes, for every tool that searches (velmor scan, the
// dialog's Find module): which line settings and IDs in which order, how long to wait for each
// answer, and how long the whole search can take.
//
// The order is the one most likely to win early: the factory setting (9600 baud, no parity,
// ID 1) first, then the common rates, the slow ones last; parities none, odd, even.

#include <cstddef>
#include <cstdint>
#include <vector>

// The response time-out at a baud rate: a 13-byte reply's wire time (11 bits a byte, the most
// a character takes), the silence that ends a frame (3.5 characters), and a 20 ms turnaround,
// in milliseconds.
int FittedTimeoutMs(uint32_t baud);
// The wire time of a request (8 bytes) at a baud rate and parity, in milliseconds.
double RequestWireMs(uint32_t baud, char parity);

// The search order of all the modules' baud rates and parities, and of IDs 1..254.
std::vector<uint32_t> ScanBaudOrder();
std::vector<char> ScanParityOrder();
std::vector<int> ScanIdOrder();

// The longest a search of these settings and `ids` IDs takes (every ID silent, the fitted
// time-outs), in milliseconds.
double ScanWorstMs(const std::vector<uint32_t>& bauds, const std::vector<char>& parities, size_t ids);
