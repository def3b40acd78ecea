/*
 * Turns the modules' reads, availability and samples into Sparkplug B births, data and deaths. The
 * Device calls update m_devices and queue events; Due takes them out as messages once the
 * connection is up and the primary host, if one is set, is online. Will comes before each
 * connection, because it draws the session number that the births and the death repeat; after
 * Connected, the first Due that may send gives a full set of births. m_mutex guards the state both
 * sides share, and Changed() is called after it is released.
 */
#include "SparkplugNode.h"

#include "SparkplugIds.h"

#include "InputUnits.h"
#include "Journal.h"
#include "ModuleCatalogue.h"
#include "SignalBands.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

constexpr const char* kNamespace = "spBv1.0";
constexpr const char* kRebirth = "Node Control/Rebirth";

// Aliases: the node's own metrics below 16, a module's 16 from ID x 16 (IDs 1..247).
// Node Control/Rebirth has none: a host asks for it by name.
constexpr uint64_t kBdSeqAlias = 0;
// Leaves room for 15 properties before alias 16, which is module 1's first input.
constexpr uint64_t kFirstPropertyAlias = 1;
enum DeviceMetric { kInput0 = 0, kMark0 = 4, kId = 8, kBaud = 9, kParity = 10, kMode = 11, kModel = 12 };
// Module 3's mark for AI2 is 3 x 16 + 4 + 2 = 54. A birth ties the alias to a name and later data
// carries the alias alone, so both have to get it here.
uint64_t AliasOf(int id, int metric)
{
    return static_cast<uint64_t>(id) * 16 + static_cast<uint64_t>(metric);
}

const char* ParityName(char parity)
{
    return parity == 'E' ? "even" : parity == 'O' ? "odd" : "none";
}

std::string InputName(int k)
{
    return "AI" + std::to_string(k);
}

SparkplugMetric Input(int id, int k, const std::string& unit)
{
    SparkplugMetric m = SparkplugMetric::Of(InputName(k), SparkplugType::Float);
    m.alias = AliasOf(id, kInput0 + k);
    m.engUnit = unit;
    return m;
}

SparkplugMetric Mark(int id, int k)
{
    SparkplugMetric m = SparkplugMetric::Of(InputName(k) + " Mark", SparkplugType::String);
    m.alias = AliasOf(id, kMark0 + k);
    return m;
}

// A float as it goes on the wire: an input compares with what was sent at that precision.
double AsSent(double value)
{
    // 0.1 comes back as about 0.1000000015. Without this an unchanged input would differ from its
    // sent value and go out again each time --max-age had passed.
    return static_cast<double>(static_cast<float>(value));
}

// The session's number as the node's birth and death carry it.
SparkplugMetric BdSeq(int bdSeq)
{
    SparkplugMetric m = SparkplugMetric::Of("bdSeq", SparkplugType::Int64);
    m.integer = static_cast<uint64_t>(bdSeq);
    return m;
}

} // namespace

// m_bdSeqFile is made from m_s because `settings` has been moved from by then, so m_s has to be
// declared first.
SparkplugNode::SparkplugNode(SparkplugSettings settings) : m_s(std::move(settings)), m_bdSeqFile(m_s.bdSeqFile) {}

uint64_t SparkplugNode::Millis(SystemClock::time_point t)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::string SparkplugNode::Topic(const char* type) const
{
    return std::string(kNamespace) + "/" + m_s.group + "/" + type + "/" + m_s.node;
}

std::string SparkplugNode::DeviceTopic(const char* type, const std::string& device) const
{
    return Topic(type) + "/" + device;
}

