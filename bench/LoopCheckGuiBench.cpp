// The dialog's responsiveness during a loop check: the real dialog on a pseudo-terminal, the
// real velmor-sim as module and calibrator (--control), the Loop check window checking 4 inputs
// at 5 points with automatic capture; the calibrator is set to each point as the window asks
// for it. A 5 ms heartbeat timer measures the longest gap of the dialog's event loop; the
// reference in the same run is the dialog polling on its own (250 ms, no window) for as long.
// Also reported: from each point's signal set to its capture (the settle time plus at most one
// poll is the goal).
//   QT_QPA_PLATFORM=offscreen build/bench/bench_loopcheck_gui [settle seconds, default 2]
// (VELMOR_BENCH_VERBOSE=1: each point's time on standard error)
#include "ConfigApp.h"
#include "EventLoopGaps.h"
#include "ConfigDlg.h"
#include "LoopCheckWindow.h"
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
    const std::string settle = argc > 1 ? argv[1] : "2";
    const std::string fifo = "/tmp/velmor-bench-calibrator-" + std::to_string(::getpid());
    SimProcess sim(3, {"--mode", "1", "--control", fifo});
    PortMap map;
    map.Assign(3, sim.LinkPath());
    PortMap::InstallForProcess(map);
    g_ConfigApp.SetAppName("velmor-config");

    CConfigDlg dlg;
    dlg.Create();
    dlg.show();
    auto* ports = dynamic_cast<QComboBox*>(dlg.Control(IDC_PORT));
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM3")));
    auto* modes = dynamic_cast<QComboBox*>(dlg.Control(IDC_MODE));
    modes->setCurrentIndex(1); // the module's 4~20mA mode
    dlg.OnOpen();

    // The loop check, each point set as it is asked.
    dlg.OnSysCommand(IDM_LOOP, 0);
    LoopCheckWindow* window = dlg.Companions()->LoopCheck();
    LoopCheckForm form;
    form.settle = settle;
    window->SetForm(form);
    if (!window->Start()) {
        std::fprintf(stderr, "the check did not start: %s\n", window->Message().c_str());
        return 1;
    }
    const LoopCheckView& view = window->View();
    std::string asked;
    QElapsedTimer sinceSet;
    std::vector<qint64> captureMs;
    size_t captured = 0;
    const auto follow = [&] {
        if (view.Rows().size() > captured) {
            captured = view.Rows().size();
            captureMs.push_back(sinceSet.elapsed());
            if (std::getenv("VELMOR_BENCH_VERBOSE")) std::fprintf(stderr, "%s: %lld ms\n", asked.c_str(), static_cast<long long>(captureMs.back()));
        }
        const std::string ask = view.AskText();
        if (ask != asked && view.Running()) {
            asked = ask;
            // "AI1: set 12.000 mA" or "AI1: open the loop ..."
            const std::string input = ask.substr(0, 3);
            const size_t set = ask.find(": set ");
            const std::string value = set == std::string::npos ? "3.5" : ask.substr(set + 6, ask.find(' ', set + 6) - set - 6);
            std::ofstream(fifo) << input << " " << value << " mA\n";
            sinceSet.start();
        }
        return !view.Running();
    };
    QElapsedTimer checkTime;
    checkTime.start();
    const Gaps during = Beat(follow, 600000);
    const qint64 checkMs = checkTime.elapsed();
    if (view.Running()) {
        std::fprintf(stderr, "the check did not finish: %s\n", view.AskText().c_str());
        return 1;
    }
    window->CloseWindow();

    // The reference: the dialog polling on its own at the window's pace, as long.
    dlg.SetPollInterval(LoopCheckWindow::kPollMs);
    dlg.OnPolling();
    const Gaps polling = Beat([] { return false; }, static_cast<int>(checkMs));
    dlg.OnPolling();
    dlg.OnOpen();

    std::sort(captureMs.begin(), captureMs.end());
    std::printf("loop check of 4 inputs x 5 points + wire break, settle %s s, against velmor-sim (%s)\n",
                settle.c_str(), view.VerdictText().c_str());
    std::printf("%-34s %10s %10s\n", "", "longest gap", "beats");
    std::printf("%-34s %8lld ms %10lld\n", "dialog polling alone (reference)", static_cast<long long>(polling.longestMs),
                static_cast<long long>(polling.beats));
    std::printf("%-34s %8lld ms %10lld\n", "during the loop check", static_cast<long long>(during.longestMs),
                static_cast<long long>(during.beats));
    std::printf("gap during / reference          %7.2fx\n",
                polling.longestMs > 0 ? static_cast<double>(during.longestMs) / static_cast<double>(polling.longestMs) : 0.0);
    if (!captureMs.empty())
        std::printf("signal set to capture: %zu points, min %lld ms, median %lld ms, max %lld ms (poll %d ms)\n",
                    captureMs.size(), static_cast<long long>(captureMs.front()),
                    static_cast<long long>(captureMs[captureMs.size() / 2]), static_cast<long long>(captureMs.back()),
                    LoopCheckWindow::kPollMs);
    return 0;
}
