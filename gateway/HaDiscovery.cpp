/*
 * Builds the retained MQTT messages that announce a module's four inputs to Home Assistant, or
 * remove them again. HaNodeId turns the topic prefix and module ID into the node, on which the
 * config topics, unique IDs, entity IDs and device identifier all rest. Announcement and removal
 * both go through HaNodeId and ConfigTopic, so a removal reaches the same topics only with the
 * same discovery prefix, topic prefix and ID.
 */
#include "HaDiscovery.h"

#include "InputUnits.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

std::string ConfigTopic(const std::string& discoveryPrefix, const std::string& node, int input)
{
    return discoveryPrefix + "/sensor/" + node + "/ai" + std::to_string(input) + "/config";
}

} // namespace

std::string HaNodeId(const std::string& topicPrefix, int id)
{
    // A prefix of letters, digits, '-' and '/' maps to a node of its own ('/' becomes '_').
    // Any other character (an '_' of its own among them) could make two prefixes one node
    // ("plant/l1", "plant_l1"): such a prefix's node carries a hash of the prefix as well.
    bool plain = true;
    std::string node;
    for (const char c : topicPrefix) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        // A '/' is replaced yet leaves the prefix plain: "velmor/a" needs no hash, "velmor_a" gets
        // one.
        plain = plain && (kept || c == '/');
        node += kept ? c : '_';
    }
    if (!plain) {
        // The unsigned product wraps at 32 bits, as FNV-1a requires. Another hash would give such
        // prefixes new nodes, and retained messages under the old ones would stay at the broker.
        uint32_t hash = 2166136261u; // FNV-1a
        for (const char c : topicPrefix) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char text[16];
        std::snprintf(text, sizeof text, "_%08x", hash);
        node += text;
    }
    return node + "_" + std::to_string(id);
}

std::string HaEntityId(const std::string& node, int input)
{
    std::string id;
    // A run of other characters becomes one '_', and none is put at the start: "Plant-L1_3" with
    // input 0 gives "sensor.plant_l1_3_ai0".
    for (const char c : node + "_ai" + std::to_string(input)) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool kept = (u < 0x80 && std::isalnum(u));
        if (kept) id += static_cast<char>(std::tolower(u));
        else if (!id.empty() && id.back() != '_') id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return "sensor." + id;
}

std::vector<RetainedMessage> HaDiscoveryMessages(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                 const ModuleInfo& module, const std::string& tag)
{
    const int id = module.id;
    const std::string node = HaNodeId(topicPrefix, id);
    // The value 0 is converted only to learn the unit, which follows from the module's model and
    // mode.
    const InputUnit unit = ToEngineering(module.model, module.mode, 0).unit;
    const std::string model = ModelName(module.model);
    // The same device block goes into all four messages; its shared identifier makes Home
    // Assistant group the sensors under one device.
    const nlohmann::json device = {
        {"identifiers", {node}},
        {"name", tag.empty() ? model + " ID " + std::to_string(id) : tag},
        {"model", model},
    };
    const std::string prefix = topicPrefix + "/" + std::to_string(id);
    std::vector<RetainedMessage> messages;
    for (int k = 0; k < 4; ++k) {
        const std::string input = std::to_string(k);
        // `values` in brackets: value_json.values would be the dictionary's own method.
        const nlohmann::json config = {
            {"name", "AI" + input},
            {"unique_id", node + "_ai" + input},
            // The entity's id as Home Assistant names it (its object_id is no longer read).
            {"default_entity_id", HaEntityId(node, k)},
            {"state_topic", prefix + "/inputs"},
            {"value_template", "{{ value_json['values'][" + input + "] if value_json['values'] else none }}"},
            {"unit_of_measurement", UnitName(unit)},
            {"device_class", unit == InputUnit::Volt ? "voltage" : "current"},
            {"state_class", "measurement"},
            {"suggested_display_precision", 3},
            {"availability", {{{"topic", topicPrefix + "/status"}}, {{"topic", prefix + "/availability"}}}},
            {"availability_mode", "all"},
            {"device", device},
        };
        // With the replace handler, a tag that is not valid UTF-8 gets replacement characters; by
        // default dump would throw.
        messages.push_back({ConfigTopic(discoveryPrefix, node, k), config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }
    return messages;
}

std::vector<RetainedMessage> HaDiscoveryRemoval(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                int id)
{
    std::vector<RetainedMessage> messages;
    for (int k = 0; k < 4; ++k) messages.push_back({ConfigTopic(discoveryPrefix, HaNodeId(topicPrefix, id), k), ""});
    return messages;
}
