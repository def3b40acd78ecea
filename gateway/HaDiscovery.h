#pragma once
// Home Assistant's MQTT discovery for the modules velmor polls: a device per module and a
// sensor per input, announced by retained messages under the discovery prefix
// (<discovery>/sensor/<node>/ai<k>/config, <node> the module's line and ID), so that a
// dashboard finds the inputs by itself. An empty retained message on the same topic removes
// a sensor.
//
// A sensor reads its value from the module's samples (<prefix>/<id>/inputs) and is available
// only while both the line (<prefix>/status) and the module (<prefix>/<id>/availability) are
// "online"; a failed read, whose values are null, leaves it unknown, never 0.

#include "ModuleQuery.h"

#include <string>
#include <vector>

struct RetainedMessage {
    std::string topic;
    std::string payload; // "": removes what the topic held
};

// The node of a module: the topic prefix and ID with every character a discovery topic level
// cannot hold as '_' ("velmor/ttyUSB0", 3 -> "velmor_ttyUSB0_3"), and, for a prefix with any
// character but letters, digits, '-' and '/', a hash of it ("plant_l1", 3 ->
// "plant_l1_<8 hex digits>_3"), so that no two prefixes share a node; also the device's
// identifier.
std::string HaNodeId(const std::string& topicPrefix, int id);

// The entity ID Home Assistant gives a module's input k ("sensor.<object id>"): its node and
// input in the characters an entity ID allows (a-z, 0-9, '_' between them: no capitals, no
// '-', no '_' twice, at either end), whatever the topic prefix holds.
std::string HaEntityId(const std::string& node, int input);

// The four sensors of a module whose parameters were read; `tag` names the device ("" : the
// model and ID).
std::vector<RetainedMessage> HaDiscoveryMessages(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                 const ModuleInfo& module, const std::string& tag);
// The same four topics, empty: the module's sensors removed.
std::vector<RetainedMessage> HaDiscoveryRemoval(const std::string& discoveryPrefix, const std::string& topicPrefix,
                                                int id);
