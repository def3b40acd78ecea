#pragma once
// What the gateway is told: how often it polls the line and what it prints, where it publishes
// (an MQTT broker, --mqtt URL) and what it shares (the Modbus TCP server). velmor read fills it
// from its command line and configuration file.

#include <map>
#include <string>

struct GatewaySettings {
    int intervalMs = 500; // 0: rounds back to back
    long count = 1;       // rounds
    bool csv = false;
    int absentRetrySeconds = 60; // a module silent at start is asked again this often
    bool waitForPort = false;    // a port that cannot be opened or goes away is waited for
    std::string modbusServer; // HOST:PORT: the last readings shared over Modbus TCP
    std::string lineAccess;   // HOST:PORT: clients' Modbus TCP requests to the line itself
    bool modbusServerTls = false, lineAccessTls = false; // mbaps://: Modbus/TCP Security (files in LineOptions)
    bool lineAccessWrites = false; // ... writes among them (function 06)
    int clientIdleSeconds = 60; // a Modbus TCP client that asks nothing this long is closed
    std::string mqttUrl;
    std::string mqttCafile;
    std::string mqttCert; // mqtts: the client certificate, for a broker that asks for one
    std::string mqttKey;  // its private key ("": the credential mqtt-key)
    std::string topicPrefix; // "": velmor/<the port's name>
    std::string mqttUser;
    std::string mqttPasswordFile;
    long mqttQueue = 10000;
    int statsIntervalSeconds = 60; // each module's counts on <prefix>/<id>/stats this often
    int logRepeatSeconds = 300; // a failure that lasts: a count in the journal this often
    int offlineAfter = 3; // a module's availability: "offline" after this many failed reads in a row
    double deadband = 0;       // publish a sample only when an input moved by more (0: every one)
    double maxAgeSeconds = 60; // ... or this long after the last one published
    std::string haDiscovery;   // Home Assistant's discovery prefix ("": no discovery)
    bool haDiscoveryRemove = false; // publish the removal of the discovery, then end
    std::map<int, std::string> moduleTags; // ID -> the module's name on a dashboard (0: --id's)
    std::string sparkplugGroup, sparkplugNode; // --sparkplug GROUP/EDGE_NODE ("": none)
    std::string sparkplugHost; // the primary host whose STATE the births wait for ("": none)
    bool sparkplugOnly = false; // Sparkplug B without velmor's own topics beside it
};

// A module's --tag, "" for none.
inline std::string ModuleTag(const GatewaySettings& o, int id)
{
    const auto tag = o.moduleTags.find(o.moduleTags.count(0) ? 0 : id);
    return tag == o.moduleTags.end() ? std::string() : tag->second;
}
