#pragma once
// The narrow interface between the serial channel and the window that owns it.
//
// The channel never touches a widget; the owner never touches a device. The monitor thread
// hands everything to the owner's thread through PostToOwnerThread and waits there itself
// (see CSerialPort), so an owner only has to run posted jobs in order on its thread.

#include <cstdint>
#include <functional>
#include <string>

class ISerialPortOwner {
public:
    virtual ~ISerialPortOwner() = default;

    // Called on the monitor thread: queue `job` to run once on the owner's thread, in the
    // order of the calls, and return at once.
    virtual void PostToOwnerThread(std::function<void()> job) = 0;

    // The owner's handler of a channel notification (WM_SERIAL_*), on the owner's thread.
    virtual void OnSerialNotification(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;

    // Shows the channel's report ("Application Error" box, OK only) and returns when the user
    // has dismissed it. Runs on the owner's thread.
    virtual void ShowCommError(const std::string& text) = 0;
};
