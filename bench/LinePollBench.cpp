// velmor polling three modules back to back (--interval 0) against velmor-sim paced at the
// line's byte rate, at 115200 and 9600 baud: samples per second against the line's floor.
//
//   floor           1 / (request + reply wire time + the module's turnaround); velmor-sim
//                   answers the moment the request has passed (turnaround 0)
//   floor + gap     the same with the 3.5 characters of silence that Modbus RTU keeps
//                   between a reply and the next request (velmor keeps it)
//
// Then one of the three falls silent: a round costs the two others' samples and one
// time-out, against the least it can cost (two samples at the floor + one request + the
// time-out).
//
//   build/bench/bench_line_poll [rounds at 115200]

#include "CliOptions.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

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

// The times of the CSV rows, in seconds.
std::vector<double> RowTimes(const std::string& csv)
{
    std::vector<double> times;
    std::istringstream in(csv);
    std::string row;
    std::getline(in, row); // header
    while (std::getline(in, row)) {
        std::tm t{};
        int ms = 0;
        if (std::sscanf(row.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                        &t.tm_min, &t.tm_sec, &ms) != 7)
            continue;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        times.push_back(static_cast<double>(timegm(&t)) + ms / 1000.0);
    }
    return times;
}

// IDs 3, 7 and 12 polled back to back for `rounds` rounds, as CSV.
ProgramOutcome PollBackToBack(const SimProcess& sim, uint32_t baud, long rounds)
{
    return RunProgram(VELMOR_CLI_PATH,
                      {"read", "--port", sim.LinkPath(), "--baud", std::to_string(baud), "--ids", "3,7,12",
                       "--interval", "0", "--count", std::to_string(rounds), "--csv"},
                      {HomeEntry()});
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds115200 = argc > 1 ? std::stol(argv[1]) : 1000;
    std::printf("%-7s %-16s %7s %10s %10s %7s %12s %7s\n", "baud", "modules", "rounds", "samples/s", "floor/s", "ratio",
                "floor+gap/s", "ratio");
    for (const uint32_t baud : {115200u, 9600u}) {
        const std::string b = std::to_string(baud);
        const long rounds = baud == 115200 ? rounds115200 : rounds115200 / 10;
        SimProcess sim(5, {"--pace", "--baud", b, "--id", "3", "--module", "id=7,model=V10,baud=" + b, "--module",
                           "id=12,mode=1,baud=" + b});
        const ProgramOutcome o = PollBackToBack(sim, baud, rounds);
        const std::vector<double> t = RowTimes(o.out);
        if (o.code != 0 || t.size() != static_cast<size_t>(3 * rounds)) {
            std::fprintf(stderr, "bench_line_poll: %zu samples of %ld at %u baud: %s", t.size(), 3 * rounds, baud,
                         o.err.c_str());
            return 1;
        }
        const double rate = (t.size() - 1) / (t.back() - t.front());
        const double sampleMs = WireMs(8, baud) + WireMs(13, baud);
        const double gapMs = 3.5 * 10 * 1000.0 / baud;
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
        const std::vector<double> t = RowTimes(o.out);
        if (t.size() != static_cast<size_t>(2 * rounds)) {
            std::fprintf(stderr, "bench_line_poll: %zu samples of %ld with a silent module: %s", t.size(), 2 * rounds,
                         o.err.c_str());
            return 1;
        }
        // Rows come two a round: from the first round's first to the last round's first.
        const double roundMs = (t[t.size() - 2] - t[0]) * 1000 / (rounds - 1);
        const double leastMs = 2 * (WireMs(8, baud) + WireMs(13, baud)) + WireMs(8, baud) + FittedTimeoutMs(baud);
        std::printf("%-7u %-24s %7ld %14.2f %14.2f %6.3fx   (time-out %d ms)\n", baud, "3,7 and 12 silent", rounds,
                    roundMs, leastMs, leastMs / roundMs, FittedTimeoutMs(baud));
    }
    return 0;
}
