#pragma once
// How a master that asks and listens (velmor's link) reaches its line: the system's port (a
// terminal on Linux, COM<n> on Windows) or a serial device server's port (tcp://, rfc2217://).
// A transport owns the line's framing (a Telnet server's escapes) and its wait; the rules of the
// line (silences, which bytes answer which request) are the exchange engine's, the same over
// every transport. The model is a Modbus RTU backend's table: set the line up, send, receive
// until a deadline or a stop, flush.
//
// Contract: Open sets the line up at `baud` and `parity` (again, after a switch); false with
// `error` saying why ("<device>: busy (held by another program)", ...), nothing held. Receive
// waits until bytes come (Bytes, `got` > 0), `deadline` passes (Deadline), `stop` is signalled
// (Stopped; when it is valid) or the line went away (Gone) or failed (Failed), Error() then an
// errno value. Flush drops what waits and returns how many of the line's bytes that was (-1: the
// line went away). Send writes one frame whole (false with Error()).

#include "WaitableEvent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LineTransport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LineTransport() = default;
    virtual bool Open(uint32_t baud, char parity, std::string& error) = 0;
    virtual void Close() = 0;

    enum class Got { Bytes, Deadline, Stopped, Gone, Failed };
    virtual Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                        size_t& got) = 0;
    virtual long Flush() = 0;
    virtual bool Send(const uint8_t* frame, size_t length) = 0;

    // Whether the line's setting can be changed from here (not through a raw TCP server).
    virtual bool CanChangeLine() const = 0;
    // What the way to the line adds to every answer's wait: a server connection's round trip
    // as the system measures it now, whole milliseconds rounded up; 0 for the system's port.
    virtual int RoundTripMs() const = 0;
    int Error() const { return m_error; }

protected:
    int m_error = 0;
};

// The transport for `device`: a network endpoint's, else the system's port at that path (Linux)
// or COM name (Windows). False with `error` for a malformed endpoint, an RS-485 mode asked of a
// server, or a port that cannot be had.
bool MakeTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport,
                   std::string& error);

// The system's own port (each platform's, in its folder); `rs485`: the driver's RS-485 mode
// (Linux), the direction driven by the adapter.
bool MakeLocalTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport,
                        std::string& error);

// What `velmor ports` shows for the system's port at `device`: "free", or why it cannot be had
// ("busy (held by another program)", "absent", ...).
std::string LocalPortState(const std::string& device);

// The text of an errno value, the network's included on every platform ("Connection reset by
// peer"), for what a transport says.
std::string ErrnoText(int error);
