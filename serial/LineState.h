#pragma once
// What a port's line is set to, and its time-outs, in the channel's own terms: each device
// turns them into its system's (a termios block, a device control block) and back.

#include <cstdint>

// The five time-outs of a port, in milliseconds.
struct CommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// The device control block: what is read from the device, changed and written back.
struct LineState {
    uint32_t baud = 0;
    char parity = 'N'; // N, O, E, M or S
    int dataBits = 8;
    int stopBits = 1; // 1 or 2; 15 stands for one and a half
    bool rtsEnable = false; // RTS raised while the port is open
};