// The full set of a module's metrics, with names, aliases and units, from what `d` holds now. The
// caller holds m_mutex.
std::vector<SparkplugMetric> SparkplugNode::BirthMetrics(int id, const Device& d) const
{
    std::vector<SparkplugMetric> metrics;
    const std::string unit = UnitName(SpecOf(d.info.model).unit);
    for (int k = 0; k < 4; ++k) {
        SparkplugMetric m = Input(id, k, unit);
        // A birth has to list each metric that data may carry later, so one without a reading is
        // sent as null, not left out.
        m.null = !d.read;
        m.real = d.values[k];
        metrics.push_back(std::move(m));
    }
    for (int k = 0; k < 4; ++k) {
        SparkplugMetric m = Mark(id, k);
        m.null = !d.read;
        m.text = RangeMarkName(d.marks[k]);
        metrics.push_back(std::move(m));
    }
    SparkplugMetric m = SparkplugMetric::Of("Module/ID", SparkplugType::UInt8);
    m.alias = AliasOf(id, kId);
    m.integer = d.info.id;
    metrics.push_back(m);
    // Int32, not UInt32: codecs differ on which field an unsigned 32-bit value takes.
    m = SparkplugMetric::Of("Module/Baud Rate", SparkplugType::Int32);
    m.alias = AliasOf(id, kBaud);
    m.integer = d.info.line.baud;
    metrics.push_back(m);
    // Of() makes a fresh metric, so no text, number or null flag of the one before stays in `m`.
    m = SparkplugMetric::Of("Module/Parity", SparkplugType::String);
    m.alias = AliasOf(id, kParity);
    m.text = ParityName(d.info.line.parity);
    metrics.push_back(m);
    m = SparkplugMetric::Of("Module/Mode", SparkplugType::String);
    m.alias = AliasOf(id, kMode);
    m.text = ModeLabel(d.info.model, d.info.mode, ModeSpelling::Velmor);
    m.null = m.text.empty(); // a model without a mode
    metrics.push_back(m);
    m = SparkplugMetric::Of("Module/Model", SparkplugType::String);
    m.alias = AliasOf(id, kModel);
    m.text = ModelName(d.info.model);
    metrics.push_back(m);
    // Every metric with its time: the inputs' that of their read, the rest now.
    const uint64_t now = Millis(SystemClock::now());
    // The choice is made for the birth as a whole: once the module has been read, its parameters
    // carry the read's time too.
    for (SparkplugMetric& metric : metrics) metric.timestamp = d.read ? d.readAt : now;
    return metrics;
}

// Takes the next sequence number, 0 to 255 and then 0 again. Messages therefore have to be sent in
// the order they are made here, or a host sees a gap.
MqttMessage SparkplugNode::Message(const std::string& topic, SparkplugPayload payload, bool sequenced)
{
    if (sequenced) {
        payload.seq = static_cast<uint64_t>(m_seq);
        m_seq = (m_seq + 1) % 256;
    }
    if (!payload.timestamp) payload.timestamp = Millis(SystemClock::now());
    MqttMessage message{topic, EncodeSparkplug(payload), false, 0};
    return message;
}

// Makes a sample's DDATA and counts it. The count is taken as the message is made, not when the
// broker has it.
MqttMessage SparkplugNode::Data(Event event)
{
    SparkplugPayload payload;
    payload.metrics = std::move(event.metrics);
    MqttMessage message = Message(DeviceTopic("DDATA", event.device), std::move(payload), true);
    m_counts.dataBytes += static_cast<long long>(message.payload.size());
    ++m_counts.published;
    return message;
}

// Does not go through Message(), so it uses up no sequence number; a host matches it to its birth
// by bdSeq.
MqttMessage SparkplugNode::DeathOfNode(bool timestamped) const
{
    SparkplugPayload payload;
    // A will's time would be when it was made, not when it fires: it carries none.
    if (timestamped) payload.timestamp = Millis(SystemClock::now());
    payload.metrics.push_back(BdSeq(m_bdSeq));
    return {Topic("NDEATH"), EncodeSparkplug(payload), false, 1};
}

// Makes the values just put in a birth the ones that Changes compares with, rounded as they were
// sent. If the module had no reading yet, sentAny stays false and the next sample sends all its
// inputs and marks.
void SparkplugNode::Born(Device& d)
{
    d.sentValues = d.values;
    for (double& v : d.sentValues) v = AsSent(v);
    d.sentMarks = d.marks;
    d.sentAt.fill(SystemClock::now());
    d.sentAny = d.read;
}

