#pragma once
// The line's samples to an MQTT broker: each module's info, availability, samples (every one, or
// with --deadband those that moved) and counts on its topics, Home Assistant's discovery when
// asked, and at the end the publisher's summary.

#include "CommandSupport.h"
#include "GatewaySettings.h"
#include "SampleSink.h"

#include <array>
#include <map>

class MqttPublisher;

class MqttSink : public SampleSink {
public:
    // `topicPrefix`: the line's topics (TopicPrefixOf).
    MqttSink(const GatewaySettings& settings, std::string topicPrefix, MqttPublisher& publisher);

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
    const std::string m_prefix;
    MqttPublisher& m_publisher;
    std::map<int, Published> m_published;
};
