#pragma once
// How the simulator paces its replies: Read requests of the four inputs sent raw on its port,
// and for each 13-byte reply the time from its first to its last byte and from the request to
// its last byte.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ReplyTiming {
    double firstToLastUs;   // spans 12 byte times when paced
    double requestToLastUs; // at least 13 byte times when paced: no byte leaves before its time
};

// One entry per request; a reply that did not come whole ends the list. The port is set to
// `speed`, as the simulated module hears only what is sent at its own speed.
inline std::vector<ReplyTiming> ReplyTimings(const std::string& device, speed_t speed, int requests)
{
    std::vector<ReplyTiming> spreads;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return spreads;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, speed);
    ::tcsetattr(fd, TCSANOW, &tio);
    const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
    for (int i = 0; i < requests; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        if (::write(fd, request, sizeof request) != sizeof request) break;
        size_t got = 0;
        std::chrono::steady_clock::time_point first, last;
        while (got < 13) {
            uint8_t buffer[32];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            if (got == 0) first = std::chrono::steady_clock::now();
            got += static_cast<size_t>(n);
            last = std::chrono::steady_clock::now();
        }
        if (got != 13) break;
        using Us = std::chrono::duration<double, std::micro>;
        spreads.push_back({Us(last - first).count(), Us(last - sent).count()});
    }
    ::close(fd);
    return spreads;
}
