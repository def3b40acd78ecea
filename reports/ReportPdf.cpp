// The loop check's report as a PDF on Linux: the same HTML as the printable report, laid out by
// Qt's rich text on A4, with the error plot (an inline SVG, which rich text does not draw)
// rendered to an image in its place.
#include "ReportPicture.h"

#include "NumberText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>
#include <QTextDocument>
#include <QUrl>

namespace {

const QUrl kPlotUrl(QStringLiteral("velmor:plot.png"));

// The report's style sheet as Qt's rich text reads it. The page rule (A4, margins, the browser's
// page foot) is a browser's, and Qt's parser drops every rule after one it does not know; Qt
// reads lengths in points, not millimetres; and it reads a cell's padding of two lengths as
// none, padding a cell by its table's attribute instead.
std::string QtStyleSheet(std::string css)
{
    if (const size_t page = css.find("@page {"); page != std::string::npos) {
        int depth = 0;
        size_t end = page;
        for (; end < css.size(); ++end) {
            if (css[end] == '{') ++depth;
            else if (css[end] == '}' && --depth == 0) break;
        }
        if (end < css.size()) css.erase(page, end + 1 - page);
    }
    for (size_t at = css.find("mm"); at != std::string::npos; at = css.find("mm", at + 1)) {
        size_t begin = at;
        while (begin > 0 && (std::isdigit(static_cast<unsigned char>(css[begin - 1])) || css[begin - 1] == '.')) --begin;
        double mm = 0;
        size_t used = 0;
        if (begin == at || !ReadNumberText(css.substr(begin, at - begin), mm, used)) continue;
        css.replace(begin, at + 2 - begin, FixedText(mm * 72 / 25.4, 1) + "pt");
        at = begin;
    }
    for (size_t at = css.find(" padding:"); at != std::string::npos; at = css.find(" padding:", at + 11))
        css.replace(at, 9, " x-padding:");
    return css;
}

std::string ForRichText(std::string html)
{
    const size_t style = html.find("<style>"), styleEnd = html.find("</style>");
    if (style != std::string::npos && styleEnd != std::string::npos && style < styleEnd)
        html.replace(style, styleEnd - style, QtStyleSheet(html.substr(style, styleEnd - style)));
    for (size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 6))
        html.insert(at + 6, " cellpadding=\"3\" cellspacing=\"0\"");
    return html;
}

// The page foot the report names itself by (its meta "report-foot"), its character references read.
QString FootOf(const std::string& html)
{
    const std::string key = "<meta name=\"report-foot\" content=\"";
    const size_t begin = html.find(key);
    if (begin == std::string::npos) return QString();
    const size_t end = html.find('"', begin + key.size());
    QTextDocument text;
    text.setHtml(QString::fromStdString(html.substr(begin + key.size(), end - begin - key.size())));
    return text.toPlainText();
}

// The block that starts the part kept on one page (the plot's heading, with the plot and the
// signatures), or an invalid block.
QTextBlock KeptFrom(const QTextDocument& document)
{
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        if (b.text() == QStringLiteral("Error at each point")) return b;
    return QTextBlock();
}

} // namespace

void PrepareReportDocument(QTextDocument& document, std::string html, double width)
{
    html = ForRichText(std::move(html));
    // Rich text breaks a word anywhere when a cell is narrow ("12.00" / "0"); a number or a tag
    // stays whole, and its column takes the room.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    const size_t begin = html.find("<svg");
    const size_t end = html.find("</svg>");
    if (begin != std::string::npos && end != std::string::npos) {
        QSvgRenderer svg(QByteArray::fromStdString(html.substr(begin, end + 6 - begin)));
        const QSize size = svg.defaultSize() * 3; // sharp on paper
        QImage plot(size, QImage::Format_ARGB32);
        plot.fill(Qt::white);
        QPainter painter(&plot);
        svg.render(&painter);
        painter.end();
        document.addResource(QTextDocument::ImageResource, kPlotUrl, plot);
        // The whole plot within the page: scaled down to the text width when wider.
        const double scale = std::min(1.0, width / (size.width() / 3.0));
        const std::string image = "<img src=\"" + kPlotUrl.toString().toStdString() + "\" width=\"" +
                                  std::to_string(static_cast<int>(size.width() / 3 * scale)) + "\" height=\"" +
                                  std::to_string(static_cast<int>(size.height() / 3 * scale)) + "\">";
        html.replace(begin, end + 6 - begin, image);
    }
    document.setHtml(QString::fromStdString(html));
}

