/*
 * Shared ground for the commands: writing results to standard output, waiting in a way a stop
 * signal can end, and turning the line options into an open ModuleLink. A port name is resolved to
 * a device first, then the link gets its settings and is opened; later calls change its line
 * setting or wait for a lost port. Failures are told here, so callers need only act on the
 * returned value.
 */
#include "CommandSupport.h"

#include "BackgroundOutput.h"
#include "ExitStatus.h"
#include "Journal.h"
#include "ModuleQuery.h"
#include "MqttTarget.h"
#include "PortMap.h"
#include "ScanPlan.h"
#include "StopSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

bool Print(const std::string& line)
{
    return PrintText(line + "\n");
}

// False means the output can no longer be relied on and the caller should stop. Without background
// output the text is flushed at once, so a closed pipe or full disk shows up on this call.
bool PrintText(const std::string& text)
{
    if (BackgroundOutput::Running()) return BackgroundOutput::Hand(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    Tell(Priority::Error, "velmor: standard output: %s; stopping\n", std::strerror(errno ? errno : EIO));
    return false;
}

// True once the time is reached, false on a stop. The stop is looked at first, so it wins even
// when the time has already passed.
bool WaitUntil(Clock::time_point until)
{
    for (;;) {
        if (StopSignals::Caught()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        if (!StopSignals::Event().Valid()) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
            continue;
        }
        // Why the wait ended doesn't matter: the loop checks the stop and the remaining time
        // again.
        WaitableEvent::WaitSetFor(StopSignals::Event().Handle(), left);
    }
}

bool ResolvePort(const std::string& port, std::string& device)
{
    if (port.size() > 3 && port.compare(0, 3, "COM") == 0) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(port.c_str() + 3, &end, 10);
        // "COM7" gives 7; "COM7x", "COM0" and "COM65" are refused. A bare "COM" never gets here
        // and passes through as a device name.
        if (*end || n < 1 || n > 64) return false;
        const auto path = PortMap::Process().PathOf(static_cast<unsigned>(n));
        if (!path) return false;
        device = *path;
        return true;
    }
    device = port;
    return true;
}

int TimeoutFor(const LineOptions& o, LineSetting line)
{
    return o.timeoutMs ? o.timeoutMs : ExchangeTimeoutMs(line.baud, line.parity);
}

bool OpenLink(const LineOptions& o, ModuleLink& link, LineSetting line)
{
    link.SetTls(o.tlsCert, o.tlsKey, o.tlsCa);
    StopSignals::Install();
    std::string device, error;
    if (!ResolvePort(o.port, device)) {
        Tell(Priority::Error, "velmor: %s: no such port in the port map (see 'velmor ports')\n", o.port.c_str());
        return false;
    }
    link.SetRetries(o.retries);
    link.SetTimeoutMs(TimeoutFor(o, line));
    // Only a time-out worked out from the baud rate gets this; one given by the user stays as
    // given.
    link.SetAddRoundTrip(o.timeoutMs == 0);
    link.SetFrameGapMs(o.frameGapMs);
    link.SetOpenSettleMs(o.openSettleMs);
    link.SetStop(&StopSignals::Event());
    if (!link.Open(device, line, o.rs485, error)) {
        Tell(Priority::Error, "velmor: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Returns -1 when the module answered and the command can go on, otherwise the exit status to end
// with.
int OpenAndIdentify(const LineOptions& o, ModuleLink& link, ModuleInfo& info)
{
    if (!OpenLink(o, link, o.line)) return EXIT_PORT_FAILED;
    const Result r = QueryParameters(link, static_cast<uint8_t>(o.id), info);
    if (r.kind == Result::Interrupted) return StopSignals::ExitStatus();
    if (!r.ok()) {
        Tell(Priority::Error, "velmor: %s: %s\n", LineText(static_cast<uint8_t>(o.id), o.line).c_str(),
                     Describe(r).c_str());
        return ExitCodeOf(r);
    }
    return -1;
}

bool SwitchLine(const LineOptions& o, ModuleLink& link, LineSetting line)
{
    std::string error;
    // A computed time-out depends on the baud rate, so it must follow the new line setting.
    link.SetTimeoutMs(TimeoutFor(o, line));
    if (!link.Switch(line, error)) {
        Tell(Priority::Error, "velmor: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string DiscardText(const ModuleLink& link)
{
    return "discarded " + std::to_string(link.Discarded().staleBytes) + " stale bytes, " +
           std::to_string(link.Discarded().strayFrames) + " stray replies";
}


// Looks about once a second until the port opens; false only on a stop. Time-outs and retries are
// not set here, so the link must already have them.
bool WaitForPort(const LineOptions& o, ModuleLink& link, LineSetting line, const std::function<void()>& alive,
                 bool wasOpen)
{
    std::string said;
    for (;;) {
        std::string device, error;
        // A COM number's adapter plugged in (or in again, under another device) since the map
        // was made: the map is made anew for each look.
        PortMap::InstallForProcess(PortMap::Fresh());
        if (!ResolvePort(o.port, device)) error = o.port + ": no such port in the port map";
        if (error.empty() && link.Open(device, line, o.rs485, error)) break;
        // The same error on sixty looks is told once; a different one is told again.
        if (error != said) Tell(Priority::Warning, "velmor: %s; waiting for it\n", error.c_str());
        said = error;
        alive();
        if (!WaitUntil(Clock::now() + std::chrono::seconds(1))) return false;
    }
    if (wasOpen) Tell(Priority::Info, "velmor: %s is back; polling goes on\n", o.port.c_str());
    else Tell(Priority::Info, "velmor: %s is there now; polling begins\n", o.port.c_str());
    return true;
}
