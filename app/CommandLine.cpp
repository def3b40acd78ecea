#include "CommandLine.h"

#include "PortMap.h"

#include <cstdlib>
#include <cstring>
#include <string>

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "0"
#endif

namespace {

const char* const kUsageHead =
    "usage: velmor-config [--help | --version]\n"
    "\n"
    "Velmor Configuration: set up and check KVT-6150 analog input modules (KVT-6150-I20,\n"
    "KVT-6150-V10) over Modbus RTU on a serial line. Everything is chosen in the dialog.\n"
    "\n";
const char* const kUsageOptions =
    "\n"
    "\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n";

// The COM paragraph is the platform's own.
std::string Usage()
{
    return kUsageHead + PortMap::WhereComNumbersComeFrom() + kUsageOptions;
}

} // namespace

int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage().c_str(), out);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "velmor-config %s\n", VELMOR_VERSION);
            return 0;
        }
        std::fprintf(err, "velmor-config: unknown option '%s'\n%s", argv[i], Usage().c_str());
        return 2;
    }
    return -1;
}
