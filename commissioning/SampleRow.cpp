/*
 * Fills a sample row from raw registers and formats rows as CSV. SetSampleInputs sets model, mode,
 * inputs, unit and marks but leaves time, port, id and status to the caller; SampleCsvRow then
 * writes the fields in the order of SampleCsvHeader, so a column changed in one must change in the
 * other.
 */
#include "SampleRow.h"

#include "InputUnits.h"

#include <cstdio>

void SetSampleInputs(SampleRow& row, Model model, Mode mode, const std::array<uint16_t, 4>& raw)
{
    row.model = ModelName(model);
    row.mode = ModeLabel(model, mode, ModeSpelling::Dialog);
    row.hasValues = true;
    row.raw = raw;
    row.marks.clear();
    for (size_t k = 0; k < raw.size(); ++k) {
        const EngineeringValue v = ToEngineering(model, mode, raw[k]);
        row.value[k] = v.value;
        row.unit = UnitName(v.unit);
        // Value and unit are stored before this skip, so an input in range loses only its mark.
        if (v.mark == RangeMark::InRange) continue;
        if (!row.marks.empty()) row.marks += "; ";
        row.marks += "AI" + std::to_string(k) + " " + RangeMarkName(v.mark);
    }
}

const char* SampleCsvHeader()
{
    return "time,port,id,model,mode,AI0_raw,AI1_raw,AI2_raw,AI3_raw,AI0,AI1,AI2,AI3,unit,marks,status\r\n";
}

std::string IsoUtcMs(int64_t timeMs)
{
    // Days since 1970 to a civil date, by arithmetic alone: the C libraries' gmtime differ
    // before 1970 and on 32-bit times.
    const int64_t millisPerDay = 86400000;
    int64_t days = timeMs / millisPerDay;
    int64_t ofDay = timeMs % millisPerDay;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms becomes day -1
    // with 86399999 ms, which is 1969-12-31T23:59:59.999Z.
    if (ofDay < 0) {
        ofDay += millisPerDay;
        --days;
    }
    // Years are counted from 1 March, which puts the leap day last. Day 0 gives z 719468, era 4,
    // doe 135080, yoe 369, doy 306 and mp 10: day 1, month 1, and year 369 + 1600 + 1 = 1970.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(ofDay / 3600000), static_cast<long long>(ofDay / 60000 % 60),
                  static_cast<long long>(ofDay / 1000 % 60), static_cast<long long>(ofDay % 1000));
    return text;
}

std::string SampleCsvRow(const SampleRow& row)
{
    std::string out = IsoUtcMs(row.timeMs);
    const auto add = [&out](const std::string& field) {
        out.push_back(',');
        out.append(field);
    };
    for (const std::string& f : {row.port, std::to_string(row.id), row.model, row.mode}) add(CsvField(f));
    // A row without values still gets its empty fields, so it keeps all 16 columns.
    for (size_t i = 0; i < 4; ++i) add(row.hasValues ? std::to_string(row.raw[i]) : std::string());
    for (size_t i = 0; i < 4; ++i) add(row.hasValues ? FormatEngineering(row.value[i]) : std::string());
    add(CsvField(row.hasValues ? row.unit : std::string()));
    add(CsvField(row.marks));
    add(CsvField(row.status));
    out.append("\r\n");
    return out;
}
