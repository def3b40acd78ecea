#include "CommandLine.h"

#include <cstdlib>
#include <cstring>

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "0"
#endif

namespace {

const char* const kUsage =
    "usage: velmor-config [--help | --version]\n"
    "\n"
    "Velmor Configuration: set up and check KVT-6150 analog input modules (KVT-6150-I20,\n"
    "KVT-6150-V10) over Modbus RTU on a serial line. Everything is chosen in the dialog.\n"
    "\n"
    "COM numbers: links named com<N> (N = 1..64) in ~/.config/velmor-config/ports (lasting)\n"
    "or $XDG_RUNTIME_DIR/velmor-config/ports (temporary, the simulator's), then the machine's\n"
    "serial adapters in order. What was found is written to standard error at start.\n"
    "\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n";

} // namespace

int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, out);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "velmor-config %s\n", VELMOR_VERSION);
            return 0;
        }
        std::fprintf(err, "velmor-config: unknown option '%s'\n%s", argv[i], kUsage);
        return 2;
    }
    return -1;
}
