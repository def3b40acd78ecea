#pragma once
// velmor read --modbus-server HOST:PORT: the line's last readings shared over Modbus TCP, so that
// a SCADA or Home Assistant reads them from here and the gateway stays the line's one master.
// A sample sink (SampleSink.h): the poller hands it what it read; nothing here asks the line.
//
// What a client gets, by unit identifier (a polled module's own ID) and function 03: the module's
// own register map as last read (0x0000..0x0003 the inputs, 0x00A0.. the parameters: ID, baud
// index, parity index and, on a KVT-6150-I20, the mode); a range outside those blocks is
// exception 02. A module offline, or never answered: exception 0x0B (gateway target device
// failed to respond); an ID not polled: 0x0A (gateway path unavailable); any other function
// (a write among them): exception 01. Nothing a client sends reaches the line.
//
// The server runs on a thread of its own: a sample is handed over under a lock and nothing else,
// so a slow or stuck client never delays polling. Each client's request must come whole within
// a short time and its reply must leave within one; at most kMostClients at once (more are
// refused at connect).
//
// Contract: Start returns false with `error` when HOST:PORT cannot be listened on; Finish ends
// the thread and closes every connection.

#include "SampleSink.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class ModbusServerSink final : public SampleSink {
public:
    static constexpr int kMostClients = 16;

    // `ids`: the modules polled (each its unit identifier).
    explicit ModbusServerSink(std::set<int> ids);
    ~ModbusServerSink() override;

    bool Start(const std::string& hostPort, std::string& error);

    void ModuleRead(const ModuleInfo& info, const LineSetting& line) override;
    void Availability(int id, bool online) override;
    void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) override;
    void Counts(int, const ModuleCounts&) override {}
    int Fault() const override { return -1; }
    int Finish(bool stopped, int code) override;

private:
    struct Shared {
        bool known = false;  // its parameters read
        bool online = false; // answering now (and answered once)
        bool inputsRead = false;
        ModuleInfo info;
        std::array<uint16_t, 4> inputs{};
    };
    void Run();
    void Stop();

    const std::set<int> m_ids;
    std::mutex m_lock;
    std::map<int, Shared> m_modules;
    struct _modbus* m_ctx = nullptr;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

