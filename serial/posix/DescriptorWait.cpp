/*
 * Polls the stop event, the device and the send event together; Wait keeps the device's poll flags
 * so that a TakeLine after it can tell bytes from a hang-up.
 */
#include "DescriptorWait.h"

#include <poll.h>

#include <cerrno>

SerialDevice::Wake DescriptorWait::Wait(const WaitableEvent& stop, int fd, bool watch, const WaitableEvent& send,
                                        bool ready, DeviceFailure& failure)
{
    using Wake = SerialDevice::Wake;
    pollfd fds[3] = {
        {stop.Handle(), POLLIN, 0},
        // A hung-up device stays readable for ever: one that is not watched is left out.
        {fd, static_cast<short>(watch ? POLLIN : 0), 0},
        {send.Handle(), POLLIN, 0},
    };
    int r;
    while ((r = ::poll(fds, 3, ready ? 0 : -1)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        failure = {"WaitCommEvent()", errno, true};
        return Wake::Failed;
    }
    if (fds[0].revents & POLLIN) return Wake::Stop;
    // Any flag counts, since poll reports a hang-up or an error even when no event was asked for.
    if (fds[1].revents || ready) {
        m_lineRevents = static_cast<short>(fds[1].revents | (ready ? POLLIN : 0));
        return Wake::Line;
    }
    if (fds[2].revents & POLLIN) return Wake::Send;
    return Wake::Again;
}

SerialDevice::Wake DescriptorWait::TakeLine(int gone, DeviceFailure& failure)
{
    using Wake = SerialDevice::Wake;
    const short revents = m_lineRevents;
    m_lineRevents = 0;
    // POLLIN is tested first, so bytes that came before a hang-up are read before the failure is
    // reported.
    if (revents & POLLIN) return Wake::Line;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        failure = {"WaitCommEvent()", gone, true};
        return Wake::Failed;
    }
    return Wake::Again;
}
