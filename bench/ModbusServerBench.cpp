// velmor read polling three modules back to back at 115200 baud (velmor-sim paced at the line's
// byte rate) with --modbus-server on, first without clients, then with ten libmodbus clients
// reading the server as fast as it answers: the poll rate (samples/s, from the CSV rows' times)
// with the clients against the rate without. The goal: within 5 %.
//
//   build/bench/bench_modbus_server [rounds, default 600]

#include "CsvRate.h"
#include "support/FreePort.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::stol(argv[1]) : 600;
    SimProcess sim(5, {"--pace", "--baud", "115200", "--id", "1", "--module", "id=2,baud=115200", "--module",
                       "id=3,baud=115200"});
    std::printf("velmor read, 3 modules back to back at 115200 baud, %ld rounds, --modbus-server on\n", rounds);
    double without = 0;
    for (const int clients : {0, 10}) {
        const uint16_t port = FreeLocalPort();
        std::atomic<bool> done{false};
        std::atomic<long> answers{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
                while (!done && modbus_connect(ctx) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                modbus_set_slave(ctx, 1 + c % 3);
                uint16_t regs[4];
                while (!done)
                    if (modbus_read_registers(ctx, 0, 4, regs) == 4) ++answers;
                modbus_close(ctx);
                modbus_free(ctx);
            });
        const ProgramOutcome o = RunProgram(VELMOR_CLI_PATH,
                                            {"read", "--port", sim.LinkPath(), "--baud", "115200", "--ids", "1,2,3",
                                             "--interval", "0", "--count", std::to_string(rounds), "--csv",
                                             "--modbus-server", "127.0.0.1:" + std::to_string(port)},
                                            {HomeEntry()});
        done = true;
        for (std::thread& t : threads) t.join();
        size_t samples = 0;
        const double rate = CsvRate(o.out, samples);
        if (o.code != 0 || samples != static_cast<size_t>(3 * rounds)) {
            std::fprintf(stderr, "bench_modbus_server: %zu samples of %ld: %s", samples, 3 * rounds, o.err.c_str());
            return 1;
        }
        if (clients == 0) without = rate;
        std::printf("%2d clients: %7.1f samples/s  %8ld answers to the clients  %6.3fx of the rate without\n", clients,
                    rate, answers.load(), rate / without);
    }
    return 0;
}
