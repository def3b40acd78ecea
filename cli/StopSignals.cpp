#include "StopSignals.h"

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <initializer_list>
#endif

namespace {

volatile std::sig_atomic_t g_caught = 0;
WaitableEvent g_stop;

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD type)
{
    // As the console's Ctrl-C would be SIGINT on Linux; the others stand for SIGTERM.
    if (!g_caught) g_caught = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
    g_stop.Set();
    return TRUE;
}
#else
void OnStop(int signal)
{
    const int saved = errno;
    if (!g_caught) g_caught = signal;
    g_stop.Set(); // a write to the event's descriptor: safe in a handler
    errno = saved;
}
#endif

} // namespace

namespace StopSignals {

void Install()
{
    if (g_stop.Valid() || !g_stop.Create()) return;
#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
#endif
}

const WaitableEvent& Event()
{
    return g_stop;
}

#ifndef _WIN32
int Fd()
{
    return g_stop.Valid() ? g_stop.Handle() : -1;
}
#endif

int Caught()
{
    return g_caught;
}

int ExitStatus()
{
    // SIGTERM is 15, so it gives 143.
    return g_caught ? 128 + g_caught : 0;
}

} // namespace StopSignals