// Notes the parameters and asks for a birth, but does not make it: that waits for the next
// DeviceSample, so that the birth has values to carry.
void SparkplugNode::DeviceRead(int id, const std::string& device, const ModuleInfo& info)
{
    std::lock_guard lock(m_mutex);
    Device& d = m_devices[id];
    // To a host a new name is another device, so the old one's death is queued before its name is
    // overwritten.
    if (d.known && d.name != device && d.online)
        Hold({Event::Death, id, d.name, Millis(SystemClock::now()), {}, LiveGeneration()});
    d.name = device;
    d.info = info;
    d.known = true;
    d.online = true;
    d.birthDue = true;
}

void SparkplugNode::DeviceOnline(int id, bool online)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(id);
        // An unknown module or a repeated state changes nothing, so a death is not queued twice.
        if (it == m_devices.end() || !it->second.known || it->second.online == online) return;
        Device& d = it->second;
        d.online = online;
        if (online) {
            // Nothing is queued yet, so there is nothing to signal: the next sample makes the
            // birth.
            d.birthDue = true;
            return;
        }
        if (d.birthDue) return; // never born since: nothing to end
        Hold({Event::Death, id, d.name, Millis(SystemClock::now()), {}, LiveGeneration()});
    }
    Changed();
}

void SparkplugNode::DeviceGone(int id)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(id);
        if (it == m_devices.end()) return;
        if (it->second.known && it->second.online)
            Hold({Event::Death, id, it->second.name, Millis(SystemClock::now()), {}, LiveGeneration()});
        // Samples already queued stay in m_events ahead of the death. Should a new set of births
        // come first, Births finds no device for them and drops them.
        m_devices.erase(it);
    }
    Changed();
}

// Keeps the reading as the module's current one, then queues a birth if one is due, or else what
// changed. A sample that comes before DeviceRead is ignored, as the model that gives its unit is
// not known yet.
void SparkplugNode::DeviceSample(int id, SystemClock::time_point at, const std::array<double, 4>& values,
                                 const std::array<RangeMark, 4>& marks)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_devices.find(id);
        if (it == m_devices.end() || !it->second.known) return;
        Device& d = it->second;
        d.read = true;
        d.readAt = Millis(at);
        d.values = values;
        d.marks = marks;
        if (d.birthDue) {
            // The birth carries this sample's values, so no data event is queued beside it.
            d.birthDue = false;
            Hold({Event::Birth, id, d.name, Millis(at), BirthMetrics(id, d), LiveGeneration()});
            Born(d);
        } else if (!Changes(id, d, at)) {
            return;
        }
    }
    Changed();
}

bool SparkplugNode::Changes(int id, Device& d, SystemClock::time_point at)
{
    // Only what changed: an input by more than the deadband, or at all once it was last sent
    // --max-age ago; a mark when it changed.
    const auto maxAge = std::chrono::milliseconds(static_cast<int64_t>(m_s.maxAgeSeconds * 1000));
    std::vector<SparkplugMetric> changed;
    const uint64_t ms = Millis(at);
    for (int k = 0; k < 4; ++k) {
        const double now = AsSent(d.values[k]), sent = d.sentValues[k];
        // The comparison is with the last value sent, not the last one read, so a slow drift adds
        // up. With a deadband of 0.5 and 10.0 sent, 10.3 is held back and 10.6 goes out and
        // becomes the new reference. A change of exactly the deadband does not count.
        const bool moved =
            !d.sentAny || std::fabs(now - sent) > m_s.deadband || (now != sent && at - d.sentAt[k] >= maxAge);
        if (!moved) continue;
        // No name or unit: the birth has announced them under this alias.
        SparkplugMetric m;
        m.alias = AliasOf(id, kInput0 + k);
        m.type = static_cast<uint32_t>(SparkplugType::Float);
        m.timestamp = ms;
        m.real = now;
        changed.push_back(m);
        d.sentValues[k] = now;
        d.sentAt[k] = at;
    }
    for (int k = 0; k < 4; ++k) {
        if (d.sentAny && d.marks[k] == d.sentMarks[k]) continue;
        SparkplugMetric m;
        m.alias = AliasOf(id, kMark0 + k);
        m.type = static_cast<uint32_t>(SparkplugType::String);
        m.timestamp = ms;
        m.text = RangeMarkName(d.marks[k]);
        changed.push_back(m);
        d.sentMarks[k] = d.marks[k];
    }
    d.sentAny = true;
    if (changed.empty()) return false;
    // All that changed in one sample makes one event, and so one DDATA message.
    Hold({Event::Data, id, d.name, ms, std::move(changed), LiveGeneration()});
    return true;
}

