#pragma once
// How velmor talks on its line: every command's, and the gateway's poll.

#include "ModuleLink.h"

#include <string>

// The line and how to talk on it: every command's.
struct LineOptions {
    std::string port; // COM<N> or a device path
    LineSetting line;
    int id = 1;
    int timeoutMs = 0; // 0: fitted to the baud rate
    int retries = 0;
    double frameGapMs = 0; // a longer silence between frames than the line's own
    int openSettleMs = 0;  // the wait after opening the port before the first request
    bool json = false;
    bool rs485 = false;
    bool serverFollows = false; // a raw TCP server's serial side was set to follow by hand
    // Modbus/TCP Security, for a modbus+tls:// gateway and the gateway's mbaps:// listeners: our
    // certificate, its key ("": the credential tls-key), the CA that signs the other side's.
    std::string tlsCert, tlsKey, tlsCa;
};
