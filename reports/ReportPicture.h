#pragma once
// The printable reports (a loop check's, a panel's) laid out by Qt's rich text: their PDF on
// Linux and pictures of them.

#include <QTextDocument>

#include <string>

// `html` (a printable report) in `document`, its SVG error plot drawn as an image at most
// `width` wide (the page's text width), words never broken inside (a cell grows instead).
void PrepareReportDocument(QTextDocument& document, std::string html, double width);
// The report as a PDF (Qt's PDF writer, A4), whole or not at all. False with `error`.
bool WriteReportPdf(const std::string& path, const std::string& html, std::string& error);
