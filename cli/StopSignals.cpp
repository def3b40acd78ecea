/*
 * Records the first stop signal and writes a byte to a pipe, so that waits polling the descriptor
 * wake up and other code can check the number.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_caught = 0;
int g_pipe[2] = {-1, -1};

void OnStop(int signal)
{
    const int saved = errno;
    if (!g_caught) g_caught = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1); // a full pipe is readable already
    errno = saved;
}

} // namespace

namespace StopSignals {

void Install()
{
    if (g_pipe[0] >= 0) return;
    // The pipe must exist before the handlers that write to it, and being non-blocking it cannot
    // stall them.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
}

int Fd()
{
    return g_pipe[0];
}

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
