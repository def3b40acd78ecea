#pragma once
// The two devices each platform has under the channel (in its folder): the system's own port
// (a terminal on Linux, \\.\COM<n> on Windows) and a serial device server's port (NetworkLine
// under the channel's contract: a reply cut across segments or two replies in one are bytes like
// any other, and a connection that drops is a device that went away). SerialDevice::Create
// gives a device that takes, at each open, the one the port map names.

#include "SerialDevice.h"

#include <memory>

std::unique_ptr<SerialDevice> CreateLocalDevice();
std::unique_ptr<SerialDevice> CreateNetworkDevice();
