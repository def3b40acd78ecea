// One Read (function 3, the four inputs) through velmor's link, through a real serial device
// server (ser2net on 127.0.0.1, raw TCP and RFC 2217) against the same Read on the
// pseudo-terminal itself, each against its own velmor-sim: unpaced, and paced at 9600 and
// 115200 baud (the simulator writing at the line's byte rate). Transactions alternate between
// the two paths; the figures are medians, and the time the server adds to one transaction.
// velmor waits nothing of its own but the serial-line guide's silence before each request,
// the same on both paths.
//
//   build/bench/bench_server_read [transactions per path and line, default 200]

#include "ModuleLink.h"
#include "ModuleRequest.h"
#include "support/Ser2Net.h"
#include "support/SimProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Path {
    const char* name;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Ser2Net> server;
    ModuleLink link;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    if (Ser2Net::Program().empty()) {
        std::fprintf(stderr, "bench_server_read: no ser2net (scripts/setup.sh takes it out of its package)\n");
        return 1;
    }
    struct Line {
        const char* name;
        uint32_t baud;
        bool paced;
    };
    std::printf("one Read through velmor's link, median of %d, ms: the pseudo-terminal, through ser2net, and what "
                "the server adds\n",
                count);
    std::printf("%-10s %10s %10s %10s %12s %12s\n", "line", "pty", "raw TCP", "RFC 2217", "raw adds", "2217 adds");
    for (const Line& line : {Line{"unpaced", 9600, false}, Line{"9600", 9600, true}, Line{"115200", 115200, true}}) {
        std::vector<std::string> options = {"--baud", std::to_string(line.baud)};
        if (line.paced) options.push_back("--pace");
        Path paths[3] = {{"pty", {}, {}, {}, {}}, {"raw", {}, {}, {}, {}}, {"rfc2217", {}, {}, {}, {}}};
        for (int p = 0; p < 3; ++p) {
            paths[p].sim = std::make_unique<SimProcess>(5 + p, options);
            std::string device = paths[p].sim->LinkPath();
            if (p > 0) {
                const std::string settings = std::to_string(line.baud) + "n81";
                paths[p].server = std::make_unique<Ser2Net>(
                    device, p == 1 ? Ser2Net::Kind::Raw : Ser2Net::Kind::Rfc2217, settings);
                device = paths[p].server->Url();
            }
            std::string error;
            if (!paths[p].link.Open(device, LineSetting{line.baud, 'N'}, false, error)) {
                std::fprintf(stderr, "bench_server_read: %s\n", error.c_str());
                return 1;
            }
            paths[p].link.SetTimeoutMs(1000);
        }
        for (int i = 0; i < count + 5; ++i) {
            for (Path& p : paths) {
                uint16_t values[4];
                const auto start = Clock::now();
                const Result r = p.link.Read(1, REG_INPUTS, 4, values);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!r.ok()) {
                    std::fprintf(stderr, "bench_server_read: %s %s: %s\n", line.name, p.name, Describe(r).c_str());
                    return 1;
                }
                if (i >= 5) p.ms.push_back(ms); // the first reads wait for a quiet line
            }
        }
        const double pty = Median(paths[0].ms), raw = Median(paths[1].ms), telnet = Median(paths[2].ms);
        std::printf("%-10s %10.3f %10.3f %10.3f %12.3f %12.3f\n", line.name, pty, raw, telnet, raw - pty, telnet - pty);
    }
    return 0;
}
