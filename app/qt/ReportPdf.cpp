// The loop check's report as a PDF on Linux: the same HTML as the printable report, laid out by
// Qt's rich text on A4, with the error plot (an inline SVG, which rich text does not draw)
// rendered to an image in its place.
#include "QtLoopCheckWindow.h"
#include "ReportPicture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>

namespace {

const QUrl kPlotUrl(QStringLiteral("velmor:plot.png"));

} // namespace

void PrepareReportDocument(QTextDocument& document, std::string html)
{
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
        const std::string image = "<img src=\"" + kPlotUrl.toString().toStdString() + "\" width=\"" +
                                  std::to_string(size.width() / 3) + "\" height=\"" +
                                  std::to_string(size.height() / 3) + "\">";
        html.replace(begin, end + 6 - begin, image);
    }
    document.setHtml(QString::fromStdString(html));
}

bool WriteReportPdf(const std::string& path, const LoopCheckView& view, std::string& error)
{
    const QString target = QString::fromStdString(path);
    const QString temporary = target + QStringLiteral(".partial");
    {
        QPdfWriter pdf(temporary);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Loop check"));
        pdf.setCreator(QStringLiteral("Velmor Configuration"));
        QTextDocument document;
        PrepareReportDocument(document, view.ReportHtml());
        document.print(&pdf);
    }
    QFile::remove(target);
    if (!QFile::exists(temporary) || !QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        error = path + ": cannot be written";
        return false;
    }
    return true;
}
