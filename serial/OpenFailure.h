#pragma once
// Why a port could not be opened, in the operator's words: "absent", "busy (held by another
// program)", "permission denied (join the dialout group)", or the system's text.

#include <string>

std::string DescribeOpenFailure(int error);
