#pragma once
// Where velmor publishes: the broker named by an mqtt:// or mqtts:// URL, and the topics under
// a prefix (velmor/<line> unless given).
//
//   <prefix>/status         "online" (retained) once connected, "offline" (retained; also the
//                           will, should velmor vanish), and the counts as JSON
//   <prefix>/<id>/info      the module's parameters, retained
//   <prefix>/<id>/inputs    one JSON object a sample

#include "GatewaySettings.h"

#include <string>

struct MqttTarget {
    bool tls = false; // mqtts://
    std::string host;
    int port = 1883;  // 8883 for mqtts://
};

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]"; HOST a name, an IPv4 address or [IPv6].
// False with `error` for anything else, and for credentials in the URL (they go in
// --mqtt-user and --mqtt-password-file, never on a command line).
bool ParseMqttUrl(const std::string& url, MqttTarget& target, std::string& error);
// A topic prefix: not empty, valid UTF-8, no wildcard (+, #), no empty level at either end, at
// most 1024 bytes.
bool CheckTopicPrefix(const std::string& prefix, std::string& error);
// "velmor/<line>", the line named after the port: "COM5", or a device path's last part, with
// the characters a topic level cannot hold replaced by '_'.
std::string DefaultTopicPrefix(const std::string& port);
std::string UrlOf(const MqttTarget& target);
// --topic-prefix, or velmor/<the line's port>.
std::string TopicPrefixOf(const GatewaySettings& settings, const std::string& port);
