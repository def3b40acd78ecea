#pragma once
// The program's command line. The dialog itself takes no options; these answer without a
// display: --help and --version on standard output, anything else is a usage error.

#include <cstdio>

// Returns the exit code when the command line is fully answered (0 for --help/--version, 2 for
// an unknown option, with the usage on `err`), or -1 when the dialog should run.
int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);
