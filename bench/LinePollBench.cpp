// velmor polling three modules back to back (--interval 0) against velmor-sim paced at the
// line's byte rate and keeping the serial-line guide's silence strictly (--strict-gap: a request
// that begins within it is ignored), at 9600, 19200, 38400 and 115200 baud: samples per second
// against the line's floor.
//
//   floor           1 / (request + reply wire time + the module's turnaround); velmor-sim
//                   answers the moment the request has passed (turnaround 0)
//   floor + gap     the same with the silence between a reply and the next request that the
//                   guide asks (3.5 characters up to 19200 baud, 1.75 ms above; velmor keeps
//                   it): the goal is 0.9x of this at each speed
//
// Then one of the three falls silent: a round costs the two others' samples and its time-out,
// against the least it can cost: its request waits until a time-out has passed since its last
// one timed out (a late reply may still come that long), so the least is the longer of the two
// samples at the floor and one time-out, then one request and the time-out.
//
//   build/bench/bench_line_poll [rounds at 115200]
//   VELMOR_TEST_VELMOR=other/velmor build/bench/bench_line_poll      another build's velmor

#include "CliOptions.h"
#include "FrameGap.h"
#include "CsvRate.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

double WireMs(int bytes, uint32_t baud)
{
    return bytes * 10 * 1000.0 / baud; // 8N1
}


// IDs 3, 7 and 12 polled back to back for `rounds` rounds, as CSV.
ProgramOutcome PollBackToBack(const SimProcess& sim, uint32_t baud, long rounds)
{
    // The build's velmor, or the one VELMOR_TEST_VELMOR names (another build's; velmor.exe under
    // Wine with VELMOR_TEST_WINE), as the end-to-end tests run it.
    return Velmor({"read", "--port", sim.LinkPath(), "--baud", std::to_string(baud), "--ids", "3,7,12", "--interval",
                   "0", "--count", std::to_string(rounds), "--csv"});
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds115200 = argc > 1 ? std::stol(argv[1]) : 1000;
    std::printf("%-7s %-16s %7s %10s %10s %7s %12s %7s\n", "baud", "modules", "rounds", "samples/s", "floor/s", "ratio",
                "floor+gap/s", "ratio");
    for (const uint32_t baud : {9600u, 19200u, 38400u, 115200u}) {
        const std::string b = std::to_string(baud);
        const long rounds = std::max(20L, static_cast<long>(rounds115200 * static_cast<double>(baud) / 115200));
        SimProcess sim(5, {"--pace", "--strict-gap", "--baud", b, "--id", "3", "--module", "id=7,model=V10,baud=" + b,
                           "--module", "id=12,mode=1,baud=" + b});
        const ProgramOutcome o = PollBackToBack(sim, baud, rounds);
        const std::vector<double> t = CsvRowTimes(o.out);
        if (o.code != 0 || t.size() != static_cast<size_t>(3 * rounds)) {
            std::fprintf(stderr, "bench_line_poll: %zu samples of %ld at %u baud: %s", t.size(), 3 * rounds, baud,
                         o.err.c_str());
            return 1;
        }
        const double rate = (t.size() - 1) / (t.back() - t.front());
        const double sampleMs = WireMs(8, baud) + WireMs(13, baud);
        const double gapMs = static_cast<double>(FrameGapNs(baud, 'N')) / 1e6;
        std::printf("%-7u %-16s %7ld %10.1f %10.1f %6.3fx %12.1f %6.3fx\n", baud, "3,7,12", rounds, rate,
                    1000 / sampleMs, rate * sampleMs / 1000, 1000 / (sampleMs + gapMs),
                    rate * (sampleMs + gapMs) / 1000);
    }

    // ID 12 answers its parameter read at start, then never again.
    std::printf("\n%-7s %-24s %7s %14s %14s %7s\n", "baud", "modules", "rounds", "round ms", "least ms", "ratio");
    for (const uint32_t baud : {115200u, 9600u}) {
        const std::string b = std::to_string(baud);
        const long rounds = baud == 115200 ? rounds115200 / 5 : rounds115200 / 25;
        SimProcess sim(6, {"--pace", "--baud", b, "--id", "3", "--module", "id=7,baud=" + b, "--module",
                           "id=12,answers=1,baud=" + b});
        const ProgramOutcome o = PollBackToBack(sim, baud, rounds);
        const std::vector<double> t = CsvRowTimes(o.out);
        if (t.size() != static_cast<size_t>(2 * rounds)) {
            // Only the summary: a line a failed sample comes before it.
            const size_t summary = o.err.find("velmor: samples");
            std::fprintf(stderr, "bench_line_poll: %zu samples of %ld with a silent module: %s", t.size(), 2 * rounds,
                         o.err.substr(summary == std::string::npos ? 0 : summary).c_str());
            return 1;
        }
        // Rows come two a round: from the first round's first to the last round's first.
        const double roundMs = (t[t.size() - 2] - t[0]) * 1000 / (rounds - 1);
        const double timeoutMs = FittedTimeoutMs(baud);
        const double leastMs = std::max(2 * (WireMs(8, baud) + WireMs(13, baud)), timeoutMs) + WireMs(8, baud) + timeoutMs;
        std::printf("%-7u %-24s %7ld %14.2f %14.2f %6.3fx   (time-out %d ms)\n", baud, "3,7 and 12 silent", rounds,
                    roundMs, leastMs, leastMs / roundMs, FittedTimeoutMs(baud));
    }
    return 0;
}
