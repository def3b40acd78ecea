// velmor-sim: a simulated KVT-6150 module on a new pseudo-terminal linked as a COM number, or
// on a given serial device. See --help.

#include "ComLink.h"
#include "LinePacing.h"
#include "PortMap.h"
#include "SimOptions.h"
#include "RtuFramer.h"
#include "SimulatedModule.h"
#include "TtyDevice.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

std::string HexOf(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

bool WriteAll(int fd, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return true;
}

bool ApplyLine(TtyDevice& device, uint32_t baud, char parity)
{
    LineState state;
    char text[64];
    std::snprintf(text, sizeof text, "baud=%u parity=%c data=8 stop=1", baud, parity);
    return device.GetState(state) && TtyDevice::BuildState(text, state) && device.SetState(state);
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

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) return 2;
    if (o.answered == Options::Answered::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.answered == Options::Answered::Version) {
        std::printf("velmor-sim %s\n", VELMOR_VERSION);
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SimulatedModule module(o.settings, o.waveform ? WaveformInputs(o.settings) : FixedInputs(o.inputs));

    int lineFd = -1;
    int keepSlaveOpen = -1;
    bool onPty = o.device.empty();
    TtyDevice device;
    ComLink comLink;
    std::string linkPath;
    std::string where;

    if (onPty) {
        lineFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (lineFd < 0 || ::grantpt(lineFd) != 0 || ::unlockpt(lineFd) != 0) {
            std::perror("velmor-sim: pseudo-terminal");
            return 1;
        }
        const std::string slave = ::ptsname(lineFd);
        // Held open so the line never hangs up between the tool's opens; raw so nothing echoes.
        keepSlaveOpen = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (keepSlaveOpen >= 0 && ::tcgetattr(keepSlaveOpen, &t) == 0) {
            cfmakeraw(&t);
            ::tcsetattr(keepSlaveOpen, TCSANOW, &t);
        }
        const std::string linksDir = o.linksDir.empty() ? PortMap::DefaultLinksDirectory() : o.linksDir;
        std::error_code ec;
        fs::create_directories(linksDir, ec);
        ::chmod(linksDir.c_str(), 0700);
        ComLink::ReclaimStale(linksDir); // links left by simulators that were killed
        const unsigned com = o.com ? o.com : FirstFreeCom(linksDir);
        if (com == 0) {
            std::fprintf(stderr, "velmor-sim: no free COM number\n");
            return 1;
        }
        std::string error;
        if (!comLink.Create(linksDir, com, slave, error)) {
            std::fprintf(stderr, "velmor-sim: %s\n", error.c_str());
            return 1;
        }
        linkPath = comLink.Path();
        where = "COM" + std::to_string(com) + " (" + slave + ")";
    } else {
        if (!device.Open(o.device)) {
            std::fprintf(stderr, "velmor-sim: cannot open %s: %s\n", o.device.c_str(), std::strerror(errno));
            return 1;
        }
        if (!ApplyLine(device, module.BaudRate(), module.ParityLetter())) {
            std::fprintf(stderr, "velmor-sim: cannot set up %s: %s\n", o.device.c_str(), std::strerror(errno));
            return 1;
        }
        lineFd = device.Fd();
        where = o.device;
    }

    std::printf("velmor-sim: %s, ID %u, %u baud, parity %c, serving on %s\n",
                o.settings.model == ModuleModel::I20 ? "KVT-6150-I20" : "KVT-6150-V10", o.settings.id,
                module.BaudRate(), module.ParityLetter(), where.c_str());
    std::fflush(stdout);

    if (o.pace) UsePreciseTimers();
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random(6150);
    RtuFramer framer;

    auto handle = [&](const std::vector<uint8_t>& frame) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (o.verbose) std::printf("rx %s\n", HexOf(frame).c_str());
        const uint32_t baud = module.BaudRate();
        const char parity = module.ParityLetter();
        auto reply = module.Answer(frame, seconds);
        if (!reply) {
            if (o.verbose) std::printf("-- ignored\n");
            std::fflush(stdout);
            return;
        }
        if (o.silent) {
            std::fflush(stdout);
            return;
        }
        if (o.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
        std::vector<uint8_t> out;
        for (int i = 0; i < o.garbage; ++i) out.push_back(static_cast<uint8_t>(random()));
        if (o.corruptCheck && !reply->empty()) reply->back() ^= 0x5A;
        if (o.truncateTo >= 0 && static_cast<size_t>(o.truncateTo) < reply->size()) reply->resize(o.truncateTo);
        out.insert(out.end(), reply->begin(), reply->end());
        if (o.pace && onPty) {
            WritePaced(out.data(), out.size(), baud, parity, [&](const uint8_t* b) { return WriteAll(lineFd, b, 1); });
        } else {
            WriteAll(lineFd, out.data(), out.size());
        }
        if (o.verbose) std::printf("tx %s\n", HexOf(out).c_str());
        std::fflush(stdout);
        // A new baud rate or parity switches the line after the echo.
        if (!onPty && (module.BaudRate() != baud || module.ParityLetter() != parity)) {
            ::tcdrain(lineFd);
            ApplyLine(device, module.BaudRate(), module.ParityLetter());
        }
    };

    while (!g_stop) {
        // The end of a frame is a silence of 3.5 characters (at least 2 ms).
        const int silenceMs = std::max(2, static_cast<int>(35000 / module.BaudRate()) + 1);
        pollfd p{lineFd, POLLIN, 0};
        const int r = ::poll(&p, 1, framer.Empty() ? -1 : silenceMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::perror("velmor-sim: poll");
            break;
        }
        if (r == 0) {
            if (auto frame = framer.Silence()) handle(*frame);
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) {
            std::fprintf(stderr, "velmor-sim: the line went away\n");
            break;
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(lineFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            std::fprintf(stderr, "velmor-sim: the line went away\n");
            break;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (auto frame = framer.Push(buffer[i])) handle(*frame);
    }

    if (keepSlaveOpen >= 0) ::close(keepSlaveOpen);
    if (onPty && lineFd >= 0) ::close(lineFd);
    return 0;
}
