#pragma once
// Cells of the CSV files the tools write (RFC 4180). A spreadsheet runs a cell that begins
// with = + - @ (or a tab or carriage return before one) as a formula: such a cell, unless it is
// a plain number ("-3.5", "+1e-3"), is written with a leading ' so that it stays text.

#include <string>

// `text` as one cell: neutralised as above, then quoted when it holds , " CR or LF.
std::string CsvField(const std::string& text);
// Whether `text` is a plain decimal number: a sign, digits, a point, an exponent.
bool IsPlainNumber(const std::string& text);
// The UTF-8 byte-order mark, which spreadsheets on Windows need to read non-ASCII text right.
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";
