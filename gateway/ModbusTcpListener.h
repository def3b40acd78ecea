#pragma once
// A Modbus TCP listener that nobody can hold or fool, for the gateway's servers (the last
// readings, ModbusServerSink; the line itself, LineAccess). It runs on a thread of its own.
// Each request is framed by its MBAP header (MbapReader.h): a stream that is not Modbus TCP is
// closed, and a request must be whole within kRequestWithinMs of its first byte. Every client
// has its own buffers and nothing blocks on one: one that sends without reading its replies is
// closed once kMostQueuedBytes of them wait. At most kMostClients at once: the longest idle
// one (idle kIdleForRoomMs at least) makes room for a new one, else the new one gets exception
// 06 (server device busy) to its first request and is closed. A client idle for `clientIdle`
// is closed. Each close but a client's own is a journal line under the listener's name.
//
// A request is answered by `answer`, on the listener's thread: at once, or later from another
// thread through Reply() (`answer` returns nothing then); a client's next request waits for
// the reply to the one before.
//
// Contract: Start returns false with `error` when HOST:PORT cannot be listened on; Stop (and
// the destructor) ends the thread and closes every connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TlsServer;
class WakeSocket;

class ModbusTcpListener {
public:
    static constexpr int kMostClients = 16;
    static constexpr int kRequestWithinMs = 2000;
    static constexpr int kIdleForRoomMs = 1000;
    static constexpr size_t kMostQueuedBytes = 64 * 1024;

    // The reply to `request` (a whole ADU) of client `client` at `peer` ("127.0.0.1:40212"), or
    // nothing when Reply() will bring it. `role`: over TLS, the role its certificate names
    // ("operator", "engineer", "" for none); on plain TCP "".
    using Answer = std::function<std::vector<uint8_t>(uint64_t client, const std::string& peer, const std::string& role,
                                                      const std::vector<uint8_t>& request)>;

    // `name`: what the journal calls it ("Modbus TCP", "line access").
    ModbusTcpListener(std::string name, std::chrono::seconds clientIdle, Answer answer);
    ~ModbusTcpListener();
    ModbusTcpListener(const ModbusTcpListener&) = delete;
    ModbusTcpListener& operator=(const ModbusTcpListener&) = delete;

    // Modbus/TCP Security: every client a TLS connection with a certificate (TlsServer.h).
    // Before Start.
    void SetTls(std::unique_ptr<TlsServer> tls) { m_tls = std::move(tls); }
    bool Start(const std::string& hostPort, std::string& error);
    void Stop();
    // The reply to a request `answer` left for later; from any thread.
    void Reply(uint64_t client, std::vector<uint8_t> reply);

private:
    void Run();

    const std::string m_name;
    const std::chrono::seconds m_clientIdle;
    const Answer m_answer;
    std::uintptr_t m_listen; // the platform's socket
    std::unique_ptr<WakeSocket> m_wake;
    std::unique_ptr<TlsServer> m_tls;
    std::atomic<bool> m_quit{false};
    uint64_t m_lastClient = 0;
    std::mutex m_inboxLock;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_inbox;
    std::thread m_thread;
};