bool WriteReportPdf(const std::string& path, const std::string& html, std::string& error)
{
    const std::string temporary = path + ".partial";
    {
        QPdfWriter pdf(QString::fromStdString(temporary));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Velmor Configuration report"));
        pdf.setCreator(QStringLiteral("Velmor Configuration"));
        QPainter painter(&pdf);
        // Laid out in the PDF's own units on the page's text area less the foot (the fonts of
        // the paper, not the screen's, as Qt's own printing lays a page out), and drawn page by
        // page, each with its foot.
        const QRectF area = pdf.pageLayout().paintRectPixels(pdf.resolution());
        const double cssPixel = pdf.resolution() / 96.0; // a browser's pixel, 1/96 inch
        const double footHeight = 10.0 / 25.4 * pdf.resolution(); // 10 mm
        const QSizeF page(area.width(), area.height() - footHeight);
        QTextDocument document;
        document.documentLayout()->setPaintDevice(&pdf);
        document.setPageSize(page);
        PrepareReportDocument(document, html, page.width() / cssPixel);
        // The plot, its heading and the signatures on one page: begun on a new page when they
        // would be split and fit on one.
        if (QTextBlock kept = KeptFrom(document); kept.isValid()) {
            QAbstractTextDocumentLayout* layout = document.documentLayout();
            const double top = layout->blockBoundingRect(kept).top();
            const double bottom = layout->documentSize().height();
            const int firstPage = static_cast<int>(top / page.height());
            const int lastPage = static_cast<int>((bottom - 1) / page.height());
            if (firstPage != lastPage && bottom - top < page.height() * 0.95) {
                QTextCursor cursor(kept);
                QTextBlockFormat format = kept.blockFormat();
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                cursor.setBlockFormat(format);
            }
        }
        const QString foot = FootOf(html);
        const int pages = document.pageCount();
        QFont footFont(QStringLiteral("DejaVu Sans"));
        footFont.setPointSizeF(7);
        for (int p = 0; p < pages; ++p) {
            if (p > 0) pdf.newPage();
            painter.save();
            painter.translate(0, -p * page.height());
            // The layout draws what lies in the page's rectangle; no clip is set on the PDF's
            // painter (with one, LeakSanitizer's tracer crashed at exit in half the runs).
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, p * page.height(), page.width(), page.height());
            document.documentLayout()->draw(&painter, context);
            painter.restore();
            // The foot: the report and its record, the page, and whether the results go on.
            painter.save();
            painter.setFont(footFont);
            painter.setPen(QColor(0x44, 0x44, 0x44));
            const QRectF footArea(0, area.height() - footHeight * 0.8, area.width(), footHeight * 0.8);
            const QString number = QStringLiteral("page %1 of %2").arg(p + 1).arg(pages) +
                                   (p + 1 < pages ? QStringLiteral(", continued on page %1").arg(p + 2) : QString());
            const double numberWidth = QFontMetricsF(footFont, &pdf).horizontalAdvance(number) + 0.1 * footHeight;
            painter.drawText(footArea.adjusted(0, 0, -numberWidth, 0), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                             foot);
            painter.drawText(footArea, Qt::AlignRight | Qt::AlignBottom, number);
            painter.restore();
        }
        painter.end();
    }
    // Renamed over the older file in one step: a reader sees the old report or the new one.
    std::error_code failed;
    if (!std::filesystem::exists(temporary, failed)) failed = std::make_error_code(std::errc::io_error);
    else std::filesystem::rename(temporary, path, failed);
    if (failed) {
        std::filesystem::remove(temporary, failed);
        error = path + ": cannot be written";
        return false;
    }
    return true;
}
