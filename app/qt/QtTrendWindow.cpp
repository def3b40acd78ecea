/*
 * Draws a chart of recorded readings into an off-screen picture and builds the window around it,
 * with a table of texts and the controls. The time, range and channel controls write into one
 * TrendChoices object that the chart holds by reference, so a change needs only a store and an
 * update(). Refresh copies the recorder's present state into the texts and asks for a repaint. A
 * paint plans the plot, turns the plan into pixel positions, draws frame, grid and texts with
 * QPainter, and last writes traces and limit marks straight into the picture's memory.
 */
#include "QtTrendWindow.h"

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
#include <cstdlib>

namespace {

// Takes 0xRRGGBB apart from the top byte down: 0xCC4400 gives 204, 68, 0. Bits above the low 24
// are masked off.
QColor ColorOf(uint32_t rgb)
{
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF));
}

const QColor kMarkColor(0xcc, 0x44, 0x00);

// A line of one pixel's width into 32-bit pixels (Bresenham), inside width x height only.
void StrokeLine(QRgb* origin, int stride, int width, int height, const TrendLine& l, QRgb rgb)
{
    if (l.x0 == l.x1) { // a column's run, most of what a trace is: straight down the column
        if (l.x0 < 0 || l.x0 >= width) return;
        // Both ends are cut to the area before the loop. A run wholly above it gets a negative
        // bottom, one wholly below gets a top past height - 1, and either way nothing is drawn.
        const int top = std::max(0, std::min(l.y0, l.y1)), bottom = std::min(height - 1, std::max(l.y0, l.y1));
        for (QRgb* pixel = origin + top * stride + l.x0; top <= bottom && pixel <= origin + bottom * stride + l.x0;
             pixel += stride)
            *pixel = rgb;
        return;
    }
    int x = l.x0, y = l.y0;
    const int dx = std::abs(l.x1 - l.x0), dy = -std::abs(l.y1 - l.y0);
    const int sx = l.x0 < l.x1 ? 1 : -1, sy = l.y0 < l.y1 ? 1 : -1;
    // From (0,0) to (3,1), dx is 3, dy is -1 and error starts at 2; the pixels are (0,0), (1,0),
    // (2,1), (3,1). Both step tests use the same doubled error, taken before either changes it, so
    // one pass can move diagonally.
    for (int error = dx + dy;;) {
        // Pixels outside are walked but not written, so a line that leaves the area keeps its
        // slope where it comes back in.
        if (x >= 0 && x < width && y >= 0 && y < height) origin[y * stride + x] = rgb;
        if (x == l.x1 && y == l.y1) break;
        const int twice = 2 * error;
        if (twice >= dy) error += dy, x += sx;
        if (twice <= dx) error += dx, y += sy;
    }
}

} // namespace

