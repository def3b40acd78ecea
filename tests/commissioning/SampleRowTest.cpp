// The one sample format of every log: RFC 4180 fields, UTC times, a row for every read whatever
// its verdict, the inputs in engineering units with their marks.
#include "SampleRow.h"

#include <gtest/gtest.h>

namespace {

// A successful read that the row test copies and alters. Raw 65035 counts as the signed value
// -501, so AI3 is 4 - 501 x 16 / 20000 = 3.5992 mA, written as 3.599 and marked failure low.
SampleRow OkRow()
{
    SampleRow row;
    row.timeMs = 1000000000123;
    row.port = "COM3";
    row.id = 1;
    row.status = "ok";
    SetSampleInputs(row, Model::I20, Mode::FourToTwenty, {0, 10000, 20000, 65035});
    return row;
}

TEST(SampleCsv, FieldsAreQuotedOnlyWhereRfc4180AsksAndQuotesDoubled)
{
    // A comma, a quote, a line feed or a lone carriage return each call for quotes; an empty field
    // and the tilde in a mode name do not.
    const std::pair<const char*, const char*> cases[] = {
        {"COM3", "COM3"},          {"", ""},
        {"a,b", "\"a,b\""},        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {"4~20mA", "4~20mA"},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(CsvField(text), field) << text;
}

TEST(SampleCsv, TimesAreIso8601UtcWithMilliseconds)
{
    EXPECT_EQ(IsoUtcMs(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoUtcMs(1000000000123), "2001-09-09T01:46:40.123Z");
    // One millisecond before the epoch has to round down to the previous second; division toward
    // zero would leave a remainder of -1 ms.
    EXPECT_EQ(IsoUtcMs(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(IsoUtcMs(951782400000), "2000-02-29T00:00:00.000Z"); // a leap day
    EXPECT_EQ(IsoUtcMs(1797508483999), "2026-12-17T11:54:43.999Z");
}

TEST(SampleCsv, ARowHoldsTheInputsRawAndInUnitsOnlyWhenTheReadSucceeded)
{
    EXPECT_EQ(SampleCsvRow(OkRow()),
              "2001-09-09T01:46:40.123Z,COM3,1,KVT-6150-I20,4~20mA,0,10000,20000,65035,4,12,20,3.599,mA,"
              "AI3 failure low,ok\r\n");
    // Model and mode stay filled. The ten fields from AI0_raw to marks go empty but keep their
    // commas, so status stays in its column.
    SampleRow silent = OkRow();
    silent.hasValues = false;
    silent.marks.clear();
    silent.status = "no response";
    EXPECT_EQ(SampleCsvRow(silent), "2001-09-09T01:46:40.123Z,COM3,1,KVT-6150-I20,4~20mA,,,,,,,,,,,no response\r\n");
    EXPECT_EQ(std::string(SampleCsvHeader()),
              "time,port,id,model,mode,AI0_raw,AI1_raw,AI2_raw,AI3_raw,AI0,AI1,AI2,AI3,unit,marks,status\r\n");
}

TEST(SampleCsv, InputsAreInTheUnitsOfModelAndModeWithEveryMarkSeparatedAlike)
{
    struct Case {
        Model model;
        Mode mode;
        std::array<uint16_t, 4> raw;
        const char* tail; // from the model on
    };
    // In 0~20mA raw 65535 is unsigned and reads 65.535 mA; in 4~20mA raw 65036 is -500 and gives
    // 3.6 mA, which already counts as failure low. Marks are joined by a semicolon, so the field
    // needs no quotes.
    const Case cases[] = {
        {Model::I20, Mode::ZeroToTwenty, {0, 1234, 20000, 65535}, "KVT-6150-I20,0~20mA,0,1234,20000,65535,0,1.234,20,65.535,mA,,ok\r\n"},
        {Model::I20, Mode::FourToTwenty, {21000, 0, 0, 65036}, "KVT-6150-I20,4~20mA,21000,0,0,65036,20.8,4,4,3.6,mA,"
                                      "AI0 over range; AI3 failure low,ok\r\n"},
        {Model::V10, Mode::None, {0, 2500, 10000, 5}, "KVT-6150-V10,,0,2500,10000,5,0,2.5,10,0.005,V,,ok\r\n"},
    };
    for (const Case& c : cases) {
        SampleRow row;
        row.timeMs = 0;
        row.port = "/dev/ttyUSB0";
        row.id = 12;
        row.status = "ok";
        SetSampleInputs(row, c.model, c.mode, c.raw);
        EXPECT_EQ(SampleCsvRow(row), std::string("1970-01-01T00:00:00.000Z,/dev/ttyUSB0,12,") + c.tail);
    }
}

} // namespace