// Queues an event at the end; the caller holds m_mutex. m_dataHeld counts the data events in
// m_events, so code that takes one out has to lower it.
void SparkplugNode::Hold(Event event)
{
    if (event.kind == Event::Data) {
        // The new sample is counted before it is added. With a bound of 2 and two held, the count
        // reaches 3, the oldest goes, and the new one makes it two again.
        ++m_dataHeld;
        // Past the bound the oldest sample goes (births and deaths are not samples).
        while (m_dataHeld > static_cast<long>(m_s.bound)) {
            for (auto it = m_events.begin(); it != m_events.end(); ++it)
                if (it->kind == Event::Data) {
                    m_events.erase(it);
                    break;
                }
            --m_dataHeld;
            ++m_counts.dropped;
        }
    }
    m_events.push_back(std::move(event));
}

SparkplugCounts SparkplugNode::Counts() const
{
    std::lock_guard lock(m_mutex);
    SparkplugCounts c = m_counts;
    c.held = m_dataHeld;
    return c;
}

// Makes the death the broker is to publish if the connection is lost. It has to be called before
// each connection, since it sets the bdSeq that this session's births and goodbye repeat. Without
// a file the numbers run 0, 1, up to 255, then 0 again.
MqttMessage SparkplugNode::Will()
{
    std::lock_guard lock(m_mutex);
    // One more at each connection, and kept: a host that saw the last run's birth tells this
    // run's death from it.
    m_bdSeq = !m_s.bdSeqFile.empty() ? m_bdSeqFile.Next() : m_willMade ? (m_bdSeq + 1) % 256 : 0;
    m_willMade = true;
    return DeathOfNode(false);
}

void SparkplugNode::Connected(bool /*again*/)
{
    std::lock_guard lock(m_mutex);
    m_connected = true;
    // Makes the next Due start with births, whatever was sent on an earlier connection.
    m_born = false;
    m_restart = false;
    // With no primary host there is none to wait for; with one, nothing is sent until its STATE
    // message says online.
    m_hostOnline = m_s.primaryHost.empty();
}

std::vector<std::string> SparkplugNode::Subscriptions()
{
    // Device commands are subscribed to although none is carried out, so that Received can say
    // they are refused.
    std::vector<std::string> topics{Topic("NCMD"), Topic("DCMD") + "/+"};
    if (!m_s.primaryHost.empty()) topics.push_back(std::string(kNamespace) + "/STATE/" + m_s.primaryHost);
    return topics;
}

