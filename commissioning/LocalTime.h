#pragma once
// Times as a technician reads them on a report: this machine's local time with its offset from
// UTC ("2026-12-18 06:26:40 +01:00"). The records themselves keep UTC.

#include <cstdint>
#include <string>

// `timeMs`: milliseconds since 1970-01-01 UTC.
std::string LocalTimeText(int64_t timeMs);
