#include "WaitableEvent.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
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
    if (fds[0].revents & POLLIN) return 0;
    if (fds[1].revents & POLLIN) return 1;
    return -1;
}

bool WaitableEvent::WaitSetFor(Native a, int64_t ns)
{
    pollfd p{a, POLLIN, 0};
    timespec left{};
    clock_gettime(CLOCK_MONOTONIC, &left);
    const int64_t until = static_cast<int64_t>(left.tv_sec) * 1000000000 + left.tv_nsec + (ns > 0 ? ns : 0);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t rest = until - (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
        if (rest <= 0) return false;
        left.tv_sec = static_cast<time_t>(rest / 1000000000);
        left.tv_nsec = static_cast<long>(rest % 1000000000);
        const int r = ::ppoll(&p, 1, &left, nullptr);
        if (r > 0) return (p.revents & POLLIN) != 0;
        if (r == 0) return false;
        if (errno != EINTR) return false;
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
