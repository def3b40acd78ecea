#pragma once
// velmor read --line-access HOST:PORT: Modbus TCP clients (an engineer's tool, a SCADA's
// configuration) reach the line itself through the gateway, which stays its one master: each
// request (function 03 or 06) waits for the poll to hand it the line, between two of the
// poll's own requests, one at a time and after the line's silence; the module's own reply goes
// back (exception 0x0B when it does not answer, its own exception when it refuses).
//
// Writes go through only with `writes` (--line-access-writes); otherwise exception 01. A write
// of a baud rate or parity is refused whatever: the line's setting is shared by every module on
// it. A write of a module's ID that it takes moves it in the poll (ServeOne says so). Every
// request is a journal line: client, unit, function, register, outcome. Clients are served by
// a ModbusTcpListener (nobody holds it).
//
// Contract: Start returns false with `error` when HOST:PORT cannot be listened on. ServeOne is
// the poller's: its thread and its link.

#include "ModbusTcpListener.h"
#include "TlsServer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ModuleLink;

class LineAccess {
public:
    static constexpr size_t kMostWaiting = 64;

    LineAccess(bool writes, std::chrono::seconds clientIdle);
    ~LineAccess();

    // Modbus/TCP Security (mbaps://): every client with a certificate; writes for the engineer
    // role alone. Before Start.
    void SetTls(std::unique_ptr<TlsServer> tls)
    {
        m_secure = tls != nullptr;
        m_listener.SetTls(std::move(tls));
    }
    bool Start(const std::string& hostPort, std::string& error);
    void Stop();
    // Whether a client's request waits for the line.
    bool Waiting() const;
    // The oldest request waiting, asked on `link` and its reply sent back. A write that moved a
    // module to another ID sets `moved` to (from, to); else it stays (0, 0).
    void ServeOne(ModuleLink& link, std::pair<int, int>& moved);

private:
    struct Pending {
        uint64_t client = 0;
        std::string peer;
        std::vector<uint8_t> request;
    };
    // On the listener's thread: refused at once, or queued for the line (nothing returned).
    std::vector<uint8_t> Take(uint64_t client, const std::string& peer, const std::string& role,
                              const std::vector<uint8_t>& request);

    const bool m_writes;
    bool m_secure = false;
    mutable std::mutex m_lock;
    std::deque<Pending> m_pending;
    ModbusTcpListener m_listener;
};
