// CPU share of the dialog while it polls at 100 ms: the real dialog on a pseudo-terminal, the
// real velmor-sim (a process of its own, not counted) answering every read, for some seconds
// with the trend window open and, as the reference in the same run, with it closed. The share
// is this process's CPU time (user + system) over the wall time, in % of one core.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_polling_cpu [seconds per run, default 10]
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "resource.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The program's own event loop (it sleeps while there is nothing to do), for `ms`.
void RunEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run {
    double cpuShare = 0; // % of one core
    uint64_t replies = 0;
};

Run Poll(bool trendOpen, int seconds)
{
    CConfigDlg dlg;
    dlg.Create();
    dlg.show();
    auto* ports = dynamic_cast<QComboBox*>(dlg.Control(IDC_PORT));
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM3")));
    dlg.OnOpen();
    dlg.SetPollInterval(100);
    if (trendOpen) dlg.OnSysCommand(IDM_TREND, 0);
    dlg.OnPolling();
    RunEventLoop(1000);

    const uint64_t repliesBefore = dlg.Recorder().Counts().replies;
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunEventLoop(seconds * 1000);
    Run run;
    run.cpuShare = 100.0 * (CpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000);
    run.replies = dlg.Recorder().Counts().replies - repliesBefore;
    dlg.OnPolling();
    dlg.OnOpen();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    SimProcess sim(3, {});
    PortMap map;
    map.Assign(3, sim.LinkPath());
    PortMap::InstallForProcess(map);
    g_ConfigApp.SetAppName("velmor-config");

    const Run closed = Poll(false, seconds);
    const Run open = Poll(true, seconds);
    std::printf("polling at 100 ms for %d s against velmor-sim (CPU of this process, %% of one core)\n", seconds);
    std::printf("%-14s %8s %10s\n", "trend", "CPU %", "replies");
    std::printf("%-14s %8.2f %10llu\n", "closed", closed.cpuShare, static_cast<unsigned long long>(closed.replies));
    std::printf("%-14s %8.2f %10llu\n", "open", open.cpuShare, static_cast<unsigned long long>(open.replies));
    std::printf("open / closed  %7.2fx\n", closed.cpuShare > 0 ? open.cpuShare / closed.cpuShare : 0.0);
    return 0;
}
