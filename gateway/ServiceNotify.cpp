/*
 * Reports the service's state to systemd and paces the watchdog pings. The constructor reads the
 * watchdog interval once; Alive lets a ping through when half of it has passed, and WaitAlive cuts
 * a long wait into shorter ones with a call to Alive before each.
 */
#include "ServiceNotify.h"

#include "CommandSupport.h"

#include <algorithm>
#ifdef VELMOR_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#else
// Without libsystemd (Windows) nobody waits for a notification: each says nothing.
namespace {
int sd_watchdog_enabled(int, uint64_t*) { return 0; }
int sd_notify(int, const char*) { return 0; }
template <class... Args> int sd_notifyf(int, const char*, Args...) { return 0; }
} // namespace
#endif

ServiceNotify::ServiceNotify()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0) m_watchdogUsec = usec;
}

void ServiceNotify::Ready(const std::string& status)
{
    sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void ServiceNotify::Alive()
{
    if (m_watchdogUsec == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPing < std::chrono::microseconds(m_watchdogUsec / 2)) return;
    m_lastPing = now;
    sd_notify(0, "WATCHDOG=1");
}

bool ServiceNotify::WaitAlive(std::chrono::steady_clock::time_point until)
{
    if (m_watchdogUsec == 0) return WaitUntil(until);
    // Waking twice as often as a ping is due keeps pings on time: a 20 s watchdog wakes this every
    // 5 s and is pinged about every 10 s.
    const auto step = std::chrono::microseconds(m_watchdogUsec / 4);
    for (;;) {
        Alive();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        if (!WaitUntil(std::min(until, now + step))) return false;
    }
}

void ServiceNotify::Stopping()
{
    sd_notify(0, "STOPPING=1");
}
