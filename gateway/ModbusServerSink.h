#pragma once
// velmor read --modbus-server HOST:PORT: the line's last readings shared over Modbus TCP, so that
// a SCADA or Home Assistant reads them from here and the gateway stays the line's one master.
// A sample sink (SampleSink.h): the poller hands it what it read; nothing here asks the line.
// What a client gets is ModbusServerAnswers.h's.
//
// Nobody can hold the server or fool it. It runs on a thread of its own; a sample is handed over
// under a lock and nothing else, so no client delays polling. Each request is framed by its MBAP
// header (MbapReader.h): a stream that is not Modbus TCP is closed, and a request must be whole
// within kRequestWithinMs of its first byte. Every client has its own buffers and nothing
// blocks on one: one that sends without reading its replies is closed once kMostQueuedBytes of
// them wait. At most kMostClients at once: the longest idle one (idle kIdleForRoomMs at least)
// makes room for a new one, else the new one gets exception 06 (server device busy) to its
// first request and is closed. A client idle for `clientIdle` is closed.
//
// Contract: Start returns false with `error` when HOST:PORT cannot be listened on; Finish ends
// the thread and closes every connection.

#include "ModbusServerAnswers.h"
#include "SampleSink.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class WakeSocket;

class ModbusServerSink final : public SampleSink {
public:
    static constexpr int kMostClients = 16;
    static constexpr int kRequestWithinMs = 2000;
    static constexpr int kIdleForRoomMs = 1000;
    static constexpr size_t kMostQueuedBytes = 64 * 1024;

    // `ids`: the modules polled (each its unit identifier); `staleness`: when a reading stops
    // being current; `clientIdle`: how long a client may say nothing.
    ModbusServerSink(std::set<int> ids, Staleness staleness, std::chrono::seconds clientIdle);
    ~ModbusServerSink() override;

    bool Start(const std::string& hostPort, std::string& error);

    void ModuleRead(const ModuleInfo& info, const LineSetting& line) override;
    void Availability(int id, bool online) override;
    void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) override;
    void Counts(int, const ModuleCounts&) override {}
    int Fault() const override { return -1; }
    int Finish(bool stopped, int code) override;

private:
    void Run();
    void Stop();
    // The reply to one whole request, from the modules as they stand now.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request);

    const std::set<int> m_ids;
    const Staleness m_staleness;
    const std::chrono::seconds m_clientIdle;
    std::mutex m_lock;
    std::map<int, ServedModule> m_modules;
    std::uintptr_t m_listen; // the platform's socket
    std::unique_ptr<WakeSocket> m_stop;
    std::thread m_thread;
};
