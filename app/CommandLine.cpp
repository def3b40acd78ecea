/*
 * Answers the program's arguments without opening the dialog, by filling a CommandLineAnswer with
 * an exit code and the text for either output stream.
 */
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
    // The middle term has to be a std::string, since two plain character pointers cannot be added.
    return kUsageHead + PortMap::WhereComNumbersComeFrom() + kUsageOptions;
}

} // namespace

CommandLineAnswer AnswerCommandLine(int argc, char** argv)
{
    CommandLineAnswer answer;
    // Each branch of the body returns, so only argv[1] decides: "--version --bogus" gives code 0
    // and the version. With no argument the loop is skipped and the code stays -1, which runs the
    // dialog.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            answer.code = 0;
            answer.out = Usage();
            return answer;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            answer.code = 0;
            answer.out = std::string("velmor-config ") + VELMOR_VERSION + "\n";
            return answer;
        }
        answer.code = 2;
        answer.err = std::string("velmor-config: unknown option '") + argv[i] + "'\n" + Usage();
        return answer;
    }
    return answer;
}
