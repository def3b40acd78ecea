#pragma once
// The loop check report laid out by Qt's rich text: for the PDF and for pictures of it.

#include <QTextDocument>

#include <string>

// `html` (the printable report) in `document`, its SVG error plot drawn as an image.
void PrepareReportDocument(QTextDocument& document, std::string html);
