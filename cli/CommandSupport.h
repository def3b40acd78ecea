#pragma once
// What velmor's commands share: the output, the waits, the port and the line.

#include "LineOptions.h"
#include "ModuleLink.h"
#include "ModuleQuery.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

// One line on standard output, written at once. False (after saying so) when it cannot be
// written: a reader that went away, a full disk. With SIGPIPE ignored that is the only sign.
bool Print(const std::string& line);
// The same for text that brings its own line ends (CSV rows end in CRLF).
bool PrintText(const std::string& text);
// Waits until `until`, or less when a stop is asked for; false when it was.
bool WaitUntil(Clock::time_point until);
// "COM5" through the port map, or a path as it stands; false for a COM number with no device.
bool ResolvePort(const std::string& port, std::string& device);
// --timeout, or the time-out fitted to the line setting (the request's wire time and the reply's).
int TimeoutFor(const LineOptions& o, LineSetting line);
// Opens the port at `line`, with the stop signals caught and every wait ending on them; false
// after saying why on standard error.
bool OpenLink(const LineOptions& o, ModuleLink& link, LineSetting line);
// Opens the port at --baud/--parity and reads the parameters of --id: -1 when they are in
// `info`, else the exit status after saying why (4, 1, 3, or 128 + N when a stop came).
int OpenAndIdentify(const LineOptions& o, ModuleLink& link, ModuleInfo& info);
// --wait-for-port: opens the port, once a second, until it can be had (an adapter plugged in,
// or back in: `wasOpen`; a COM number is looked up in the port map anew each time); `alive`
// runs meanwhile (the service's watchdog). False when a stop came first.
bool WaitForPort(const LineOptions& o, ModuleLink& link, LineSetting line, const std::function<void()>& alive,
                 bool wasOpen);
// The line at another setting; false after saying why.
bool SwitchLine(const LineOptions& o, ModuleLink& link, LineSetting line);
// What the discards of a run were, for its summary.
std::string DiscardText(const ModuleLink& link);
