#pragma once
// How velmor's link reaches its line: libmodbus on a local terminal (its RS-485 mode, its
// request framing), or our own connection to a serial device server (tcp:// raw, rfc2217://),
// for which libmodbus has no transport. ModuleLink does the rest (silences, reply matching,
// time-outs) the same over either.
//
// Contract: Open sets the line up at `line` (again, after a switch); false with `error`
// saying why, nothing held. Read takes what has come without waiting: > 0 bytes, 0 nothing
// (yet), -1 with errno (EIO, ECONNRESET: the line went away). Discard drops what waits and
// returns how many bytes that was (-1 with errno when the line went away). Send writes one
// request with its check bytes (false with errno).

#include "LineExchange.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class LineTransport {
public:
    virtual ~LineTransport() = default;
    virtual bool Open(LineSetting line, std::string& error) = 0;
    virtual void Close() = 0;
    // Readable when bytes come.
    virtual int Fd() const = 0;
    // Bytes already taken from Fd that Read has still to hand over (poll would not show them).
    virtual bool Pending() const = 0;
    virtual ssize_t Read(uint8_t* buffer, size_t size) = 0;
    virtual long Discard() = 0;
    virtual bool Send(const uint8_t request[6]) = 0;
    // Whether the line's setting can be changed from here (not through a raw TCP server).
    virtual bool CanChangeLine() const = 0;
    // What the way to the line adds to every answer's wait: a server connection's round trip
    // as the system measures it now (kept up to date as data flows), whole milliseconds
    // rounded up; 0 for a local terminal.
    virtual int RoundTripMs() const = 0;
};

// The transport for `device`: a network endpoint's, else the terminal's. False with `error`
// for a malformed endpoint or a terminal that cannot be had.
bool MakeTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport,
                   std::string& error);
