#pragma once
// The line events of a comm wake-up, in the order in which the monitor tests their bits.

#include "SerialNotifications.h"

#include <cstdint>

struct LineEvent {
    uint32_t bit;
    unsigned message;
};
constexpr LineEvent kLineEventOrder[] = {{EV_CTS, WM_SERIAL_CTS},
                                         {EV_RXFLAG, WM_SERIAL_RXFLAG},
                                         {EV_BREAK, WM_SERIAL_BREAK},
                                         {EV_ERR, WM_SERIAL_ERROR},
                                         {EV_RING, WM_SERIAL_RING}};
constexpr uint32_t kLineEventBits = EV_CTS | EV_RXFLAG | EV_BREAK | EV_ERR | EV_RING;
