/*
 * Converts civil dates to day numbers, checks typed dates and compares them with the local day.
 * DateHasPassed compares text, so it relies on zero-padded YYYY-MM-DD.
 */
#include "CalendarDate.h"

#include <cstdio>
#include <ctime>

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years run from March, so a leap day comes last and shifts no other month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

bool IsCalendarDate(const std::string& text)
{
    int y = 0, m = 0, d = 0, used = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != 10 ||
        text[4] != '-' || text[7] != '-' || m < 1 || m > 12 || d < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string TodayLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

bool DateHasPassed(const std::string& date)
{
    return !date.empty() && date < TodayLocal();
}
