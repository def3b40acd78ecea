// One Read transaction (function 3, the four input registers) through the real dialog and
// serial channel, against libmodbus's modbus_read_registers of the same registers, both talking
// to the velmor-sim program on a pseudo-terminal. Three lines: unpaced, paced at 115200 baud and
// paced at 9600 baud. Rounds of the two clients alternate; the figures are medians.
//
//   build/bench/bench_transaction [transactions per client and line, default 200]

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "resource.h"
#include "support/ReplySpread.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Taking the vector by value lets the sort leave the caller's order alone. An even count gives the
// upper of the two middle values, not their mean: 200 times yield v[100], the 101st smallest.
double Median(std::vector<double> v)
{
    // Without this, an empty list would read v[0] past its end.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// simOptions, baud and baudIndex describe one speed in three forms and must change together.
struct Line {
    const char* name;
    std::vector<std::string> simOptions;
    // Zero also leaves out the wire time and the reply-spread measurement.
    int baud;       // 0: unpaced
    int baudIndex;  // the dialog's PC baud list
};

// Runs `count` Read transactions through the dialog; returns each one's time in microseconds.
std::vector<double> DialogRound(CConfigDlg& dlg, int count)
{
    std::vector<double> times;
    auto* status = qobject_cast<QLabel*>(dlg.Control(IDC_STATUS));
    // OnOpen toggles the port, so each round must begin with it closed; the button's caption then
    // tells whether opening worked.
    dlg.OnOpen();
    if (dlg.GetDlgItemText(IDC_OPEN) != "Close") {
        std::fprintf(stderr, "bench_transaction: the dialog could not open the port\n");
        std::exit(1);
    }
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        dlg.OnRead();
        const auto limit = start + std::chrono::seconds(2);
        // The reply reaches the label while this thread runs events, so the wait has to pump them.
        // The time therefore includes the dialog's own handling up to the status text.
        while (status->text() != QLatin1String("[AI] read success!") && Clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (status->text() != QLatin1String("[AI] read success!")) {
            std::fprintf(stderr, "bench_transaction: the dialog got no reply\n");
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Frees the device for libmodbus, which opens the same link next.
    dlg.OnOpen(); // close
    return times;
}

std::vector<double> LibmodbusRound(const std::string& device, int baud, int count)
{
    std::vector<double> times;
    modbus_t* ctx = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    // Two seconds and no microseconds, the same limit as in the dialog's loop.
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "bench_transaction: libmodbus cannot open %s\n", device.c_str());
        std::exit(1);
    }
    uint16_t regs[4];
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        // Success returns the number of registers read, so anything but 4 ends the run.
        if (modbus_read_registers(ctx, 0, 4, regs) != 4) {
            std::fprintf(stderr, "bench_transaction: libmodbus got no reply: %s\n", modbus_strerror(errno));
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // Must follow QApplication, which on Unix adopts the environment's locale; otherwise printf
    // could write decimal commas.
    std::setlocale(LC_NUMERIC, "C");
    const int total = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    const int rounds = 10;
    // Rounds up, so slightly more may run than asked: 205 gives 21 per round, 210 in all.
    const int perRound = (total + rounds - 1) / rounds;

    const Line lines[] = {
        {"unpaced", {}, 0, 3},
        {"paced 115200", {"--pace", "--baud-index", "7"}, 115200, 7},
        {"paced 9600", {"--pace"}, 9600, 3},
    };

    std::printf("%-14s %12s %12s %8s %12s\n", "line", "dialog µs", "libmodbus µs", "ratio", "reply wire µs");
    for (const Line& line : lines) {
        // Declared before the dialog, so it is destroyed after it and outlives the dialog's use of
        // the link.
        SimProcess sim(3, line.simOptions);
        PortMap map;
        map.Assign(3, sim.LinkPath());
        PortMap::InstallForProcess(map);
        CConfigDlg dlg;
        dlg.Create();
        qobject_cast<QComboBox*>(dlg.Control(IDC_PC_BAUD))->setCurrentIndex(line.baudIndex);

        std::vector<double> dialogTimes, libmodbusTimes;
        for (int r = 0; r < rounds; ++r) {
            // Short alternating rounds spread any drift in machine load over both clients.
            auto d = DialogRound(dlg, perRound);
            dialogTimes.insert(dialogTimes.end(), d.begin(), d.end());
            // libmodbus needs a real rate even when unpaced; 9600 matches the dialog's index 3.
            auto l = LibmodbusRound(sim.LinkPath(), line.baud ? line.baud : 9600, perRound);
            libmodbusTimes.insert(libmodbusTimes.end(), l.begin(), l.end());
        }
        const double dialog = Median(dialogTimes);
        const double libmodbus = Median(libmodbusTimes);
        // The reply is 13 bytes (address, function, count, 8 data, 2 CRC) of 10 bits each: about
        // 1128.5 µs at 115200 and 13541.7 µs at 9600.
        const double wire = line.baud ? 13.0 * 10.0 * 1e6 / line.baud : 0.0;
        std::printf("%-14s %12.1f %12.1f %7.2fx %12.1f", line.name, dialog, libmodbus, dialog / libmodbus, wire);
        if (line.baud) {
            // First to last byte spans 12 of the 13 byte times.
            std::vector<double> spreads;
            // Any paced rate other than 115200 is taken as 9600 here, so a new paced line needs
            // its own constant.
            for (const ReplyTiming& t : ReplyTimings(sim.LinkPath(), line.baud == 115200 ? B115200 : B9600, 30))
                spreads.push_back(t.firstToLastUs);
            const double spread = Median(spreads);
            // At 9600 the expected span is 12500 µs; a measured 12625 µs would print as +1.0%.
            std::printf("   reply first-to-last byte %.1f µs (12 byte times: %.1f µs, %+.1f%%)", spread, wire * 12 / 13,
                        (spread / (wire * 12 / 13) - 1) * 100);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