// Starts a session's messages afresh; the caller holds m_mutex. The order matters: the node's
// birth takes sequence number 0, and a device has to be born before its history or its death can
// refer to it.
void SparkplugNode::Births(std::vector<MqttMessage>& out)
{
    // Events queued earlier now carry an older generation, by which Due can tell them apart.
    ++m_generation;
    m_born = true;
    m_rebirth = false;
    m_seq = 0;
    SparkplugPayload nbirth;
    SparkplugMetric bdSeq = BdSeq(m_bdSeq);
    bdSeq.alias = kBdSeqAlias;
    nbirth.metrics.push_back(bdSeq);
    nbirth.metrics.push_back(SparkplugMetric::Of(kRebirth, SparkplugType::Boolean));
    uint64_t alias = kFirstPropertyAlias;
    for (const auto& [name, value] : m_s.properties) {
        SparkplugMetric p = SparkplugMetric::Of("Properties/" + name, SparkplugType::String);
        p.alias = alias++;
        p.text = value;
        nbirth.metrics.push_back(p);
    }
    const uint64_t now = Millis(SystemClock::now());
    for (SparkplugMetric& m : nbirth.metrics) m.timestamp = now;
    out.push_back(Message(Topic("NBIRTH"), nbirth, true));
    // Every module known, with its current values; what was held follows, as history; then the
    // death of each module that is offline now.
    for (auto& [id, d] : m_devices) {
        if (!d.known || d.birthDue) continue; // the next read brings its birth
        SparkplugPayload dbirth;
        // A module that is offline is born too, with its last values, so that its held samples
        // have a device to belong to; its death follows at the end.
        dbirth.metrics = BirthMetrics(id, d);
        out.push_back(Message(DeviceTopic("DBIRTH", d.name), dbirth, true));
        Born(d);
    }
    std::deque<Event> held;
    // Empties m_events at once, so nothing from before these births is left for Due to send a
    // second time.
    held.swap(m_events);
    for (Event& e : held) {
        if (e.kind != Event::Data) continue; // the births say what they said
        --m_dataHeld;
        const auto d = m_devices.find(e.id);
        // A renamed module counts as gone as well: the old name has no birth in this session.
        if (d == m_devices.end() || !d->second.known || d->second.name != e.device) {
            ++m_counts.dropped; // a module gone since: there is no device to give it to
            continue;
        }
        // Marked as history, so that a host does not take an old reading for the current value the
        // birth has just given.
        for (SparkplugMetric& m : e.metrics) m.historical = true;
        out.push_back(Data(std::move(e)));
    }
    for (const auto& [id, d] : m_devices)
        if (d.known && !d.birthDue && !d.online) out.push_back(Message(DeviceTopic("DDEATH", d.name), {}, true));
}

std::vector<MqttMessage> SparkplugNode::Due(const MqttCounts& /*counts*/)
{
    std::vector<MqttMessage> out;
    std::lock_guard lock(m_mutex);
    // Nothing is taken out while waiting: events stay queued, samples within their bound, until
    // the births.
    if (!m_connected || !m_hostOnline) return out;
    if (!m_born || m_rebirth) {
        // Births deals with the whole queue itself, so nothing is left to add.
        Births(out);
        return out;
    }
    while (!m_events.empty()) {
        // Oldest first, which keeps a device's birth ahead of its data and its data ahead of its
        // death.
        Event e = std::move(m_events.front());
        m_events.pop_front();
        if (e.kind == Event::Data) --m_dataHeld;
        if (e.generation != m_generation) {
            // Made before these births (the connection went meanwhile): a sample is history now,
            // a birth or death is said by the births.
            if (e.kind != Event::Data) continue;
            for (SparkplugMetric& m : e.metrics) m.historical = true;
        }
        SparkplugPayload payload; // its time is when it is sent; each metric's when it was read
        switch (e.kind) {
        case Event::Data: out.push_back(Data(std::move(e))); break;
        case Event::Birth:
            payload.metrics = std::move(e.metrics);
            out.push_back(Message(DeviceTopic("DBIRTH", e.device), std::move(payload), true));
            break;
        case Event::Death: out.push_back(Message(DeviceTopic("DDEATH", e.device), std::move(payload), true)); break;
        }
    }
    return out;
}

// After an orderly disconnect the broker throws the will away, so the death has to be published as
// a message of its own. Due gives nothing more until Connected is called again.
std::vector<MqttMessage> SparkplugNode::Goodbye(const MqttCounts& /*counts*/)
{
    std::lock_guard lock(m_mutex);
    m_connected = false;
    m_born = false;
    return {DeathOfNode(true)};
}

bool SparkplugNode::Holding()
{
    std::lock_guard lock(m_mutex);
    // Samples alone count here; a queued birth or death does not.
    return m_dataHeld > 0;
}

// Hands over the request to end the session once and clears it. Due is shut off at the same time,
// so no further message is made for a session that is about to end.
bool SparkplugNode::Restart()
{
    std::lock_guard lock(m_mutex);
    const bool restart = m_restart;
    m_restart = false;
    if (restart) m_connected = false;
    return restart;
}

