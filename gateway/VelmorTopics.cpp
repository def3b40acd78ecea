/*
 * Holds the newest state of each module and topic, and works out which messages a connection still
 * lacks. The setters may run on other threads: they store under the mutex, then call Changed().
 * Due() compares what is stored with what this connection was given and returns the difference;
 * Connected() forgets what was given, so the next Due() returns the retained state in full.
 * Goodbye() builds the closing messages.
 */
#include "VelmorTopics.h"

namespace {

std::string CountsJson(const MqttCounts& c)
{
    return "{\"published\": " + std::to_string(c.published) + ", \"queued\": " + std::to_string(c.queued) +
           ", \"dropped\": " + std::to_string(c.dropped) + "}";
}

} // namespace

void VelmorTopics::SetInfo(int id, const std::string& json)
{
    {
        std::lock_guard lock(m_mutex);
        m_infos[id] = json;
    }
    // Called after the lock is released, here and in the other setters, because m_mutex is not
    // recursive and whatever Changed() sets off may need it.
    Changed();
}

void VelmorTopics::SetAvailable(int id, bool online)
{
    {
        std::lock_guard lock(m_mutex);
        m_availability[id] = online ? "online" : "offline";
    }
    Changed();
}

void VelmorTopics::SetRetained(const std::string& topic, const std::string& payload)
{
    {
        std::lock_guard lock(m_mutex);
        m_retained[topic] = payload;
    }
    Changed();
}

void VelmorTopics::SetStats(int id, const std::string& json)
{
    {
        std::lock_guard lock(m_mutex);
        // Overwrites counts that Due() has not taken yet, so a slow connection does not pile them
        // up.
        m_stats[id] = json;
    }
    Changed();
}

MqttMessage VelmorTopics::Will()
{
    return {Topic("status"), "offline", true};
}

void VelmorTopics::Connected(bool again)
{
    std::lock_guard lock(m_mutex);
    m_sentInfos.clear();
    m_sentAvailability.clear();
    m_sentRetained.clear();
    m_statusDue = true;
    // Left false on the first connection, which has no earlier session to report on.
    m_countsDue = again;
}

std::vector<MqttMessage> VelmorTopics::Due(const MqttCounts& counts)
{
    std::vector<MqttMessage> due;
    std::lock_guard lock(m_mutex);
    if (m_statusDue) due.push_back({Topic("status"), "online", true});
    m_statusDue = false;
    for (const auto& [topic, payload] : m_retained) {
        const auto sent = m_sentRetained.find(topic);
        // Looked up with find, not []: an empty payload is a real message here, and [] would
        // create an equal empty entry and skip it.
        if (sent != m_sentRetained.end() && sent->second == payload) continue;
        due.push_back({topic, payload, true});
        m_sentRetained[topic] = payload;
    }
    // Each module's info once a connection, before its samples.
    for (const auto& [id, json] : m_infos) {
        // [] creates an empty entry for a module not sent yet, which differs from any non-empty
        // JSON, so its info goes out.
        if (m_sentInfos[id] == json) continue;
        due.push_back({Topic(std::to_string(id) + "/info"), json, true});
        m_sentInfos[id] = json;
    }
    for (const auto& [id, state] : m_availability) {
        if (m_sentAvailability[id] == state) continue;
        due.push_back({Topic(std::to_string(id) + "/availability"), state, true});
        m_sentAvailability[id] = state;
    }
    for (const auto& [id, json] : m_stats) due.push_back({Topic(std::to_string(id) + "/stats"), json, false});
    // Counts are not retained and go out once; after a reconnection, those already handed over are
    // not repeated.
    m_stats.clear();
    if (m_countsDue) due.push_back({Topic("stats"), CountsJson(counts), false});
    m_countsDue = false;
    return due;
}

std::vector<MqttMessage> VelmorTopics::Goodbye(const MqttCounts& counts)
{
    std::vector<MqttMessage> last{{Topic("stats"), CountsJson(counts), false}};
    std::lock_guard lock(m_mutex);
    // Covers each module whose availability was ever set, whatever its state now; the line's own
    // "offline" follows as the last message.
    for (const auto& [id, state] : m_availability) last.push_back({Topic(std::to_string(id) + "/availability"), "offline", true});
    last.push_back({Topic("status"), "offline", true});
    return last;
}
