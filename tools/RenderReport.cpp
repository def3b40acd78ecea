// Lays out a printable report (the HTML of a loop check's record, from velmor loopcheck
// --record-html or the dialog's Save record, or velmor commission's panel report) as the PDF of
// the Loop check window does, and writes it as a PDF (OUTPUT.pdf: A4), or as a PNG the width of
// an A4 page at 96 dpi, its pages one below the other (the README's picture).
//   QT_QPA_PLATFORM=offscreen velmor-render-report REPORT.html OUTPUT.pdf|OUTPUT.png
#include "qt/ReportPicture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmor-render-report REPORT.html OUTPUT.pdf|OUTPUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velmor-render-report: %s cannot be read\n", argv[1]);
        return 1;
    }
    std::stringstream html;
    html << in.rdbuf();
    const std::string output = argv[2];
    if (output.size() > 4 && output.compare(output.size() - 4, 4, ".pdf") == 0) {
        std::string error;
        if (WriteReportPdf(output, html.str(), error)) return 0;
        std::fprintf(stderr, "velmor-render-report: %s\n", error.c_str());
        return 1;
    }
    // A4's width at 96 dpi with margins of 15 mm; as tall as the report.
    const int width = 794, margin = 57;
    QTextDocument document;
    PrepareReportDocument(document, html.str());
    document.setTextWidth(width - 2 * margin);
    const int height = static_cast<int>(document.size().height()) + 2 * margin;
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    document.drawContents(&painter, QRectF(0, 0, width - 2 * margin, height - 2 * margin));
    painter.end();
    if (!page.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "velmor-render-report: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
