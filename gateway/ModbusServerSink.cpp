/*
 * Keeps the last values known of each module and answers Modbus TCP clients from them. The
 * poller's calls write m_modules, and the listener's thread reads it through Answer; m_lock guards
 * it and m_ids, since the two sides may meet. Start begins the serving, and Finish or the
 * destructor ends it.
 */
#include "ModbusServerSink.h"

#include <utility>

using Clock = std::chrono::steady_clock;

ModbusServerSink::ModbusServerSink(std::set<int> ids, Staleness staleness, std::chrono::seconds clientIdle)
    : m_staleness(staleness), m_ids(std::move(ids)),
      m_listener("Modbus TCP", clientIdle,
                 [this](uint64_t, const std::string&, const std::string&, const std::vector<uint8_t>& request) {
                     return Answer(request);
                 })
{
}

ModbusServerSink::~ModbusServerSink()
{
    // The listener's thread calls Answer on this object, so it has to end before the members go.
    m_listener.Stop();
}

bool ModbusServerSink::Start(const std::string& hostPort, std::string& error)
{
    return m_listener.Start(hostPort, error);
}

int ModbusServerSink::Finish(bool, int code)
{
    m_listener.Stop();
    return code;
}

void ModbusServerSink::Moved(int from, int to)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ids.erase(from);
    m_ids.insert(to);
    m_modules.erase(from); // read again under its new ID before it is served there
}

void ModbusServerSink::ModuleRead(const ModuleInfo& info, const LineSetting&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ServedModule& m = m_modules[info.id];
    m.known = true;
    m.info = info;
}

void ModbusServerSink::Availability(int id, bool online)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_modules[id].online = online;
}

void ModbusServerSink::Sample(const ModuleInfo& info, const InputSample& sample, long, const Result& r)
{
    if (!r.ok()) return; // the last reading stands while it is current; availability says the rest
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m_lock);
    ServedModule& m = m_modules[info.id];
    // Needs the old sampledAt, so it comes before the update. With samples 5 s apart, an interval
    // of 1 s and a time-out of 1 s, a reading stays current for 2 * 5 + 1 = 11 s.
    if (m.inputsRead) m.sampleGap = now - m.sampledAt;
    m.inputs = sample.raw;
    m.inputsRead = true;
    m.online = true;
    m.sampledAt = now;
}

std::vector<uint8_t> ModbusServerSink::Answer(const std::vector<uint8_t>& request)
{
    const int unit = request[6];
    ServedModule m;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_ids.count(unit)) return AnswerModbusTcp(request, nullptr, false);
        const auto found = m_modules.find(unit);
        // Copied so that the reply is built without holding the lock. A polled ID with no entry
        // yet keeps the default, known false, and a read of it gets 0x0B.
        if (found != m_modules.end()) m = found->second;
    }
    return AnswerModbusTcp(request, &m, m.inputsRead && m_staleness.Fresh(m, Clock::now()));
}

