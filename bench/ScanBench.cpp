// A full scan of one line setting (254 IDs) by velmor against velmor-sim paced at the line's
// byte rate, at 115200 and at 9600 baud, against its floor: 254 x (the request's wire time +
// the fitted time-out), the least a scan that waits out every silent ID can take on a line.
// On a pseudo-terminal a request takes no time (only the simulator's replies are paced), so
// the floor there is 254 x the time-out; both ratios are printed.
//
//   build/bench/bench_scan

#include "CliOptions.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

#include <chrono>
#include <cstdio>
#include <string>

int main()
{
    std::printf("%-8s %8s %12s %8s %14s %8s\n", "baud", "scan s", "line floor s", "ratio", "pty floor s", "ratio");
    for (const char* baud : {"115200", "9600"}) {
        SimProcess sim(5, {"--pace", "--baud", baud, "--id", "254"});
        const uint32_t rate = static_cast<uint32_t>(std::stoul(baud));
        const auto start = std::chrono::steady_clock::now();
        const ProgramOutcome o = RunProgram(VELMOR_CLI_PATH,
                                            {"scan", "--port", sim.LinkPath(), "--bauds", baud, "--parities", "none"},
                                            {HomeEntry()});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (o.code != 0 || o.out.find("ID 254") == std::string::npos) {
            std::fprintf(stderr, "bench_scan: the scan at %s baud did not find the module: %s%s", baud, o.out.c_str(),
                         o.err.c_str());
            return 1;
        }
        const double floor = 254 * (RequestWireMs(rate, 'N') + FittedTimeoutMs(rate)) / 1000;
        const double ptyFloor = 254 * FittedTimeoutMs(rate) / 1000.0;
        std::printf("%-8s %8.2f %12.2f %7.3fx %14.2f %7.3fx   (time-out %d ms)\n", baud, seconds, floor,
                    seconds / floor, ptyFloor, seconds / ptyFloor, FittedTimeoutMs(rate));
    }
    return 0;
}
