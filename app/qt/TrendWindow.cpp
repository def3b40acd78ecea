/*
 * Paints recorded readings as joined vertical runs, one per pixel column, in a window that also
 * lists each channel's values and offers the drawing choices. Here the chart converts the plan's
 * values to rows itself, through one scaling function shared by grid, limits and traces. The
 * window owns the choices and the chart only refers to them, so handlers store a value and request
 * a repaint. The polling interval takes another way, to the dialog, and new readings become
 * visible when Refresh is called.
 */
#include "TrendWindow.h"

#include "ConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The shifts bind tighter than the masks, so each byte is moved down first and then cut to 0 to
// 255: 0x0080FF becomes 0, 128, 255.
QColor ColorOf(uint32_t rgb)
{
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF));
}

const QColor kMarkColor(0xcc, 0x44, 0x00);

} // namespace

// Recorder and choices are kept as references and read again at each paint; both must live as long
// as the chart can be painted.
TrendChart::TrendChart(const ReadRecorder& recorder, const TrendChoices& choices, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_choices(choices)
{
    setMinimumSize(320, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::paintEvent(QPaintEvent*)
{
    // The picture is completed before anything reaches the widget, so a half-drawn chart is not
    // seen.
    DrawFrame();
    QPainter(this).drawImage(0, 0, m_frame);
}

void TrendChart::DrawFrame()
{
    if (m_frame.size() != size()) m_frame = QImage(size(), QImage::Format_RGB32);
    m_frame.fill(palette().base().color());
    QPainter p(&m_frame);
    p.setFont(font());
    const QFontMetrics fm(font());
    const QRect area = rect().adjusted(fm.horizontalAdvance(QStringLiteral("-20.00")) + 10, fm.height() / 2 + 4, -10,
                                       -(fm.height() + 8));
    p.setPen(palette().mid().color());
    // A one-pixel outline drawn by QPainter reaches one pixel past the rectangle's width and
    // height, so the rectangle is shrunk to keep the frame inside area.
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // The two pixels taken off the width are the frame's left and right sides. The cache is a
    // member so that it lasts from one paint to the next.
    const TrendPlot plot =
        PlanTrendPlot(m_recorder, m_choices, static_cast<size_t>(std::max(2, area.width() - 2)), &m_cache);
    p.setPen(palette().text().color());
    // Without readings there is no scale to draw by, so the picture ends with the frame and this
    // message.
    if (plot.empty) {
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No input read yet"));
        return;
    }
    // Rows grow downwards, so the fraction is subtracted from the bottom. With area on rows 0 to
    // 99, a fraction of 0 gives row 98, 0.5 gives 49 and 1 gives 0, the frame's own row.
    const auto yOf = [&](double v) { return area.bottom() - 1 - plot.Fraction(v) * (area.height() - 2); };

    for (double v : plot.grid) {
        const int y = static_cast<int>(yOf(v));
        // The pen is set anew in each pass because the label below switches it to the text colour.
        p.setPen(QPen(palette().midlight().color(), 1, Qt::DotLine));
        p.drawLine(area.left() + 1, y, area.right() - 1, y);
        p.setPen(palette().text().color());
        p.drawText(QRect(0, y - fm.height() / 2, area.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', 2));
    }
    const QRect below(area.left(), area.bottom() + 4, area.width(), fm.height());
    p.drawText(below, Qt::AlignLeft, QString::fromStdString(plot.timeText));
    p.drawText(below, Qt::AlignRight, QStringLiteral("now"));
    p.setPen(QPen(kMarkColor, 1, Qt::DashLine));
    for (double limit : plot.limits) {
        const int y = static_cast<int>(yOf(limit));
        p.drawLine(area.left() + 1, y, area.right() - 1, y);
    }
    p.end();

    // The traces go straight into the picture's pixels: one vertical run per column, from its
    // min to its max and on to where the column before it ended, so the trace is joined. A
    // column costs its pixels and nothing more.
    const int top = area.top() + 1, bottom = area.bottom() - 1;
    // Holds a trace between the frame's lines: a value outside a fixed range runs along the edge,
    // and no row outside the plot is ever written. It needs top <= bottom, which the minimum
    // widget height is there to provide.
    const auto clampY = [&](double y) { return std::clamp(static_cast<int>(y), top, bottom); };
    // Rows are stepped in pixels of 4 bytes, using the picture's real line length rather than its
    // width.
    const int stride = static_cast<int>(m_frame.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<QRgb*>(m_frame.bits());
    const QRgb markRgb = kMarkColor.rgb();
    for (int c = 0; c < kTrendChannels; ++c) {
        const std::vector<TrendColumn>& cols = plot.columns[static_cast<size_t>(c)];
        const QRgb rgb = 0xFF000000u | TrendChannelRgb(c);
        // -1 means there is no column to join to. It cannot be mistaken for a row, since clamped
        // rows start at top.
        int lastMiddle = -1;
        for (size_t i = 0; i < cols.size(); ++i) {
            // A column without readings leaves a gap: forgetting the last middle keeps the trace
            // from being drawn across it.
            if (cols[i].empty) {
                lastMiddle = -1;
                continue;
            }
            const int x = area.left() + 1 + static_cast<int>(i);
            // Stops before the frame's right side, should the plan hold more columns than fit.
            if (x >= area.right()) break;
            // The larger value has the smaller row number, so high is the upper end of the run and
            // the loop below counts up from it.
            int high = clampY(yOf(cols[i].max)), low = clampY(yOf(cols[i].min));
            // Taken before the run is stretched, so it stands for this column's own readings.
            // After a column on rows 40 to 50 the middle is 45; a next column on 60 to 70 is drawn
            // from 45 to 70, yet hands on 65.
            const int middle = (high + low) / 2;
            if (lastMiddle >= 0) {
                high = std::min(high, lastMiddle);
                low = std::max(low, lastMiddle);
            }
            for (int y = high; y <= low; ++y) pixels[y * stride + x] = rgb;
            lastMiddle = middle;
            // Beyond a limit: a mark at the plot's edge, seen even when the range is fixed.
            if (const int mark = plot.MarkOf(cols[i])) {
                // A negative mark goes to the lower edge, a positive one to the upper. With bottom
                // at 98 the lower mark fills rows 95 to 97.
                const int markTop = mark < 0 ? bottom - 3 : top;
                for (int y = markTop; y < markTop + 3; ++y)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (x + dx > area.left() && x + dx < area.right()) pixels[y * stride + x + dx] = markRgb;
            }
        }
    }
}

// Being a child of the dialog and a Qt::Window makes this a window of its own that the dialog
// still deletes. Lists and boxes get their first state before their signals are connected, so
// building the window triggers none of the handlers.
TrendWindow::TrendWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), m_dialog(dialog)
{
    setWindowTitle(QStringLiteral("Trend"));
    resize(760, 540);
    setObjectName(QStringLiteral("TrendWindow"));
    auto* top = new QVBoxLayout(this);

    auto* controls = new QHBoxLayout;
    auto* spans = m_spans = new QComboBox(this);
    for (const TrendChoice& span : kTrendSpans) spans->addItem(QString::fromLatin1(span.text));
    spans->setCurrentIndex(1);
    auto* fixed = new QCheckBox(QStringLiteral("Fixed range"), this);
    m_interval = new QComboBox(this);
    for (const TrendChoice& interval : kPollIntervals) {
        // The milliseconds travel with the entry as its data; the change handler and
        // ChoosePollInterval both rely on that rather than on the position.
        m_interval->addItem(QString::fromLatin1(interval.text), static_cast<unsigned>(interval.ms));
        if (interval.ms == dialog.PollInterval()) m_interval->setCurrentIndex(m_interval->count() - 1);
    }
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    controls->addWidget(new QLabel(QStringLiteral("Time"), this));
    controls->addWidget(spans);
    controls->addWidget(fixed);
    controls->addStretch();
    controls->addWidget(new QLabel(QStringLiteral("Poll interval"), this));
    controls->addWidget(m_interval);
    controls->addWidget(reset);
    top->addLayout(controls);

    // The chart gets m_choices itself, not a copy, which is how the handlers below reach it.
    m_chart = new TrendChart(dialog.Recorder(), m_choices, this);
    top->addWidget(m_chart, 1);

    auto* grid = new QGridLayout;
    const char* heads[] = {"", "Now", "Min", "Max", "Mean"};
    for (int col = 0; col < 5; ++col) {
        auto* head = new QLabel(QString::fromLatin1(heads[col]), this);
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(head, 0, col);
    }
    for (int c = 0; c < kTrendChannels; ++c) {
        auto* shown = new QCheckBox(QStringLiteral("AI%1").arg(c), this);
        shown->setChecked(true);
        QPalette pal = shown->palette();
        pal.setColor(QPalette::WindowText, ColorOf(TrendChannelRgb(c)));
        shown->setPalette(pal);
        grid->addWidget(shown, c + 1, 0);
        // k is also the column number given to TrendValueText, so the order of the headings must
        // follow it: now, min, max, mean. Row 0 and column 0 hold the headings and the check
        // boxes, hence the + 1 in both directions.
        for (int k = 0; k < 4; ++k) {
            auto* label = new QLabel(QStringLiteral("-"), this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.000 mA (wire break)")));
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)] = label;
            grid->addWidget(label, c + 1, k + 1);
        }
        connect(shown, &QCheckBox::toggled, this, [this, c](bool on) {
            m_choices.shown[static_cast<size_t>(c)] = on;
            m_chart->update();
        });
    }
    top->addLayout(grid);
    m_counts = new QLabel(this);
    top->addWidget(m_counts);

    connect(spans, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_choices.spanMs = kTrendSpans[i].ms;
        m_chart->update();
    });
    connect(fixed, &QCheckBox::toggled, this, [this](bool on) {
        m_choices.fixedRange = on;
        m_chart->update();
    });
    // Runs for a choice by the user and for one made through ChoosePollInterval alike.
    connect(m_interval, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_dialog.SetPollInterval(m_interval->itemData(i).toUInt()); });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_dialog.Recorder().Reset();
        Refresh();
    });
    // Comes last because it writes to the labels and the chart created above.
    Refresh();
}

