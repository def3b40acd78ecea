#pragma once
// The line's modules as the devices of a Sparkplug B edge node (SparkplugNode.h): each module's
// parameters, availability and samples handed to the node, which the MQTT session carries.

#include "GatewaySettings.h"
#include "SampleSink.h"

#include <map>
#include <string>

class MqttSession;
class SparkplugNode;

class SparkplugSink : public SampleSink {
public:
    SparkplugSink(const GatewaySettings& settings, MqttSession& session, SparkplugNode& node);

    void ModuleRead(const ModuleInfo& info, const LineSetting& line) override;
    void Availability(int id, bool online) override;
    void Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r) override;
    void Counts(int, const ModuleCounts&) override {}
    void Moved(int from, int to) override;
    int Fault() const override;
    int Finish(bool stopped, int code) override;

private:
    // A module's device ID: its --tag, else ID<n>; another module's already: with _ID<n>.
    std::string DeviceOf(int id);

    const GatewaySettings& m_o;
    MqttSession& m_session;
    SparkplugNode& m_node;
    std::map<int, std::string> m_devices;
};
