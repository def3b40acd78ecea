#pragma once
// Why a port could not be opened, in the operator's words: "absent", "busy (held by another
// program)", "permission denied (join the dialout group)", "not a terminal", "a link loop",
// "the machine's console", or the system's text.

#include <string>

// Beside the errno values: the device is the machine's console, which is never opened as a
// port (on our own machines the console is a serial line, and a byte sent there lands on it).
constexpr int ERROR_IS_CONSOLE = 0x10001;

std::string DescribeOpenFailure(int error);
