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
    default: return std::strerror(error);
    }
}
