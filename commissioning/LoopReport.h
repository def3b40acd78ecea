#pragma once
// The printable report of a loop check: one self-contained HTML file (no script, no file beside
// it) that prints on A4. The verdict and the module at the top, each input's verdict, the table
// of points, the errors drawn against the tolerance band (an inline SVG plot), and a signature
// block for the technician and a witness. Text only: the caller writes it.

#include "LoopRecord.h"
#include "LoopRecordFile.h"

#include <string>

// `text` with what HTML gives a meaning (& < > " ') written as character references.
std::string HtmlText(const std::string& text);

// What a report says of its record's seal: the digest's first 16 hex digits in each page's foot;
// a record altered after it was written has that in place of its verdict, one without a digest
// says it is not sealed.
struct ReportSeal {
    RecordSeal seal = RecordSeal::Sealed;
    std::string digest;
};

// With an as-left run, its table (with each point's drift) follows the as-found table and the
// verdict at the top is the as-left run's. The report of the record these make (sealed, with the
// digest that record carries), or of a record read back with its seal as found.
std::string LoopReportHtml(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft = nullptr);
std::string LoopReportHtml(const LoopRecordHeader& header, const LoopCheck& asFound, const LoopCheck* asLeft,
                           const ReportSeal& seal);
