#pragma once
// The line's samples to an MQTT broker: each module's info, availability, samples (every one, or
// with --deadband those that moved) and counts on its topics, Home Assistant's discovery when
// asked, and at the end the publisher's summary.

#include "CommandSupport.h"
#include "GatewaySettings.h"
#include "SampleSink.h"

#include <array>
#include <map>

class MqttSession;
class VelmorTopics;

class MqttSink : public SampleSink {
public:
    // On velmor's topics, over `session`.
    MqttSink(const GatewaySettings& settings, MqttSession& session, VelmorTopics& topics);

    void ModuleRead(const ModuleInfo& info, const LineSetting& line) override;
    void Availability(int id, bool online) override;
    void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) override;
    void Counts(int id, const ModuleCounts& counts) override;
    int Fault() const override;
    int Finish(bool stopped, int code) override;

private:
    // The last sample published of a module (--deadband): its values, when, whether it was read.
    struct Published {
        std::array<double, 4> values{};
        Clock::time_point at{};
        bool ok = false;
        bool any = false;
    };
    bool ShouldPublish(const ModuleInfo& info, const InputSample& sample, const Result& r);

    const GatewaySettings& m_o;
    MqttSession& m_session;
    VelmorTopics& m_topics;
    std::map<int, Published> m_published;
};
