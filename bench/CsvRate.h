#pragma once
// velmor read --csv's rows read ("...,ok") by their own times, for the benchmarks that run
// velmor: the times, and the samples per second they make (the poll rate as the output shows it).

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

// The times of the rows of samples read, in seconds (a failed sample has a row too, not taken).
inline std::vector<double> CsvRowTimes(const std::string& csv)
{
    std::vector<double> times;
    std::istringstream in(csv);
    std::string row;
    std::getline(in, row); // header
    while (std::getline(in, row)) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.size() < 3 || row.compare(row.size() - 3, 3, ",ok") != 0) continue;
        std::tm t{};
        int ms = 0;
        if (std::sscanf(row.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                        &t.tm_sec, &ms) != 7)
            continue;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        times.push_back(static_cast<double>(timegm(&t)) + ms / 1000.0);
    }
    return times;
}

inline double CsvRate(const std::string& csv, size_t& samples)
{
    const std::vector<double> times = CsvRowTimes(csv);
    samples = times.size();
    return times.size() > 1 ? (times.size() - 1) / (times.back() - times.front()) : 0;
}
