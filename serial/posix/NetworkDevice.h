#pragma once
// The channel's device for a line behind a serial device server: a NetworkLine under the
// channel's contract. The monitor waits on its socket with the channel's events, a reply cut
// across segments or two replies in one are bytes like any other, and a connection that drops
// is a device that went away. Its open fails as NetworkLine::Connect says; its SetState is
// NetworkLine::SetLine.

#include "SerialDevice.h"

#include <memory>

std::unique_ptr<SerialDevice> CreateNetworkDevice();
