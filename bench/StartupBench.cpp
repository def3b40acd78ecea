// Start-up to the dialog shown: a new process that builds the configuration dialog (with an
// empty port map, so nothing is probed) and shows it, against a new process that shows a bare
// Qt dialog of the same size with one line of text. Rounds alternate; the figures are medians of the time from the
// start of the process to the first turn of its event loop after the window was shown.
//
//   build/bench/bench_startup [rounds, default 15]

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int RunChild(int argc, char** argv, bool bare, int reportFd)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    auto report = [reportFd] {
        const char byte = 1;
        if (::write(reportFd, &byte, 1) != 1) std::_Exit(1);
        std::_Exit(0);
    };
    if (bare) {
        // One line of text, so that it loads the fonts as any dialog with text must.
        QDialog dialog;
        dialog.setFixedSize(625, 449);
        QLabel label(QStringLiteral("Velmor Configuration - KVT-6150-C V1.0"), &dialog);
        dialog.show();
        QTimer::singleShot(0, report);
        return application.exec();
    }
    PortMap::InstallForProcess(PortMap{});
    CConfigDlg dlg;
    dlg.Create();
    dlg.show();
    QTimer::singleShot(0, report);
    return application.exec();
}

double RunOnce(const char* self, const char* mode)
{
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/proc/self/exe", self, "--child", mode, fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char byte = 0;
    const bool shown = ::read(fds[0], &byte, 1) == 1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    if (!shown) {
        std::fprintf(stderr, "bench_startup: the %s child did not show its window\n", mode);
        std::exit(1);
    }
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, std::strcmp(argv[2], "bare") == 0, std::atoi(argv[3]));

    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    std::vector<double> dialog, bare;
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(RunOnce(argv[0], "bare"));
        dialog.push_back(RunOnce(argv[0], "dialog"));
    }
    std::printf("start-up to shown: dialog %.1f ms, bare Qt dialog %.1f ms, ratio %.2fx (medians of %d)\n",
                Median(dialog), Median(bare), Median(dialog) / Median(bare), rounds);
    return 0;
}
