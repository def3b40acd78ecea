// The Panel window's live table: the real dialog on a pseudo-terminal, the real velmor-sim with
// 8 modules at 115200 baud (paced at the line's byte rate, keeping the serial-line guide's
// silence strictly: a request that begins within it is ignored), a plan of the 8, the line
// checked against it, then the table reading them in turn through the dialog's own channel.
//
//   samples/s   the modules' answers per second, against the line's floor with the guide's
//               silence: 1 / (request + reply wire time + the silence after the reply); the
//               goal is 0.9x of it
//   longest gap the dialog's event loop (a 5 ms heartbeat), against the dialog polling one
//               module on its own for as long (the reference); the goal is 50 ms
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_panel_live [seconds, default 5]
#include "ConfigApp.h"
#include "EventLoopGaps.h"
#include "ConfigDlg.h"
#include "FrameGap.h"
#include "PanelBenchPlan.h"
#include "PanelWindow.h"
#include "PortMap.h"
#include "resource.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kModules = 8;
    constexpr uint32_t kBaud = 115200;
    std::vector<std::string> options = {"--pace", "--strict-gap", "--baud", "115200", "--id", "1"};
    const std::string plan = "/tmp/velmor-bench-panel-" + std::to_string(::getpid()) + ".csv";
    {
        std::ofstream out(plan);
        WritePanelBenchPlan(out, kModules);
        for (int id = 2; id <= kModules; ++id)
            options.insert(options.end(), {"--module", "id=" + std::to_string(id) + ",baud=115200"});
    }
    SimProcess sim(3, options);
    PortMap map;
    map.Assign(3, sim.LinkPath());
    PortMap::InstallForProcess(map);
    g_ConfigApp.SetAppName("velmor-config");

    CConfigDlg dlg;
    dlg.Create();
    dlg.show();
    auto* ports = dynamic_cast<QComboBox*>(dlg.Control(IDC_PORT));
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM3")));
    dynamic_cast<QComboBox*>(dlg.Control(IDC_PC_BAUD))->setCurrentIndex(7); // 115200

    dlg.OnSysCommand(IDM_PANEL, 0);
    PanelWindow& panel = *dlg.Companions()->Panel();
    if (!panel.OpenPlan(plan) || !panel.CheckLine({})) {
        std::fprintf(stderr, "bench_panel_live: %s\n", panel.Message().c_str());
        return 1;
    }
    Beat([&] { return !panel.Running(); }, 20000);
    for (const PanelRow& row : panel.Rows())
        if (row.state != "as planned") {
            std::fprintf(stderr, "bench_panel_live: %s is %s\n", row.plan.tag.c_str(), row.state.c_str());
            return 1;
        }
    dlg.OnOpen();
    Beat([&] { return PanelAnswers(panel) >= kModules; }, 5000); // under way
    const uint64_t before = PanelAnswers(panel);
    QElapsedTimer live;
    live.start();
    const Gaps during = Beat([] { return false; }, seconds * 1000);
    const double liveSeconds = static_cast<double>(live.elapsed()) / 1000;
    const uint64_t answers = PanelAnswers(panel) - before;
    uint64_t timeouts = 0;
    for (const PanelRow& row : panel.Rows()) timeouts += row.timeouts;
    panel.CloseWindow();

    // The reference: the dialog polling one module on its own, as long.
    dlg.SetPollInterval(100);
    dlg.OnPolling();
    const Gaps polling = Beat([] { return false; }, seconds * 1000);
    dlg.OnPolling();
    dlg.OnOpen();
    std::remove(plan.c_str());

    const double wireMs = (8 + 13) * 10 * 1000.0 / kBaud;
    const double gapMs = static_cast<double>(FrameGapNs(kBaud, 'N')) / 1e6;
    const double floor = 1000.0 / (wireMs + gapMs);
    const double rate = static_cast<double>(answers) / liveSeconds;
    std::printf("the Panel window reading %d modules at %u baud through the dialog's channel, %.1f s\n", kModules, kBaud,
                liveSeconds);
    std::printf("samples/s %.1f   floor+gap/s %.1f   ratio %.3f   time-outs %llu\n", rate, floor, rate / floor,
                static_cast<unsigned long long>(timeouts));
    std::printf("%-34s %8lld ms\n", "longest gap, dialog polling alone", static_cast<long long>(polling.longestMs));
    std::printf("%-34s %8lld ms\n", "longest gap, Panel live table", static_cast<long long>(during.longestMs));
    return 0;
}
