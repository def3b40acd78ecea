#pragma once
// velmor read --modbus-server HOST:PORT: the line's last readings shared over Modbus TCP, so that
// a SCADA or Home Assistant reads them from here and the gateway stays the line's one master.
// A sample sink (SampleSink.h): the poller hands it what it read; nothing here asks the line.
// What a client gets is ModbusServerAnswers.h's; how clients are served, ModbusTcpListener.h's.
//
// Contract: Start returns false with `error` when HOST:PORT cannot be listened on; Finish ends
// the thread and closes every connection.

#include "ModbusServerAnswers.h"
#include "ModbusTcpListener.h"
#include "SampleSink.h"
#include "TlsServer.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

class ModbusServerSink final : public SampleSink {
public:
    static constexpr int kMostClients = ModbusTcpListener::kMostClients;

    // `ids`: the modules polled (each its unit identifier); `staleness`: when a reading stops
    // being current; `clientIdle`: how long a client may say nothing.
    ModbusServerSink(std::set<int> ids, Staleness staleness, std::chrono::seconds clientIdle);
    ~ModbusServerSink() override;

    // Modbus/TCP Security (mbaps://): every client with a certificate. Before Start.
    void SetTls(std::unique_ptr<TlsServer> tls) { m_listener.SetTls(std::move(tls)); }
    bool Start(const std::string& hostPort, std::string& error);

    void ModuleRead(const ModuleInfo& info, const LineSetting& line) override;
    void Availability(int id, bool online) override;
    void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) override;
    void Counts(int, const ModuleCounts&) override {}
    void Moved(int from, int to) override;
    int Fault() const override { return -1; }
    int Finish(bool stopped, int code) override;

private:
    // The reply to one whole request, from the modules as they stand now.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request);

    const Staleness m_staleness;
    std::mutex m_lock;
    std::set<int> m_ids;
    std::map<int, ServedModule> m_modules;
    ModbusTcpListener m_listener;
};
