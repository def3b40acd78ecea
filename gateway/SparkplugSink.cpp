/*
 * Passes what the gateway learns about each module on to the Sparkplug node, under a device name
 * that DeviceOf picks once per module ID and then remembers. Samples are converted to engineering
 * units on the way, and failed reads go no further. At the end Finish closes the session, reports
 * the node's counts and settles the exit code.
 */
#include "SparkplugSink.h"

#include "ExitStatus.h"
#include "InputUnits.h"
#include "Journal.h"
#include "MqttSession.h"
#include "SparkplugIds.h"
#include "SparkplugNode.h"

SparkplugSink::SparkplugSink(const GatewaySettings& settings, MqttSession& session, SparkplugNode& node)
    : m_o(settings), m_session(session), m_node(node)
{
}

std::string SparkplugSink::DeviceOf(int id)
{
    if (const auto known = m_devices.find(id); known != m_devices.end()) return known->second;
    const std::string tag = ModuleTag(m_o, id);
    std::string device = tag.empty() ? "ID" + std::to_string(id) : SparkplugDeviceId(tag);
    // The module named first keeps the plain name: if module 3 is already Pump, module 7 with the
    // same name becomes Pump_ID7.
    for (const auto& [other, name] : m_devices)
        if (name == device) device += "_ID" + std::to_string(id);
    return m_devices[id] = device;
}

void SparkplugSink::ModuleRead(const ModuleInfo& info, const LineSetting& /*line*/)
{
    m_node.DeviceRead(info.id, DeviceOf(info.id), info);
}

void SparkplugSink::Availability(int id, bool online)
{
    m_node.DeviceOnline(id, online);
}

void SparkplugSink::Sample(const ModuleInfo& info, const InputSample& sample, long /*seq*/, const Result& r)
{
    // A failed read changes no metric: after --offline-after of them the module's death says it.
    if (!r.ok()) return;
    std::array<double, 4> values{};
    std::array<RangeMark, 4> marks{};
    for (size_t k = 0; k < values.size(); ++k) {
        const EngineeringValue v = ToEngineering(info.model, info.mode, sample.raw[k]);
        values[k] = v.value;
        marks[k] = v.mark;
    }
    m_node.DeviceSample(info.id, sample.time, values, marks);
}

void SparkplugSink::Moved(int from, int /*to*/)
{
    // Forgetting the name frees it; otherwise the next module to ask for it would get the _ID
    // suffix.
    m_node.DeviceGone(from);
    m_devices.erase(from);
}

int SparkplugSink::Fault() const
{
    return m_session.LoginRefused() ? EXIT_LOGIN_REFUSED : -1;
}

int SparkplugSink::Finish(bool stopped, int code)
{
    // The session finishes first, so that the counts read next include what was still published
    // during the flush.
    const MqttSession::Counts session = m_session.Finish(stopped ? kMqttFlushAfterStopMs : kMqttFlushMs);
    const SparkplugCounts c = m_node.Counts();
    const char* url = m_session.Url().c_str();
    if (m_session.LoginRefused()) {
        Tell(Priority::Error, "velmor: %s: Sparkplug: the broker refused the login; published %ld, not published %ld, "
                              "dropped %ld\n", url, c.published, c.held, c.dropped);
        // A negative code means no exit status is set yet; one that is already set is kept, here
        // and below.
        if (code < 0) code = EXIT_LOGIN_REFUSED;
    } else if (!session.everConnected) {
        Tell(Priority::Error, "velmor: %s: Sparkplug: the broker never answered; %ld data messages not published\n", url,
             c.held + c.dropped);
        if (code < 0) code = EXIT_NOT_PUBLISHED;
    } else {
        Tell(Priority::Info, "velmor: %s: Sparkplug: published %ld, not published %ld, dropped %ld (data messages; "
                             "%lld bytes published)\n", url, c.published, c.held, c.dropped, c.dataBytes);
        // A single lost message is enough: 120 published, 0 held and 2 dropped turns -1 into
        // EXIT_NOT_PUBLISHED, while 0 and 0 leaves it.
        if (code < 0 && (c.held > 0 || c.dropped > 0)) code = EXIT_NOT_PUBLISHED;
    }
    return code;
}