void SparkplugNode::Received(const std::string& topic, const std::string& payload)
{
    bool changed = false;
    const std::string state = std::string(kNamespace) + "/STATE/" + m_s.primaryHost;
    if (!m_s.primaryHost.empty() && topic == state) {
        // {"online": true|false, "timestamp": ms}; a message older than the last one taken is
        // an old one delivered late.
        const nlohmann::json j = nlohmann::json::parse(payload, nullptr, false);
        // The parse was told not to throw: text that is not JSON gives a discarded value, which is
        // no object and ends here too.
        if (!j.is_object() || !j.contains("online") || !j["online"].is_boolean()) {
            Tell(Priority::Warning, "velmor: %s: not a host's state (%zu bytes); ignored\n", topic.c_str(), payload.size());
            return;
        }
        const bool online = j["online"].get<bool>();
        std::optional<uint64_t> timestamp, hostBdSeq;
        // A negative or fractional number is treated as if it were absent, and a message without a
        // time skips the age test.
        if (j.contains("timestamp") && j["timestamp"].is_number_unsigned()) timestamp = j["timestamp"].get<uint64_t>();
        if (j.contains("bdSeq") && j["bdSeq"].is_number_unsigned()) hostBdSeq = j["bdSeq"].get<uint64_t>();
        {
            std::lock_guard lock(m_mutex);
            // Equal times pass. After a reconnect the broker delivers the host's retained state
            // again with the time already noted, and it is needed because Connected has reset
            // m_hostOnline.
            if (timestamp && m_hostTimestamp && *timestamp < *m_hostTimestamp) return;
            // A host that numbers its sessions (as drafts of 3.0 had it): an offline of another
            // session than the one that said online is not this one's end.
            if (!online && hostBdSeq && m_hostBdSeq && *hostBdSeq != *m_hostBdSeq) return;
            if (timestamp) m_hostTimestamp = timestamp;
            // Taken from online messages alone. After an online with 5, a late offline with 4 is
            // passed over and an offline with 5 is believed.
            if (online) m_hostBdSeq = hostBdSeq;
            if (online && !m_hostOnline) {
                m_hostOnline = true;
                changed = true;
                Tell(Priority::Info, "velmor: Sparkplug: the primary host %s is online\n", m_s.primaryHost.c_str());
            } else if (!online && m_hostOnline) {
                m_hostOnline = false;
                Tell(Priority::Warning, "velmor: Sparkplug: the primary host %s is offline; %s\n", m_s.primaryHost.c_str(),
                     m_born ? "ending this session, samples held until it is back" : "samples held until it is online");
                // Before the births there is no session a host knows of, so there is nothing to
                // end and samples just wait. After them the session has to end and a new one begin
                // when the host is back.
                if (m_born) {
                    m_restart = true;
                    changed = true;
                }
            }
        }
        if (changed) Changed();
        return;
    }
    if (topic == Topic("NCMD")) {
        SparkplugPayload command;
        std::string why;
        if (!DecodeSparkplug(payload, command, why)) {
            Tell(Priority::Warning, "velmor: %s: %s; ignored\n", topic.c_str(), why.c_str());
            return;
        }
        for (const SparkplugMetric& m : command.metrics) {
            const bool isRebirth = m.name == kRebirth;
            // A rebirth sent as false is passed over without a word; it is neither a request nor
            // an unknown metric.
            if (isRebirth && m.boolean) {
                {
                    std::lock_guard lock(m_mutex);
                    // Sets a flag only; the next Due makes the births. Several requests before
                    // then give one set.
                    m_rebirth = true;
                }
                Tell(Priority::Info, "velmor: Sparkplug: a rebirth was asked for\n");
                changed = true;
            } else if (!isRebirth) {
                Tell(Priority::Warning, "velmor: %s: \"%s\" refused: the node takes Node Control/Rebirth only\n",
                     topic.c_str(), m.name.empty() ? ("alias " + std::to_string(m.alias.value_or(0))).c_str() : m.name.c_str());
            }
        }
        if (changed) Changed();
        return;
    }
    if (topic.rfind(Topic("DCMD") + "/", 0) == 0)
        Tell(Priority::Warning, "velmor: %s: refused: a module's settings are written through line access "
                                "(--line-access), not by a device command\n", topic.c_str());
}
