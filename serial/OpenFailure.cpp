/*
 * Turns the error number of a failed open into words for the operator; codes that mean the same to
 * them share one text.
 */
#include "OpenFailure.h"

#include <cerrno>
#include <cstring>

std::string DescribeOpenFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return "absent";
    case EBUSY: return "busy (held by another program)";
    case EACCES:
    case EPERM: return "permission denied (join the dialout group)";
    case ENOTTY: return "not a terminal (only serial lines are ports)";
    case ELOOP: return "a link loop";
    case ERROR_IS_CONSOLE: return "the machine's console (never opened as a port)";
    // Other codes get the system's own text.
    default: return std::strerror(error);
    }
}
