#pragma once
// Calendar dates as a technician gives them ("2027-03-31"): a calibrator's due date against
// the day the check is made.

#include <cstdint>
#include <string>

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar), by arithmetic alone.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

// Whether `text` is a real date, YYYY-MM-DD (no 2027-02-30).
bool IsCalendarDate(const std::string& text);
// Today in this machine's local time, YYYY-MM-DD: dates in that form compare as text.
std::string TodayLocal();
// Whether `date` (YYYY-MM-DD) is before today; false for an empty one (no date given).
bool DateHasPassed(const std::string& date);
