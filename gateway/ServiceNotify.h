#pragma once
// What velmor tells systemd when systemd runs it as a notify service (NOTIFY_SOCKET set, as in
// the velmor@.service unit): ready once the line is open and the broker connected (or its
// samples queued for it), a watchdog ping from every round of polling (a poller that hangs is
// restarted), and stopping at the end. Without NOTIFY_SOCKET every call does nothing.

#include <chrono>
#include <cstdint>
#include <string>

class ServiceNotify {
public:
    ServiceNotify();
    // READY=1 and a status line ("polling 3 modules on COM5").
    void Ready(const std::string& status);
    // WATCHDOG=1, at most twice a watchdog interval (systemd's advice), when the unit has one.
    void Alive();
    void Stopping();
    // How often systemd wants a ping, in microseconds; 0 without a watchdog.
    uint64_t WatchdogUsec() const { return m_watchdogUsec; }
    // Waits until `until` (false when a stop came first), pinging the watchdog meanwhile, so
    // that a long polling interval is no hang.
    bool WaitAlive(std::chrono::steady_clock::time_point until);

private:
    uint64_t m_watchdogUsec = 0;
    std::chrono::steady_clock::time_point m_lastPing{};
};
