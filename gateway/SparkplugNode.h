#pragma once
// The gateway as a Sparkplug B edge node (Sparkplug 3.0), a topic layout of the MQTT session:
//
//   spBv1.0/GROUP/NBIRTH/NODE           seq 0, bdSeq, Node Control/Rebirth, the node's properties
//   spBv1.0/GROUP/NDEATH/NODE           the will (QoS 1), and the goodbye of a clean end: bdSeq
//   spBv1.0/GROUP/DBIRTH/NODE/DEVICE    a module's metrics, by name and alias, current values
//   spBv1.0/GROUP/DDATA/NODE/DEVICE     the metrics that changed, by alias
//   spBv1.0/GROUP/DDEATH/NODE/DEVICE    the module went offline (a DBIRTH when it answers again)
//   spBv1.0/GROUP/NCMD/NODE             listened to: Node Control/Rebirth
//   spBv1.0/GROUP/DCMD/NODE/+           listened to: refused (writes go through line access)
//   spBv1.0/STATE/HOST                  listened to with a primary host: no birth until online
//
// Births, data and deaths go out QoS 0, unretained, with one seq over every message of the node
// (0 in the NBIRTH, after 255 comes 0). bdSeq is one more at each connection, kept across runs in
// a file. Each message is made when it is sent, so its seq is always the next one; until then
// the node holds its samples (within a bound, the oldest dropped first). Samples held while the
// broker or the primary host was away follow the births, in time order, marked historical.
//
// Its state changes on the poller's thread (the Device* calls) and is read on the session's.

#include "MqttLayout.h"
#include "SparkplugPayload.h"
#include "StateDirectory.h"

#include "LineExchange.h"
#include "SignalBands.h"

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SparkplugSettings {
    std::string group, node; // valid topic levels (CheckSparkplugId)
    std::string primaryHost; // "": none to wait for
    std::string bdSeqFile;   // "": bdSeq not kept across runs
    size_t bound = 10000;    // samples held at most
    double deadband = 0;     // an input is sent when it moved by more ...
    double maxAgeSeconds = 60; // ... or moved at all and was last sent this long ago
    // The node's properties in its birth, "Properties/<name>" (strings).
    std::vector<std::pair<std::string, std::string>> properties;
};

// The node's data messages (each the inputs and marks of one read that changed).
struct SparkplugCounts {
    long published = 0; // handed to the broker
    long held = 0;      // waiting for a connection or the primary host
    long dropped = 0;   // dropped past the bound, or of a module gone meanwhile
    long long dataBytes = 0; // the payloads' bytes of those published
};

class SparkplugNode final : public MqttLayout {
public:
    using SystemClock = std::chrono::system_clock;

    explicit SparkplugNode(SparkplugSettings settings);

    // A module's parameters read, known as `device` (a valid device ID): its birth (again) goes
    // with its next sample, so that it carries the module's values.
    void DeviceRead(int id, const std::string& device, const ModuleInfo& info);
    // A module goes offline (its death) or answers again (its birth, with the sample that follows).
    void DeviceOnline(int id, bool online);
    // One read: the inputs in engineering units and their marks; the changed ones are sent.
    void DeviceSample(int id, SystemClock::time_point at, const std::array<double, 4>& values,
                      const std::array<RangeMark, 4>& marks);
    // A module no longer answers at `id` (its ID was written): its death.
    void DeviceGone(int id);

    SparkplugCounts Counts() const;
    std::string Topic(const char* type) const;
    std::string DeviceTopic(const char* type, const std::string& device) const;

    MqttMessage Will() override;
    void Connected(bool again) override;
    std::vector<MqttMessage> Due(const MqttCounts& counts) override;
    std::vector<MqttMessage> Goodbye(const MqttCounts& counts) override;
    std::vector<std::string> Subscriptions() override;
    void Received(const std::string& topic, const std::string& payload) override;
    bool Holding() override;
    bool Restart() override;

private:
    struct Device {
        std::string name;
        ModuleInfo info;
        bool known = false; // its parameters read
        bool online = false;
        bool birthDue = false; // its birth waits for the next read, to carry its values
        bool read = false;  // values below were read
        uint64_t readAt = 0; // when, ms since 1970
        std::array<double, 4> values{};
        std::array<RangeMark, 4> marks{};
        // What was last sent of each input and mark, and when each input was.
        std::array<double, 4> sentValues{};
        std::array<RangeMark, 4> sentMarks{};
        std::array<SystemClock::time_point, 4> sentAt{};
        bool sentAny = false;
    };
    // What waits to be sent, in order; made into a message (and given its seq) when sent.
    struct Event {
        enum Kind { Data, Birth, Death } kind = Data;
        int id = 0;
        std::string device;
        uint64_t at = 0; // ms since 1970
        std::vector<SparkplugMetric> metrics;
        long generation = 0; // the births it follows (-1: none)
    };

    static uint64_t Millis(SystemClock::time_point t);
    std::vector<SparkplugMetric> BirthMetrics(int id, const Device& d) const;
    MqttMessage Message(const std::string& topic, SparkplugPayload payload, bool sequenced);
    MqttMessage DeathOfNode(bool timestamped) const;
    // A held sample's data message, sent now (counted). Lock held.
    MqttMessage Data(Event event);
    void Hold(Event event); // lock held
    static void Born(Device& d); // what a birth of it says is what was last sent
    // The changed metrics of a read, held as data; false when none changed. Lock held.
    bool Changes(int id, Device& d, SystemClock::time_point at);
    void Births(std::vector<MqttMessage>& out); // lock held
    long LiveGeneration() const { return m_born ? m_generation : -1; }

    const SparkplugSettings m_s;
    WrappingCounterFile m_bdSeqFile;
    mutable std::mutex m_mutex;
    std::map<int, Device> m_devices;
    std::deque<Event> m_events;
    int m_bdSeq = 0;
    bool m_willMade = false;
    int m_seq = 0; // the next message's
    bool m_connected = false;
    bool m_born = false;     // this connection's births were sent
    long m_generation = 0;   // counts the births
    bool m_rebirth = false;  // asked for by the host
    bool m_restart = false;  // the primary host went offline
    bool m_hostOnline = false;
    std::optional<uint64_t> m_hostTimestamp; // of the newest STATE taken
    std::optional<uint64_t> m_hostBdSeq;     // of the host's session that said online
    long m_dataHeld = 0;
    SparkplugCounts m_counts;
};
