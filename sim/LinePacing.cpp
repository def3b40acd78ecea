/*
 * Works out how long bytes take on a serial line and hands them out one by one to that schedule,
 * measured on the monotonic clock.
 */
#include "LinePacing.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>

#include <cerrno>

namespace {

timespec Plus(const timespec& start, double seconds)
{
    // The sum may pass one second: 0.9 s plus 0.2 s is 1100000000 ns, giving one more second and
    // 100000000 ns.
    const long long ns = start.tv_nsec + static_cast<long long>(seconds * 1e9);
    return timespec{start.tv_sec + static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

} // namespace

int BitsPerByte(char parity)
{
    return parity == 'N' ? 10 : 11;
}

double WireSeconds(size_t count, uint32_t baud, char parity)
{
    // Eight bytes at 9600 baud without parity take 80 / 9600 s, about 8.3 ms. Baud 0 gives 0, so
    // WritePaced then sends without waiting.
    return baud ? static_cast<double>(count) * BitsPerByte(parity) / baud : 0.0;
}

void UsePreciseTimers()
{
#ifdef __linux__
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

bool WritePaced(const uint8_t* data, size_t length, uint32_t baud, char parity,
                const std::function<bool(const uint8_t* byte)>& write)
{
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < length; ++i) {
        const timespec deadline = Plus(start, WireSeconds(i + 1, baud, parity));
        // The deadline is absolute, so a sleep cut short by a signal is simply repeated.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        if (!write(data + i)) return false;
    }
    return true;
}
