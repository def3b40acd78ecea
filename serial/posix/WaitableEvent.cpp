#include "WaitableEvent.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdint>

bool WaitableEvent::Create()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return false;
    m_handle.Reset(fd);
    return true;
}

void WaitableEvent::Set() const
{
    if (!Valid()) return;
    // The counter only needs to be non-zero; adding 1 again while set is harmless.
    const uint64_t one = 1;
    while (::write(m_handle.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WaitableEvent::Reset() const
{
    if (!Valid()) return;
    uint64_t value = 0;
    // One read takes the whole counter, so a single Reset undoes three Sets; at zero it fails with
    // EAGAIN, ending the loop.
    while (::read(m_handle.Get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool WaitableEvent::Valid() const
{
    return m_handle.Valid();
}

WaitableEvent::Native WaitableEvent::Handle() const
{
    return m_handle.Get();
}

void WaitableEvent::Release()
{
    m_handle.Reset();
}

int WaitableEvent::WaitEither(Native a, Native b)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int r;
    while ((r = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    if (r < 0) return -1;
    // When both are ready, the first handle wins.
    if (fds[0].revents & POLLIN) return 0;
    if (fds[1].revents & POLLIN) return 1;
    return -1;
}

bool WaitableEvent::WaitSetFor(Native a, int64_t ns)
{
    pollfd p{a, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns > 0 ? ns : 0);
    for (;;) {
        const int64_t rest =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now()).count();
        if (rest <= 0) return false;
        const timespec wait{static_cast<time_t>(rest / 1000000000), static_cast<long>(rest % 1000000000)};
        const int r = ::ppoll(&p, 1, &wait, nullptr);
        if (r > 0) return (p.revents & POLLIN) != 0;
        if (r == 0 || errno != EINTR) return false;
    }
}

int WaitableEvent::WaitEitherFor(Native a, Native b, int64_t ns)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns > 0 ? ns : 0);
    for (;;) {
        int64_t rest =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now()).count();
        if (rest < 0) rest = 0;
        const timespec wait{static_cast<time_t>(rest / 1000000000), static_cast<long>(rest % 1000000000)};
        const int r = ::ppoll(fds, b >= 0 ? 2 : 1, &wait, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) return 0;
        if (b >= 0 && (fds[1].revents & POLLIN)) return 1;
        if (rest == 0) return 2;
    }
}

bool WaitableEvent::IsSet() const
{
    if (!Valid()) return false;
    pollfd p{m_handle.Get(), POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return r > 0 && (p.revents & POLLIN);
}
