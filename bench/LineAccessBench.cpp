// velmor read polling three modules at 115200 baud (velmor-sim paced at the line's byte rate)
// with --line-access on: the poll rate with a client reading through line access as fast as
// it is answered, against the rate with none (the goal: at least 0.9x), back to back
// (--interval 0) and with time between rounds (--interval 50); and the time a request takes
// through line access against the same request asked on the line directly (libmodbus's RTU
// client on the simulator's port, nothing else on the line).
//
//   build/bench/bench_line_access [rounds, default 600]

#include "CsvRate.h"
#include "support/FreePort.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;


struct Client {
    long answers = 0;
    double meanMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::stol(argv[1]) : 600;
    SimProcess sim(5, {"--pace", "--baud", "115200", "--id", "1", "--module", "id=2,baud=115200", "--module",
                       "id=3,baud=115200"});

    // The same request on the line directly.
    double directMs = 0;
    {
        modbus_t* ctx = modbus_new_rtu(sim.LinkPath().c_str(), 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 2);
        if (!ctx || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "bench_line_access: cannot open %s\n", sim.LinkPath().c_str());
            return 1;
        }
        uint16_t regs[3];
        const int n = 200;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i)
            if (modbus_read_registers(ctx, 0xA0, 3, regs) != 3) {
                std::fprintf(stderr, "bench_line_access: the direct read failed\n");
                return 1;
            }
        directMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / n;
        modbus_close(ctx);
        modbus_free(ctx);
    }
    std::printf("velmor read, 3 modules at 115200 baud, %ld rounds, --line-access on; the same request on the line "
                "directly: %.2f ms\n",
                rounds, directMs);
    for (const int interval : {0, 50}) {
        double without = 0;
        const long n = interval ? rounds / 10 : rounds;
        for (const int clients : {0, 1}) {
            const uint16_t port = FreeLocalPort();
            std::atomic<bool> done{false};
            Client client;
            std::thread thread;
            if (clients)
                thread = std::thread([&] {
                    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
                    modbus_set_response_timeout(ctx, 2, 0);
                    while (!done && modbus_connect(ctx) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    modbus_set_slave(ctx, 2);
                    uint16_t regs[3];
                    double totalMs = 0;
                    while (!done) {
                        const auto asked = Clock::now();
                        if (modbus_read_registers(ctx, 0xA0, 3, regs) != 3) continue;
                        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                        ++client.answers;
                    }
                    client.meanMs = client.answers ? totalMs / client.answers : 0;
                    modbus_close(ctx);
                    modbus_free(ctx);
                });
            const ProgramOutcome o = RunProgram(VELMOR_CLI_PATH,
                                                {"read", "--port", sim.LinkPath(), "--baud", "115200", "--ids", "1,2,3",
                                                 "--interval", std::to_string(interval), "--count", std::to_string(n),
                                                 "--csv", "--line-access", "127.0.0.1:" + std::to_string(port)},
                                                {HomeEntry()});
            done = true;
            if (thread.joinable()) thread.join();
            size_t samples = 0;
            const double rate = CsvRate(o.out, samples);
            if (o.code != 0 || samples != static_cast<size_t>(3 * n)) {
                std::fprintf(stderr, "bench_line_access: %zu samples of %ld: %s", samples, 3 * n, o.err.c_str());
                return 1;
            }
            if (clients == 0) without = rate;
            std::printf("--interval %2d, %d client: %7.1f samples/s  %6.3fx of the rate without", interval, clients,
                        rate, rate / without);
            if (clients)
                std::printf("; %ld requests through line access, %.2f ms each (%.1fx the direct one)", client.answers,
                            client.meanMs, client.meanMs / directMs);
            std::printf("\n");
        }
    }
    return 0;
}
