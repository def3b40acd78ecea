#pragma once
// A Sparkplug B payload as plain values, and its bytes (protobuf, through protobuf-c and the
// schema in SparkplugPayload.proto). No MQTT here and no state: the edge node
// (SparkplugNode.h) says what goes in a message, this says how it is written and read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The data types of a metric that the gateway uses, by their numbers in Sparkplug B.
enum class SparkplugType : uint32_t {
    Int32 = 3,
    Int64 = 4,
    UInt8 = 5,
    UInt32 = 7,
    UInt64 = 8,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
};

struct SparkplugMetric {
    std::string name; // "": known by its alias only (in data after the birth)
    std::optional<uint64_t> alias;
    std::optional<uint64_t> timestamp; // ms since 1970 UTC
    std::optional<uint32_t> type;      // absent in data sent by alias
    bool historical = false;
    bool null = false; // no value (one never read)
    // The value, by the type: integers in `integer`, Float and Double in `real`.
    uint64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::string text;
    std::string engUnit; // the property "engUnit" when not empty

    static SparkplugMetric Of(std::string name, SparkplugType type)
    {
        SparkplugMetric m;
        m.name = std::move(name);
        m.type = static_cast<uint32_t>(type);
        return m;
    }
};

struct SparkplugPayload {
    std::optional<uint64_t> timestamp;
    std::optional<uint64_t> seq;
    std::vector<SparkplugMetric> metrics;
};

std::string EncodeSparkplug(const SparkplugPayload& payload);
// False with `error` for bytes that are no payload.
bool DecodeSparkplug(const std::string& bytes, SparkplugPayload& payload, std::string& error);
