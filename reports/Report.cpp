// velmor-report: a loop check's record (its JSON), or a printable report (the HTML of velmor
// loopcheck --record-html, of the dialog's Save record, or of velmor commission's panel
// report), laid out as the Loop check window's PDF is, and written as a PDF (A4) or as a PNG the
// width of an A4 page at 96 dpi, its pages one below the other. Needs no display.
//   velmor-report RECORD.json|REPORT.html OUTPUT.pdf|OUTPUT.png
#include "LoopRecordFile.h"
#include "LoopReport.h"
#include "ReportPicture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

bool EndsWith(const std::string& text, const char* end)
{
    const std::string tail = end;
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The report's HTML: the file itself, or the report of the record it holds. False after saying why.
bool ReportOf(const std::string& path, const std::string& text, std::string& html)
{
    if (!EndsWith(path, ".json")) {
        html = text;
        return true;
    }
    SavedLoopRecord record;
    std::unique_ptr<LoopCheck> found, left;
    std::string error;
    if (!ParseLoopRecord(text, record, error) || !RebuildLoopChecks(record, found, left, error)) {
        std::fprintf(stderr, "velmor-report: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    html = LoopReportHtml(record.header, *found, left.get(), {record.seal, record.digest});
    if (record.seal == RecordSeal::Altered)
        std::fprintf(stderr, "velmor-report: %s: %s\n", path.c_str(), RecordSealText(record.seal));
    else if (record.seal == RecordSeal::NotSealed)
        std::fprintf(stderr, "velmor-report: %s: %s (no digest: written by an earlier program)\n", path.c_str(),
                     RecordSealText(record.seal));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // No display needed: the page is laid out and drawn off screen unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Qt took the user's locale for the C library: numbers are the records' own, '.' and all.
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 3 || !(EndsWith(argv[1], ".json") || EndsWith(argv[1], ".html") || EndsWith(argv[1], ".htm")) ||
        !(EndsWith(argv[2], ".pdf") || EndsWith(argv[2], ".png"))) {
        std::fprintf(stderr, "usage: velmor-report RECORD.json|REPORT.html OUTPUT.pdf|OUTPUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velmor-report: %s cannot be read\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string html;
    if (!ReportOf(argv[1], text.str(), html)) return 1;
    const std::string output = argv[2];
    if (EndsWith(output, ".pdf")) {
        std::string error;
        if (WriteReportPdf(output, html, error)) return 0;
        std::fprintf(stderr, "velmor-report: %s\n", error.c_str());
        return 1;
    }
    // A4's width at 96 dpi with margins of 15 mm; as tall as the report.
    const int width = 794, margin = 57;
    QTextDocument document;
    PrepareReportDocument(document, html, width - 2 * margin);
    document.setTextWidth(width - 2 * margin);
    const int height = static_cast<int>(document.size().height()) + 2 * margin;
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    document.drawContents(&painter, QRectF(0, 0, width - 2 * margin, height - 2 * margin));
    painter.end();
    if (!page.save(QString::fromStdString(output))) {
        std::fprintf(stderr, "velmor-report: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
