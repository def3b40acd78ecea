#pragma once
// The printable report of a loop check: one self-contained HTML file (no script, no file beside
// it) that prints on A4. The verdict and the module at the top, each input's verdict, the table
// of points, the errors drawn against the tolerance band (an inline SVG plot), and a signature
// block for the technician and a witness. Text only: the caller writes it.

#include "LoopRecord.h"

#include <string>

// `text` with what HTML gives a meaning (& < > " ') written as character references.
std::string HtmlText(const std::string& text);

// With an as-left run, its table (with each point's drift) follows the as-found table and the
// verdict at the top is the as-left run's.
std::string LoopReportHtml(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);
