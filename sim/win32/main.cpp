// velmor-sim on Windows: simulated KVT-6150 modules served on TCP (--listen tcp://HOST:PORT or
// rfc2217://HOST:PORT), for the dialog and velmor through a COM number mapped to it. See --help.

#include "ModuleBus.h"
#include "RequestAnswerer.h"
#include "RtuFramer.h"
#include "SimOptions.h"
#include "SimSetup.h"
#include "SocketLine.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

HANDLE g_stop = nullptr; // set by Ctrl-C, Ctrl-Break, the console closing

BOOL WINAPI OnConsoleEvent(DWORD)
{
    ::SetEvent(g_stop);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const int code = ReadCommandLine(argc, argv, VELMOR_VERSION, o); code >= 0) return code;
    // Windows has no pseudo-terminals to link as a COM number, and no named pipes of the kind
    // --control reads: the line is the TCP one.
    if (!o.listening || !o.device.empty() || !o.control.empty()) {
        std::fprintf(stderr, "velmor-sim: on Windows the modules are served on TCP: --listen tcp://HOST:PORT or "
                             "rfc2217://HOST:PORT (no --device, no --control); map a COM number to it with "
                             "velmor ports --map\n");
        return 2;
    }
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    ModuleBus bus;
    std::shared_ptr<Calibrator> calibrator;
    PopulateBus(o, bus, calibrator);
    SocketLine line;
    std::string error;
    if (!line.Start(o.listen, error)) {
        std::fprintf(stderr, "velmor-sim: --listen %s\n", error.c_str());
        return 1;
    }
    SayServing(bus, o.listen.Text());

    RtuFramer framer;
    RequestAnswerer answerer(o, bus, line, [] { return ::WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0; });
    for (;;) {
        // The end of a frame is a silence of 3.5 characters (at least 2 ms).
        const uint32_t speed = std::max<uint32_t>(line.Speed(), 1200);
        const int silenceMs = std::max(2, static_cast<int>(35000 / speed) + 1);
        const SocketLine::Wait w = line.WaitFor(framer.Empty() ? -1 : silenceMs, g_stop);
        if (w == SocketLine::Wait::Stopped) break;
        if (w == SocketLine::Wait::Failed) {
            std::fprintf(stderr, "velmor-sim: the line's wait failed\n");
            return 1;
        }
        if (line.NewClient()) framer = RtuFramer(); // what the client before left unfinished
        if (w == SocketLine::Wait::Quiet) {
            if (auto frame = framer.Silence()) answerer.Handle(*frame);
            continue;
        }
        const std::vector<uint8_t> bytes = line.Take();
        if (framer.Empty()) answerer.RequestBegins();
        for (const uint8_t b : bytes) {
            if (auto frame = framer.Push(b)) {
                answerer.Handle(*frame);
                answerer.RequestBegins(); // for what follows in these bytes
            }
        }
    }
    return 0;
}
