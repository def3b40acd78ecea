#pragma once
// The program's command line. The dialog itself takes no options; these answer without a
// display: --help and --version on standard output, anything else is a usage error.

#include <string>

struct CommandLineAnswer {
    int code = -1;   // the exit code when the command line is fully answered; -1: run the dialog
    std::string out; // for standard output (--help, --version)
    std::string err; // for standard error (a usage error: the option, then the usage)
};

// 0 for --help/--version, 2 for anything else, with the usage in `err`.
CommandLineAnswer AnswerCommandLine(int argc, char** argv);
