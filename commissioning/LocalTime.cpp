/*
 * Formats a UTC millisecond time as local time, deriving the offset by treating the local fields
 * as if they were UTC.
 */
#include "LocalTime.h"

#include "CalendarDate.h"

#include <cstdio>
#include <ctime>

std::string LocalTimeText(int64_t timeMs)
{
    // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
    const int64_t seconds = timeMs >= 0 ? timeMs / 1000 : -((-timeMs + 999) / 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return "";
#else
    if (!localtime_r(&t, &local)) return "";
#endif
    // The offset is what the local fields say less the UTC time they stand for.
    const int64_t localSeconds =
        ((DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 24 + local.tm_hour) * 60 + local.tm_min) *
            60 +
        local.tm_sec;
    const int64_t offsetMinutes = (localSeconds - seconds) / 60;
    // The sign is printed apart from the size, so -90 minutes reads -01:30.
    const int64_t size = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  static_cast<int>(size / 60), static_cast<int>(size % 60));
    return text;
}
