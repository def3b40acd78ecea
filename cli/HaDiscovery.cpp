/*
 * Builds the retained MQTT messages by which Home Assistant finds a module's four analog inputs as
 * sensors, and those that take them away again. Both lists get their topics through HaNodeId and
 * ConfigTopic, so a removal meets the announced topics as long as the prefixes and the ID are the
 * same. Nothing is sent here: the caller gets the list to publish.
 */
#include "HaDiscovery.h"

#include "InputUnits.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace {

std::string ConfigTopic(const std::string& discoveryPrefix, const std::string& node, int input)
{
    return discoveryPrefix + "/sensor/" + node + "/ai" + std::to_string(input) + "/config";
}

} // namespace

std::string HaNodeId(const std::string& topicPrefix, int id)
{
    std::string node = topicPrefix + "_" + std::to_string(id);
    // The node is one level of the config topic, so a slash in the prefix must not split it:
    // `plant/a` with ID 5 gives `plant_a_5`. The cast keeps isalnum defined where a char is
    // negative.
    for (char& c : node)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return node;
}

std::vector<RetainedMessage> HaDiscoveryMessages(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                 const ModuleInfo& module, const std::string& tag)
{
    const int id = module.id;
    const std::string node = HaNodeId(topicPrefix, id);
    // Only the unit is wanted; the value converted from raw 0 is dropped.
    const InputUnit unit = ToEngineering(module.ModelIndex(), module.mode, 0).unit;
    const std::string model = ModelName(module.model);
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
            {"object_id", node + "_ai" + input},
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
        // With `replace`, a tag that is not valid UTF-8 gets replacement characters; the default
        // handler would throw.
        messages.push_back({ConfigTopic(discoveryPrefix, node, k), config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }
    return messages;
}

std::vector<RetainedMessage> HaDiscoveryRemoval(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                int id)
{
    std::vector<RetainedMessage> messages;
    // An empty retained payload clears the topic on the broker, and Home Assistant drops the
    // entity.
    for (int k = 0; k < 4; ++k) messages.push_back({ConfigTopic(discoveryPrefix, HaNodeId(topicPrefix, id), k), ""});
    return messages;
}
