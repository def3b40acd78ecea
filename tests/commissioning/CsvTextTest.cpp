// A cell a spreadsheet would run as a formula stays text in every CSV the tools write.
#include "CsvText.h"
#include "LoopRecord.h"
#include "SampleRow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CellCase {
    const char* text;
    const char* cell;
};

const CellCase kCells[] = {
    {"FT-101", "FT-101"},
    {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
    {"=1+2", "'=1+2"},
    {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
    {"-2+3", "'-2+3"},
    {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
    {"\t=1", "'\t=1"},
    {"\r=1", "\"'\r=1\""},
    {"-", "'-"},
    {"-3.500 m3/h", "'-3.500 m3/h"},
    {"-3.5", "-3.5"},
    {"+12", "+12"},
    {"-1.5e-3", "-1.5e-3"},
    {"-.5", "-.5"},
    {"-e5", "'-e5"},
    {"a=b", "a=b"},
    {"", ""},
};

TEST(CsvCells, AFormulaLikeCellIsNeutralisedAndANumberIsNot)
{
    for (const CellCase& c : kCells) EXPECT_EQ(CsvField(c.text), c.cell) << c.text;
}

// Each writer, with the formula-like text where it takes outside text: the cell is the one above.
TEST(CsvCells, EveryWriterNeutralisesItsTextCells)
{
    for (const CellCase& c : kCells) {
        const std::string text = c.text;
        if (text.empty() || text.find_first_of("\r\n") != std::string::npos) continue;
        SCOPED_TRACE(text);
        const std::string cell = std::string(",") + c.cell + ",";

        SampleRow row;
        row.port = text;
        row.status = "ok";
        EXPECT_NE(SampleCsvRow(row).find(cell), std::string::npos) << SampleCsvRow(row);

        LoopCheckSettings s;
        s.inputs = {0};
        s.pointsPct = {0};
        LoopCheck check(s);
        check.Skip();
        LoopRecordHeader header;
        header.port = text;
        header.tags[0] = text;
        header.technician = text;
        header.equipment = text;
        header.workOrder = text;
        header.asset = text;
        header.equipmentDetail.serial = text;
        // Each cell between commas, the first and last of a row too.
        const auto count = [&cell](const std::string& csv) {
            std::string cells = ",";
            for (const char ch : csv) cells += ch == '\r' ? std::string(",\r") : ch == '\n' ? std::string("\n,") : std::string(1, ch);
            size_t n = 0;
            for (size_t at = 0; (at = cells.find(cell, at)) != std::string::npos; at += cell.size() - 1) ++n;
            return n;
        };
        // port, tag, technician, equipment, work order, asset
        EXPECT_EQ(count(LoopRecordCsv(header, check)), 6u) << LoopRecordCsv(header, check);
        // tag, asset, work order, technician, equipment serial
        EXPECT_EQ(count(LoopRecordCmms(header, check)), 5u) << LoopRecordCmms(header, check);
    }
}

TEST(CsvCells, PlainNumbers)
{
    for (const char* yes : {"0", "-0", "+1", "3.5", "-3.", ".5", "1e3", "-1E+3"}) EXPECT_TRUE(IsPlainNumber(yes)) << yes;
    for (const char* no : {"", "-", "+", ".", "e3", "1e", "1e+", "1.2.3", "1 ", "0x10", "--1"})
        EXPECT_FALSE(IsPlainNumber(no)) << no;
}

} // namespace
