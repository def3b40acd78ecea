#pragma once
// The system's description of an error code (errno on Linux, a Win32 error on Windows), for the
// channel's reports.

#include <string>

std::string SystemErrorText(int error);
