// velmor-sim: simulated KVT-6150 modules on a new pseudo-terminal linked as a COM number, or
// on a given serial device. See --help.

#include "Calibrator.h"
#include "SimSetup.h"
#include "ComLink.h"
#include "ControlPipe.h"
#include "LinePacing.h"
#include "ModuleBus.h"
#include "PortMap.h"
#include "RequestAnswerer.h"
#include "RtuFramer.h"
#include "LineListener.h"
#include "SimLine.h"
#include "SimOptions.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_stop = 0;
// Readable once a stop signal came: a signal that lands between the check of g_stop and the
// wait would otherwise leave the wait without end.
int g_stopPipe[2] = {-1, -1};

void OnSignal(int)
{
    g_stop = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

// A free COM number: no link of that name and no device behind it in the port map.
unsigned FirstFreeCom(const std::string& linksDir)
{
    PortMap::Sources sources = PortMap::PerUser();
    sources.linksDir = linksDir;
    const PortMap map = PortMap::Build(sources);
    for (unsigned n = 1; n <= 64; ++n) {
        std::error_code ec;
        if (!map.PathOf(n) && !fs::exists(fs::symlink_status(linksDir + "/com" + std::to_string(n), ec))) return n;
    }
    return 0;
}

// The line served: a new pseudo-terminal linked as a COM number (in a links folder the port map
// trusts), or --device at the first module's setting. False after saying why; `where` names it.
bool OpenTheLine(const Options& o, const ModuleBus& bus, SimLine& line, ComLink& comLink, LineListener& listener,
                 std::string& where)
{
    std::string error;
    if (!o.device.empty()) {
        const SimulatedModule& first = bus.Module(0);
        if (!line.OpenDevice(o.device, first.BaudRate(), first.ParityLetter(), error)) {
            std::fprintf(stderr, "velmor-sim: %s\n", error.c_str());
            return false;
        }
        where = o.device;
        return true;
    }
    std::string slave;
    if (!line.OpenPseudoTerminal(slave, error)) {
        std::fprintf(stderr, "velmor-sim: %s\n", error.c_str());
        return false;
    }
    // Listening before the link is made: whoever sees the link finds the listener there too.
    if (o.listening && !listener.Start(o.listen, slave, error)) {
        std::fprintf(stderr, "velmor-sim: --listen %s\n", error.c_str());
        return false;
    }
    const std::string linksDir = o.linksDir.empty() ? PortMap::DefaultLinksDirectory() : o.linksDir;
    // A folder made here is private from the start; one that exists already is used only when
    // the port map would trust its links (never changed to make it so).
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(linksDir, ec))) {
        const mode_t mask = ::umask(077);
        fs::create_directories(linksDir, ec);
        ::umask(mask);
        if (ec) {
            std::fprintf(stderr, "velmor-sim: cannot make %s: %s\n", linksDir.c_str(), ec.message().c_str());
            return false;
        }
    }
    if (const std::string why = PortMap::LinksFolderTrouble(linksDir); !why.empty()) {
        std::fprintf(stderr, "velmor-sim: refusing the links folder %s: %s (the tools would not trust its links)\n",
                     linksDir.c_str(), why.c_str());
        return false;
    }
    ComLink::ReclaimStale(linksDir); // links left by simulators that were killed
    const unsigned com = o.com ? o.com : FirstFreeCom(linksDir);
    if (com == 0) {
        std::fprintf(stderr, "velmor-sim: no free COM number\n");
        return false;
    }
    if (!comLink.Create(linksDir, com, slave, error)) {
        std::fprintf(stderr, "velmor-sim: %s\n", error.c_str());
        return false;
    }
    where = "COM" + std::to_string(com) + " (" + slave + ")";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const int code = ReadCommandLine(argc, argv, VELMOR_VERSION, o); code >= 0) return code;

    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("velmor-sim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    ModuleBus bus;
    std::shared_ptr<Calibrator> calibrator;
    PopulateBus(o, bus, calibrator);
    ControlPipe control;
    if (calibrator && !control.Open(o.control, error)) {
        std::fprintf(stderr, "velmor-sim: --control %s: %s\n", o.control.c_str(), error.c_str());
        return 1;
    }

    SimLine line;
    ComLink comLink;
    std::string where;
    LineListener listener;
    if (!OpenTheLine(o, bus, line, comLink, listener, where)) return 1;
    if (o.listening) where += " and " + o.listen.Text();

    SayServing(bus, where);

    if (o.pace) UsePreciseTimers();
    const auto start = std::chrono::steady_clock::now();
    RtuFramer framer;
    RequestAnswerer answerer(o, bus, line, [] { return g_stop != 0; });

    while (!g_stop) {
        // The end of a frame is a silence of 3.5 characters (at least 2 ms).
        const uint32_t speed = std::max<uint32_t>(line.Speed(), 1200);
        const int silenceMs = std::max(2, static_cast<int>(35000 / speed) + 1);
        pollfd fds[3] = {{line.Fd(), POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}, {control.Fd(), POLLIN, 0}};
        // On a pseudo-terminal the quiet line is looked at ten times a second for an exclusive
        // flag that a holder which died left behind.
        const int idleMs = line.OnPseudoTerminal() ? 100 : -1;
        const int r = ::poll(fds, control.Fd() >= 0 ? 3 : 2, framer.Empty() ? idleMs : silenceMs);
        if (fds[1].revents & POLLIN) break;
        if (fds[2].revents & POLLIN) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (const std::string& text : control.TakeLines())
                if (!calibrator->Apply(text, seconds, error))
                    std::fprintf(stderr, "velmor-sim: --control: %s\n", error.c_str());
            if (r == 1) continue;
        }
        const pollfd& p = fds[0];
        if (r < 0) {
            if (errno == EINTR) continue;
            std::perror("velmor-sim: poll");
            break;
        }
        if (r == 0) {
            if (auto frame = framer.Silence()) answerer.Handle(*frame);
            line.ClearStaleExclusive();
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) {
            std::fprintf(stderr, "velmor-sim: the line went away\n");
            break;
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(line.Fd(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            std::fprintf(stderr, "velmor-sim: the line went away\n");
            break;
        }
        if (framer.Empty()) answerer.RequestBegins();
        for (ssize_t i = 0; i < n; ++i) {
            if (auto frame = framer.Push(buffer[i])) {
                answerer.Handle(*frame);
                answerer.RequestBegins(); // for what follows in this read
            }
        }
    }
    return 0;
}
