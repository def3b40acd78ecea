/*
 * Words the log's file errors: a path joined to the system's reason, and two fixed reasons.
 */
#include "LogFile.h"

#include <cstring>

std::string LogFileReason(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

const char* const kLogNotAFile = "not a regular file (a pipe, a device or a socket cannot hold a log)";
const char* const kLogFileGone = "the file is no longer there (removed, or moved away with its folder)";
