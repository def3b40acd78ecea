// velmor: the command-line companion of Velmor Configuration. See velmor --help.

#include "CliOptions.h"
#include "Commands.h"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // A reader that goes away (`velmor read | head -2`) makes a write fail, which ends the run
    // with its own status and the line closed cleanly, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    CliOptions o;
    std::string error;
    if (!ParseCli(argc, argv, o, error)) {
        // The line that says what is wrong; the help is one command away.
        const std::string help = KnownCommand(o.command) ? "velmor " + o.command + " --help" : "velmor --help";
        std::fprintf(stderr, "velmor: %s\nsee %s\n", error.c_str(), help.c_str());
        return 2;
    }
    if (o.version) {
        std::printf("velmor %s\n", VELMOR_VERSION);
        return 0;
    }
    if (o.help) {
        std::fputs(HelpText(o.command).c_str(), stdout);
        return 0;
    }
    if (o.command == "ports") return RunPorts(o);
    if (o.command == "get") return RunGet(o);
    if (o.command == "set") return RunSet(o);
    if (o.command == "read") return RunRead(o);
    if (o.command == "loopcheck") return RunLoopCheck(o);
    if (o.command == "commission") return RunCommission(o);
    return RunScan(o);
}
