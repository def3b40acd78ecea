// Reception through the real path: a pseudo-terminal peer streams N bytes into a port that the
// dialog has open (monitor thread, hand-over to the GUI thread, the byte handler, the Receive
// Data Area). For each size: the rate as a multiple of a 115200-baud line's byte rate (11 520
// bytes/s, 8N1), the resident memory per received byte, and the longest time the GUI thread
// took to run a 10 ms timer during the stream. Each size runs in a process of its own, so that
// memory freed by one does not hide what the next one needs.
//
//   build/bench/bench_receive [sizes...]      default: 10000 100000 1000000

#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "resource.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLineByteRate = 115200.0 / 10.0;
constexpr int kGiveUpSeconds = 180;

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

void Stream(int fd, size_t total)
{
    std::vector<uint8_t> chunk(4096);
    size_t sent = 0;
    while (sent < total) {
        const size_t n = std::min(chunk.size(), total - sent);
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, chunk.data() + done, n - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
        sent += n;
    }
}

// One size, in this process: prints "size seconds residentBefore residentAfter maxTimerGapMs".
int RunChild(int argc, char** argv, size_t size)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    PtyPair pty;
    PortMap map;
    map.Assign(3, pty.SlavePath());
    PortMap::InstallForProcess(map);
    CConfigDlg dlg;
    dlg.Create();
    dlg.OnOpen();
    if (dlg.GetDlgItemText(IDC_OPEN) != "Close") return 1;

    // A short stream first, so that what every run needs once (the threads' allocator arenas,
    // the event queue) is in place before the baseline; then a request empties the area.
    Stream(pty.Master(), 1000);
    const auto warmLimit = Clock::now() + std::chrono::seconds(10);
    while (dlg.ReceivedText().size() < 3000 && Clock::now() < warmLimit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    dlg.OnRead();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    const long before = ResidentBytes();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });

    const auto start = Clock::now();
    std::thread peer([&] { Stream(pty.Master(), size); });
    sinceTick.start();
    tick.start();
    const auto limit = start + std::chrono::seconds(kGiveUpSeconds);
    while (dlg.ReceivedText().size() < 3 * size && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tick.stop();
    const long after = ResidentBytes();
    const size_t received = dlg.ReceivedText().size() / 3;
    peer.detach(); // it ends when the port closes, or with the process
    std::printf("%zu %zu %.6f %ld %ld %lld\n", size, received, seconds, before, after,
                static_cast<long long>(longestGap));
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv, std::strtoull(argv[2], nullptr, 10));

    std::vector<std::string> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(argv[i]);
    if (sizes.empty()) sizes = {"10000", "100000", "1000000"};

    std::printf("%10s %10s %12s %14s %14s %14s\n", "bytes", "received", "bytes/s", "x 115200 line", "B resident/B",
                "GUI gap ms");
    for (const std::string& size : sizes) {
        int fds[2];
        if (::pipe(fds) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execl("/proc/self/exe", argv[0], "--child", size.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string out;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        size_t total = 0, received = 0;
        double seconds = 0;
        long before = 0, after = 0;
        long long gap = 0;
        if (std::sscanf(out.c_str(), "%zu %zu %lf %ld %ld %lld", &total, &received, &seconds, &before, &after, &gap) !=
            6) {
            std::fprintf(stderr, "bench_receive: the run of %s bytes failed\n", size.c_str());
            return 1;
        }
        const double rate = received / seconds;
        std::printf("%10zu %10zu %12.0f %14.2f %14.1f %14lld%s\n", total, received, rate, rate / kLineByteRate,
                    received ? static_cast<double>(after - before) / received : 0.0, gap,
                    received < total ? "  (gave up)" : "");
        std::fflush(stdout);
    }
    return 0;
}
