// CPU time that an open port with a running monitor costs while nothing is on the line.
// The channel is opened on a pseudo-terminal; the process's CPU time is measured over the
// given number of seconds (default 10).

#include "PortMap.h"
#include "SerialPort.h"
#include "support/PtyPair.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct NullOwner : ISerialPortOwner {
    void PostToOwnerThread(std::function<void()> job) override { job(); }
    void OnSerialNotification(unsigned, uintptr_t, intptr_t) override {}
    void ShowCommError(const std::string& text) override { std::fprintf(stderr, "%s", text.c_str()); }
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    PtyPair line;
    PortMap map;
    map.Assign(3, line.SlavePath());
    PortMap::InstallForProcess(map);
    NullOwner owner;
    CSerialPort port;
    if (!port.OpenPort(&owner, 3, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512) || !port.StartMonitor()) return 1;

    const double before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - before;
    std::printf("idle open port: %.3f s CPU over %.1f s wall (%.4f %%)\n", cpu, wall, 100.0 * cpu / wall);
    return 0;
}