TrendChart::TrendChart(const ReadRecorder& recorder, const TrendChoices& choices, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_choices(choices)
{
    setMinimumSize(320, 160);
    // Qt then skips erasing the background, which holds only while DrawFrame fills the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::paintEvent(QPaintEvent*)
{
    DrawFrame();
    QPainter(this).drawImage(0, 0, m_frame);
}

void TrendChart::DrawFrame()
{
    // The picture is kept between paints and made anew only on a resize. Its contents start
    // undefined or stale, hence the full fill that follows.
    if (m_frame.size() != size()) m_frame = QImage(size(), QImage::Format_RGB32);
    m_frame.fill(palette().base().color());
    QPainter p(&m_frame);
    p.setFont(font());
    const QFontMetrics fm(font());
    // The margins make room for the texts: the width of a value label on the left, half a line
    // above for the label of the topmost grid line, and one line below for the times.
    const QRect area = rect().adjusted(fm.horizontalAdvance(QStringLiteral("-20.00")) + 10, fm.height() / 2 + 4, -10,
                                       -(fm.height() + 8));
    p.setPen(palette().mid().color());
    p.drawRect(area.adjusted(0, 0, -1, -1));

    // One column is planned for each pixel between the frame's sides. The floor of 2 also keeps a
    // very narrow widget from turning a negative width into a huge size_t.
    const TrendPlot plot =
        PlanTrendPlot(m_recorder, m_choices, static_cast<size_t>(std::max(2, area.width() - 2)), &m_cache);
    p.setPen(palette().text().color());
    if (plot.empty) {
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No input read yet"));
        return;
    }
    // The plot area inside the frame; the shared plan says where everything stands in it.
    const QRect inner = area.adjusted(1, 1, -1, -1);
    // Positions in the result count from the top left of the inner area, so QPainter calls add
    // inner.left() and inner.top().
    const TrendPixels pixels = TrendPlotPixels(plot, inner.height());
    const QPen gridPen(palette().midlight().color(), 1, Qt::DotLine);
    for (const auto& [y, text] : pixels.valueTicks) {
        p.setPen(gridPen);
        p.drawLine(inner.left(), inner.top() + y, inner.right(), inner.top() + y);
        p.setPen(palette().text().color());
        p.drawText(QRect(0, inner.top() + y - fm.height() / 2, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(text));
    }
    const QRect below(area.left(), area.bottom() + 4, area.width(), fm.height());
    for (const auto& [x, text] : pixels.timeTicks) {
        p.setPen(gridPen);
        p.drawLine(inner.left() + x, inner.top(), inner.left() + x, inner.bottom());
        p.setPen(palette().text().color());
        p.drawText(QRect(inner.left() + x - 40, below.top(), 80, fm.height()), Qt::AlignHCenter,
                   QString::fromStdString(text));
    }
    p.drawText(below, Qt::AlignLeft, QString::fromStdString(plot.timeText));
    p.drawText(below, Qt::AlignRight, QStringLiteral("now"));
    p.setPen(QPen(kMarkColor, 1, Qt::DashLine));
    for (const int y : pixels.limits) p.drawLine(inner.left(), inner.top() + y, inner.right(), inner.top() + y);

    // The painter has to be finished before the picture's memory is written directly.
    p.end();

    // The traces go straight into the picture's pixels: a line costs its pixels and nothing
    // more, whatever the history held.
    const int stride = static_cast<int>(m_frame.bytesPerLine() / 4);
    // Pointing at the inner area's first pixel lets StrokeLine use the plan's coordinates
    // unchanged. The stride is in pixels and spans the whole picture, not just the inner width.
    QRgb* const origin = reinterpret_cast<QRgb*>(m_frame.bits()) + inner.top() * stride + inner.left();
    for (int c = 0; c < kTrendChannels; ++c) {
        // Format_RGB32 expects the top byte to be 0xFF. Channels are drawn in order, so a later
        // one covers an earlier one where they cross.
        const QRgb rgb = 0xFF000000u | TrendChannelRgb(c);
        for (const TrendLine& l : pixels.traces[static_cast<size_t>(c)])
            StrokeLine(origin, stride, inner.width(), inner.height(), l, rgb);
    }
    // Beyond a limit: a mark at the plot's edge, seen even when the range is fixed.
    const QRgb markRgb = kMarkColor.rgb();
    // Each mark is a square of 3 by 3 pixels cut at the borders: at x = 0, y = 0 only 2 by 2
    // remain. Marks come after all traces so that none covers them.
    for (const auto& [x, y] : pixels.marks)
        for (int my = std::max(0, y - 1); my <= std::min(inner.height() - 1, y + 1); ++my)
            for (int mx = std::max(0, x - 1); mx <= std::min(inner.width() - 1, x + 1); ++mx) origin[my * stride + mx] = markRgb;
}

QtTrendWindow::QtTrendWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), m_dialog(dialog)
{
    setWindowTitle(QStringLiteral("Trend"));
    resize(760, 540);
    setObjectName(QStringLiteral("TrendWindow"));
    auto* top = new QVBoxLayout(this);

    auto* controls = new QHBoxLayout;
    auto* spans = m_spans = new QComboBox(this);
    for (const TrendChoice& span : kTrendSpans) spans->addItem(QString::fromLatin1(span.text));
    // Chosen before the signal is connected, so m_choices.spanMs is not written here; the entry
    // shown has to agree with the span TrendChoices starts with.
    spans->setCurrentIndex(1);
    auto* fixed = new QCheckBox(QStringLiteral("Fixed range"), this);
    m_interval = new QComboBox(this);
    for (const TrendChoice& interval : kPollIntervals) {
        m_interval->addItem(QString::fromLatin1(interval.text), static_cast<unsigned>(interval.ms));
        // The dialog's present interval is preselected, also before connecting, so opening the
        // window does not set it again. Without a match the first entry stays selected.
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
        for (int k = 0; k < 4; ++k) {
            auto* label = new QLabel(QStringLiteral("-"), this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Room for a long text is reserved up front, so the columns do not shift as readings
            // change.
            label->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.000 mA (failure high)")));
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)] = label;
            grid->addWidget(label, c + 1, k + 1);
        }
        // The channel number is captured by value because the loop variable is gone when the box
        // is toggled.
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
    connect(m_interval, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_dialog.SetPollInterval(m_interval->itemData(i).toUInt()); });
    // The recorder is emptied first, so that Refresh shows the cleared state at once.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_dialog.Recorder().Reset();
        Refresh();
    });
    Refresh();
}

// The texts change immediately, while update() only schedules a paint, so several calls in a row
// may end in one drawing.
void QtTrendWindow::Refresh()
{
    const ReadRecorder& recorder = m_dialog.Recorder();
    for (int c = 0; c < kTrendChannels; ++c)
        for (int k = 0; k < 4; ++k)
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)]->setText(
                QString::fromStdString(TrendValueText(recorder, c, k)));
    m_counts->setText(QString::fromStdString(TrendCountsText(recorder.Counts())));
    m_chart->update();
}

// Goes through the list, so the connected handler passes the value on to the dialog. An interval
// not in the list is ignored, and the one already selected raises no signal.
void QtTrendWindow::ChoosePollInterval(unsigned ms)
{
    const int index = m_interval->findData(ms);
    if (index >= 0) m_interval->setCurrentIndex(index);
}

void QtTrendWindow::ChooseSpan(int64_t ms)
{
    for (int i = 0; i < 4; ++i)
        if (kTrendSpans[i].ms == ms) m_spans->setCurrentIndex(i);
}

// Reads the label, so the answer is as old as the last Refresh. The indexes are not checked:
// channel must be below kTrendChannels and column from 0 to 3.
std::string QtTrendWindow::ValueText(int channel, int column) const
{
    return m_values[static_cast<size_t>(channel)][static_cast<size_t>(column)]->text().toStdString();
}

std::string QtTrendWindow::CountsText() const
{
    return m_counts->text().toStdString();
}

// grab() paints the chart now, without waiting for a scheduled update. The whole picture is
// searched, so a grid line or text of that colour counts as much as a trace.
bool QtTrendWindow::ChartShows(uint32_t rgb)
{
    const QImage picture = m_chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor wanted = ColorOf(rgb);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == wanted) return true;
    return false;
}
