#pragma once
// The Windows simulator's line: Windows has no pseudo-terminals, so the simulator serves its
// modules on TCP itself, as a serial device server offers a port: raw (tcp://HOST:PORT, the
// line's bytes as they are, at 9600 baud) or Telnet with the COM-PORT-OPTION (rfc2217://
// HOST:PORT: the client's settings taken and confirmed). One client at a time; a new one takes
// the line from the one before. The dialog and velmor reach it through a COM number mapped to
// it (velmor ports --map).
//
// Contract: Start returns false with `error` when the address cannot be listened on. WaitFor
// never blocks beyond the time asked; Send returns false when the client is gone (the next
// client is then awaited).

#include "ComPortServer.h"
#include "NetworkEndpoint.h"
#include "SimWire.h"

#include <cstdint>
#include <string>
#include <vector>

class SocketLine final : public SimWire {
public:
    SocketLine();
    ~SocketLine() override;
    SocketLine(const SocketLine&) = delete;
    SocketLine& operator=(const SocketLine&) = delete;

    bool Start(const NetworkEndpoint& endpoint, std::string& error);

    enum class Wait { Bytes, Quiet, Stopped, Failed };
    // Up to `ms` (-1: no end) for the line's bytes, taking a new client meanwhile; Stopped as
    // soon as `stop` (an event handle) is set.
    Wait WaitFor(int ms, void* stop);
    // The line's bytes that came (the Telnet stream taken apart); empty when none.
    std::vector<uint8_t> Take();
    // True once after a new client took the line: what was held of a request is void.
    bool NewClient();

    uint32_t Speed() const override { return m_comPort.State().baud; }
    bool Send(const std::vector<uint8_t>& bytes, bool pace, uint32_t baud, char parity) override;
    bool Switch(uint32_t, char) override { return true; } // the client sets the line

private:
    void Accept();
    void Drop();
    // Reads what the client has; false when it went.
    bool Receive();
    bool SendAll(const uint8_t* data, size_t length);

    bool m_telnet = false;
    uintptr_t m_listen;
    uintptr_t m_client;
    void* m_listenEvent = nullptr;
    void* m_clientEvent = nullptr;
    bool m_newClient = false;
    ComPortServer m_comPort;
    std::vector<uint8_t> m_data;
};
