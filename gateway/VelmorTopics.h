#pragma once
// velmor's own topic layout, under a prefix (velmor/<line> unless given; MqttTarget.h):
//
//   <prefix>/status             "online" (retained) once connected, "offline" (retained; also the
//                               will, should velmor vanish), nothing else: a dashboard takes it as
//                               an availability topic
//   <prefix>/stats              the session's counts, after a reconnection and at the end
//   <prefix>/<id>/info          the module's parameters, retained
//   <prefix>/<id>/availability  "online", "offline", retained
//   <prefix>/<id>/inputs        one JSON object a sample (queued on the session)
//   <prefix>/<id>/stats         the module's counts; the newest is sent, an older one not sent
//                               yet is dropped for it
//
// After each connection: "online", every module's info and availability, any retained message
// of a topic of its own (a dashboard's discovery); at the end the counts, every module
// "offline", then the line "offline". A module's availability is "online" only while the
// line's is: a consumer that sees the line "offline" (velmor ended or died) takes every module
// of it as offline too.

#include "MqttLayout.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class VelmorTopics final : public MqttLayout {
public:
    explicit VelmorTopics(std::string prefix) : m_prefix(std::move(prefix)) {}

    const std::string& Prefix() const { return m_prefix; }
    // Where a module's samples go.
    std::string InputsTopic(int id) const { return Topic(std::to_string(id) + "/inputs"); }
    // A module's parameters (JSON), retained.
    void SetInfo(int id, const std::string& json);
    // Whether a module answers, retained.
    void SetAvailable(int id, bool online);
    // A retained message of a topic of its own ("" removes what the topic held): sent once a
    // connection, before the samples, and again when it changes.
    void SetRetained(const std::string& topic, const std::string& payload);
    // A module's counts (JSON).
    void SetStats(int id, const std::string& json);

    MqttMessage Will() override;
    void Connected(bool again) override;
    std::vector<MqttMessage> Due(const MqttCounts& counts) override;
    std::vector<MqttMessage> Goodbye(const MqttCounts& counts) override;

private:
    std::string Topic(const std::string& tail) const { return m_prefix + "/" + tail; }

    const std::string m_prefix;
    std::mutex m_mutex;
    std::map<int, std::string> m_infos;
    std::map<std::string, std::string> m_retained; // topic -> payload
    std::map<int, std::string> m_availability;     // "online", "offline"
    std::map<int, std::string> m_stats;            // each module's newest counts, until sent
    // What this connection has been sent.
    std::map<int, std::string> m_sentInfos, m_sentAvailability;
    std::map<std::string, std::string> m_sentRetained;
    bool m_statusDue = false;
    bool m_countsDue = false;
};
