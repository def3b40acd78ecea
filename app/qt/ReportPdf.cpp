// The loop check's report as a PDF on Linux: the same HTML as the printable report, laid out by
// Qt's rich text on A4, with the error plot (an inline SVG, which rich text does not draw)
// rendered to an image in its place.
#include "ReportPicture.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextOption>
#include <QTextDocument>
#include <QUrl>

namespace {

const QUrl kPlotUrl(QStringLiteral("velmor:plot.png"));

} // namespace

void PrepareReportDocument(QTextDocument& document, std::string html, double width)
{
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
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Velmor Configuration report"));
        pdf.setCreator(QStringLiteral("Velmor Configuration"));
        QTextDocument document;
        // Laid out as a browser lays out a page, at 96 pixels an inch on the page's text area,
        // and scaled to the paper by print().
        const QSizeF text = pdf.pageLayout().paintRect(QPageLayout::Point).size() * (96.0 / 72.0);
        document.setPageSize(text);
        PrepareReportDocument(document, html, text.width());
        document.print(&pdf);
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
