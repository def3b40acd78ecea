// velmor-sim: a simulated KVT-6150 module on a new pseudo-terminal linked as a COM number, or
// on a given serial device. See --help.

#include "ComLink.h"
#include "LinePacing.h"
#include "PortMap.h"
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

struct Options {
    ModuleSettings settings;
    bool waveform = false;
    std::array<uint16_t, 4> inputs{4000, 8000, 12000, 20000};
    unsigned com = 0; // 0: first free
    std::string linksDir;
    std::string device;
    bool pace = false;
    bool verbose = false;
    int delayMs = 0;
    bool corruptCheck = false;
    int truncateTo = -1;
    int garbage = 0;
    bool silent = false;
};

const char* kUsage = R"(usage: velmor-sim [options]

A simulated KVT-6150 analog input module answering Modbus RTU (functions 3 and 6).

Module:
  --model I20|V10        KVT-6150-I20 (registers 0x00A0..0x00A3) or KVT-6150-V10
                         (0x00A0..0x00A2); default I20
  --id N                 module ID 1..254 (default 1)
  --baud-index N         0..7 = 1200 2400 4800 9600 19200 38400 57600 115200 (default 3)
  --parity-index N       0..2 = None Odd Even (default 0)
  --mode N               0 = 0~20mA, 1 = 4~20mA (default 0)
  --inputs A,B,C,D       fixed raw inputs AI0..AI3, thousandths of mA or V
                         (default 4000,8000,12000,20000)
  --waveform             slow waveform per channel (4..20 mA or 0..10 V over a minute)

Line:
  --com N                link the new pseudo-terminal as COM N (default: first free number)
  --links-dir DIR        the port map's links directory (default: the per-user one)
  --device PATH          serve on this serial device instead of a new pseudo-terminal
  --pace                 on a pseudo-terminal, send replies at the configured baud rate
                         (10 bit times a byte, 11 with parity)

Faults (for tests):
  --delay MS             wait before every reply
  --corrupt-check        send replies with a wrong second check byte
  --truncate N           send only the first N bytes of every reply
  --garbage N            send N random bytes before every reply
  --silent               receive, but never answer

  --verbose              print every frame received and sent, in hex
  --help                 this text
)";

bool ParseUnsigned(const char* text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || !end || *end || end == text || v > max) return false;
    out = v;
    return true;
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    enum { MODEL = 1, ID, BAUD, PARITY, MODE, INPUTS, WAVE, COM, LINKS, DEVICE, PACE, DELAY, CORRUPT, TRUNC,
           GARBAGE, SILENT, VERBOSE, HELP };
    static const option kLong[] = {
        {"model", required_argument, nullptr, MODEL},   {"id", required_argument, nullptr, ID},
        {"baud-index", required_argument, nullptr, BAUD}, {"parity-index", required_argument, nullptr, PARITY},
        {"mode", required_argument, nullptr, MODE},     {"inputs", required_argument, nullptr, INPUTS},
        {"waveform", no_argument, nullptr, WAVE},       {"com", required_argument, nullptr, COM},
        {"links-dir", required_argument, nullptr, LINKS}, {"device", required_argument, nullptr, DEVICE},
        {"pace", no_argument, nullptr, PACE},           {"delay", required_argument, nullptr, DELAY},
        {"corrupt-check", no_argument, nullptr, CORRUPT}, {"truncate", required_argument, nullptr, TRUNC},
        {"garbage", required_argument, nullptr, GARBAGE}, {"silent", no_argument, nullptr, SILENT},
        {"verbose", no_argument, nullptr, VERBOSE},     {"help", no_argument, nullptr, HELP},
        {nullptr, 0, nullptr, 0}};
    int c;
    unsigned long v;
    while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
        const char* a = optarg;
        auto bad = [&](const char* what) {
            std::fprintf(stderr, "velmor-sim: bad %s: %s\n", what, a ? a : "");
            return false;
        };
        switch (c) {
        case MODEL:
            if (std::strcmp(a, "I20") == 0)
                o.settings.model = ModuleModel::I20;
            else if (std::strcmp(a, "V10") == 0)
                o.settings.model = ModuleModel::V10;
            else
                return bad("model");
            break;
        case ID:
            if (!ParseUnsigned(a, 254, v) || v < 1) return bad("id");
            o.settings.id = static_cast<uint8_t>(v);
            break;
        case BAUD:
            if (!ParseUnsigned(a, 7, v)) return bad("baud index");
            o.settings.baudIndex = static_cast<uint8_t>(v);
            break;
        case PARITY:
            if (!ParseUnsigned(a, 2, v)) return bad("parity index");
            o.settings.parityIndex = static_cast<uint8_t>(v);
            break;
        case MODE:
            if (!ParseUnsigned(a, 1, v)) return bad("mode");
            o.settings.mode = static_cast<uint8_t>(v);
            break;
        case INPUTS: {
            std::stringstream list(a);
            std::string item;
            int k = 0;
            while (std::getline(list, item, ',')) {
                if (k >= 4 || !ParseUnsigned(item.c_str(), 65535, v)) return bad("inputs");
                o.inputs[k++] = static_cast<uint16_t>(v);
            }
            if (k != 4) return bad("inputs");
            break;
        }
        case WAVE: o.waveform = true; break;
        case COM:
            if (!ParseUnsigned(a, 64, v) || v < 1) return bad("COM number");
            o.com = static_cast<unsigned>(v);
            break;
        case LINKS: o.linksDir = a; break;
        case DEVICE: o.device = a; break;
        case PACE: o.pace = true; break;
        case DELAY:
            if (!ParseUnsigned(a, 600000, v)) return bad("delay");
            o.delayMs = static_cast<int>(v);
            break;
        case CORRUPT: o.corruptCheck = true; break;
        case TRUNC:
            if (!ParseUnsigned(a, 255, v)) return bad("truncate");
            o.truncateTo = static_cast<int>(v);
            break;
        case GARBAGE:
            if (!ParseUnsigned(a, 255, v)) return bad("garbage");
            o.garbage = static_cast<int>(v);
            break;
        case SILENT: o.silent = true; break;
        case VERBOSE: o.verbose = true; break;
        case HELP: std::fputs(kUsage, stdout); std::exit(0);
        default: std::fputs(kUsage, stderr); return false;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "velmor-sim: unexpected argument %s\n", argv[optind]);
        return false;
    }
    return true;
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
    PortMap::Sources sources;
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