void TrendWindow::Refresh()
{
    const ReadRecorder& recorder = m_dialog.Recorder();
    for (int c = 0; c < kTrendChannels; ++c)
        for (int k = 0; k < 4; ++k)
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)]->setText(
                QString::fromStdString(TrendValueText(recorder, c, k)));
    m_counts->setText(QString::fromStdString(TrendCountsText(recorder.Counts())));
    m_chart->update();
}

// findData gives -1 for an interval that is not offered, and the selection then stays as it is.
void TrendWindow::ChoosePollInterval(unsigned ms)
{
    const int index = m_interval->findData(ms);
    if (index >= 0) m_interval->setCurrentIndex(index);
}

// Compares with the four entries of kTrendSpans; the index change then stores the span and
// repaints through the connected handler. An unknown span changes nothing.
void TrendWindow::ChooseSpan(int64_t ms)
{
    for (int i = 0; i < 4; ++i)
        if (kTrendSpans[i].ms == ms) m_spans->setCurrentIndex(i);
}

std::string TrendWindow::ValueText(int channel, int column) const
{
    return m_values[static_cast<size_t>(channel)][static_cast<size_t>(column)]->text().toStdString();
}

std::string TrendWindow::CountsText() const
{
    return m_counts->text().toStdString();
}

bool TrendWindow::ChartShows(uint32_t rgb)
{
    // The picture is painted on the spot, so choices just made are already in it. Converting to
    // RGB32 makes the pixels opaque, as the wanted colour is, so the comparison rests on red,
    // green and blue alone.
    const QImage picture = m_chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor wanted = ColorOf(rgb);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == wanted) return true;
    return false;
}
