#pragma once
// The names a Sparkplug B topic is made of: group, edge node and device IDs.

#include <string>

// An ID: not empty, UTF-8, without '+', '/', '#' or a control character. False with `error`.
bool CheckSparkplugId(const std::string& id, std::string& error);
// A name made a valid device ID: each '+', '/', '#' and control character becomes '_'.
std::string SparkplugDeviceId(const std::string& name);
