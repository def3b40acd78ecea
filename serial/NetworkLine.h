#pragma once
// A line behind a serial device server (NetworkEndpoint.h), as the channel's device and velmor
// use it: a TCP connection that carries the line's bytes, raw or inside Telnet with the
// COM-PORT-OPTION; or behind a Modbus TCP gateway: each RTU request written (eight bytes, a
// read or a write of one register) goes as Modbus TCP to the unit of its address, its check
// bytes dropped, and each reply comes back as the RTU frame it stands for, check bytes
// computed. Written once over TcpSocket for both platforms.
//
// Contract: Connect gives up after kConnectMs (Error(): ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH;
// ENOENT for a host that does not resolve). Over raw TCP, SetLine takes any setting and
// changes nothing (the server's serial side is set in the server); over RFC 2217 it sets baud
// rate, data size, parity and stop bits and returns true only when the server confirmed each as
// asked within kConfirmMs (EINVAL: it runs another; ETIMEDOUT: no answer), then has the
// server purge its buffers (confirmed too), and asks for RTS, which a server without modem
// lines may leave unconfirmed. Read hands over the line's bytes only (Telnet taken out, its
// negotiation answered); Pending tells that bytes were taken from the socket that Read has not
// handed over yet, so a wait on the socket alone would miss them.

#include "LineState.h"
#include "NetworkEndpoint.h"
#include "TcpSocket.h"
#include "TelnetComPort.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kConnectMs = 3000;
constexpr int kConfirmMs = 2000;

class NetworkLine {
public:
    bool Connect(const NetworkEndpoint& endpoint);
    void Close();
    bool IsOpen() const { return m_socket.Valid(); }
    bool IsTelnet() const { return m_telnet; }
    // The server said DONT COM-PORT-OPTION: it offers no RFC 2217 (a raw TCP port, or Telnet alone).
    bool ComPortRefused() const { return m_reader.ComPortRefused(); }
    const TcpSocket& Socket() const { return m_socket; }
    // The errno value of the last failure.
    int Error() const { return m_error; }

    bool SetLine(const LineState& state);

    enum class ReadResult { Bytes, Empty, Closed, Failed };
    // What has come, at most `capacity` bytes, without waiting.
    ReadResult Read(uint8_t* buffer, size_t capacity, size_t& got);
    bool Pending() const { return !m_pending.empty(); }
    // Drops what has come and nobody read; returns how many of the line's bytes that was.
    size_t Purge();
    // The line's bytes waiting (taken or still with the system).
    size_t Queued() const;
    // Writes the line's bytes whole within `timeoutMs`, or until `cancel` is signalled
    // (Error() ECANCELED); `done` the line's bytes written.
    bool Send(const uint8_t* data, size_t length, int timeoutMs, const WaitableEvent* cancel, size_t& done);

private:
    // Takes what the socket holds into m_pending; false when the peer closed or it failed.
    bool Receive();
    bool SendWire(const std::vector<uint8_t>& bytes, int timeoutMs, const WaitableEvent* cancel, size_t* done);
    // A Modbus TCP gateway's replies taken whole from m_adusIn into m_pending as RTU frames.
    void TakeGatewayReplies();

    TcpSocket m_socket;
    bool m_telnet = false;
    bool m_modbus = false;           // a Modbus TCP gateway
    std::vector<uint8_t> m_rtuOut;   // its requests' bytes not yet a whole frame
    std::vector<uint8_t> m_adusIn;   // its replies' bytes not yet a whole one
    uint16_t m_transaction = 0;
    TelnetReader m_reader;
    std::vector<uint8_t> m_pending;
    int m_error = 0;
};
