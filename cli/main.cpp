// velmor: the command-line companion of Velmor Configuration. See velmor --help.

#include "CliOptions.h"
#include "Commands.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    CliOptions o;
    std::string error;
    if (!ParseCli(argc, argv, o, error)) {
        std::fprintf(stderr, "velmor: %s\n\n%s", error.c_str(), HelpText(o.command).c_str());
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
    return RunScan(o);
}
