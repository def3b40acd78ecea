#pragma once
// The channel's text for a line's settings, "baud=%d parity=%c data=%d stop=%d" (the form the
// open builds), read onto a LineState the same way by every device that has no system parser
// of its own (the terminal device, a serial device server's port).
//
// Contract: false, with `state` unchanged, when the text does not parse or names a parity, data
// bit or stop bit count that a line cannot have.

#include "LineState.h"

#include <string>

bool ParseLineSettings(const std::string& settings, LineState& state);
