#pragma once
// The simulator's line offered on TCP for quick trials, as a serial device server offers a
// port: raw (tcp://HOST:PORT, the line's bytes as they are) or Telnet with the COM-PORT-OPTION
// (rfc2217://HOST:PORT: the client's baud rate, data size, parity and stop bits are applied to
// the simulator's pseudo-terminal and confirmed, a purge empties it). One client at a time; a
// new one takes the line from the one before. It runs on a thread of its own and reaches the
// simulator through its pseudo-terminal, as any tool would.
//
// Contract: Start returns false with `error` when the address cannot be listened on; Stop (and
// the destructor) ends the thread and closes everything.

#include "NetworkEndpoint.h"

#include <atomic>
#include <string>
#include <thread>

class LineListener {
public:
    LineListener() = default;
    ~LineListener() { Stop(); }
    LineListener(const LineListener&) = delete;
    LineListener& operator=(const LineListener&) = delete;

    bool Start(const NetworkEndpoint& endpoint, const std::string& linePath, std::string& error);
    void Stop();

private:
    void Run();

    NetworkEndpoint m_endpoint;
    std::string m_linePath;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};
