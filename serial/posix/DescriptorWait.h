#pragma once
// The monitor's wait on Linux, for every device that is a descriptor (a terminal, a server's
// socket): one poll over [stop, the device, send], the lowest that is signalled winning, and
// the device's wake-up taken afterwards. `ready`: bytes the device holds already, so the poll
// only looks; `gone`: the errno a hang-up is reported with.

#include "SerialDevice.h"

class DescriptorWait {
public:
    SerialDevice::Wake Wait(const WaitableEvent& stop, int fd, bool watch, const WaitableEvent& send, bool ready,
                            DeviceFailure& failure);
    SerialDevice::Wake TakeLine(int gone, DeviceFailure& failure);
    // A wake-up of the device before an open says nothing of the one opened now.
    void Reset() { m_lineRevents = 0; }

private:
    short m_lineRevents = 0;
};
