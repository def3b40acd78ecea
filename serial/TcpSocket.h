#pragma once
// One TCP connection, non-blocking, in the few operations a serial device server's line needs;
// each platform's calls in its folder (serial/posix: BSD sockets; serial/win32: Winsock).
//
// Contract: failures are returned, with Error() an errno value that says why (ECONNREFUSED,
// ETIMEDOUT, EHOSTUNREACH, ECONNRESET, EPIPE; ENOENT for a host that does not resolve). Nothing
// blocks beyond the time asked for; nothing throws.

#include "WaitableEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to HOST:PORT within `timeoutMs` (each address the name has, in turn), with Nagle
    // off: a request is a few bytes that must leave at once.
    bool Connect(const std::string& host, uint16_t port, int timeoutMs);
    void Close();
    bool Valid() const;

    enum class Io { Done, WouldBlock, Closed, Failed };
    Io Receive(uint8_t* buffer, size_t capacity, size_t& got);
    Io Send(const uint8_t* data, size_t length, size_t& sent);

    enum class Wait { Ready, Timeout, Cancelled, Failed };
    Wait WaitReadable(int timeoutMs);
    // Until there is room to send, the time-out passes, or `cancel` is signalled (when valid).
    Wait WaitWritable(int timeoutMs, const WaitableEvent* cancel);

    // Bytes the system holds for us.
    size_t Available() const;
    // An acknowledgement sent now rather than delayed, where the system can (Linux).
    void AcknowledgeNow();
    // The connection's round trip as the system measures it, with its variation, in
    // microseconds; 0 where the system does not say.
    int64_t RoundTripUs() const;

    // What the channel's monitor waits on: on Linux the descriptor (readable when bytes come or
    // the peer closed), on Windows an event set for the same.
    NativeEventHandle ReadableHandle() const;
    // After a wait on it ended: the signal taken back (Windows), so the next wait waits for
    // what comes next. Nothing to do on Linux.
    void ClearReadable() const;

    int Error() const { return m_error; }

private:
    intptr_t m_socket;
    [[maybe_unused]] void* m_readable = nullptr; // Windows: the WSAEVENT of the socket
    int m_error = 0;
};
