#include "TrendWindow.h"

#include "ConfigDlg.h"
#include "ReadRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr double kWireBreakBelowMa = 3.8;
constexpr double kOverRangeAboveMa = 20.5;

struct SpanChoice {
    const char* text;
    int64_t ms;
};
const SpanChoice kSpans[] = {{"1 min", kMinute}, {"10 min", 10 * kMinute}, {"60 min", 60 * kMinute}, {"All", 0}};

struct IntervalChoice {
    const char* text;
    unsigned ms;
};
const IntervalChoice kIntervals[] = {{"100 ms", 100}, {"200 ms", 200}, {"500 ms", 500}, {"1 s", 1000},
                                     {"2 s", 2000},   {"5 s", 5000},   {"10 s", 10000}};

QString Number(double value)
{
    return QString::fromStdString(FormatEngineering(value));
}

QString SpanText(int64_t ms)
{
    if (ms >= kMinute) return QStringLiteral("-%1 min").arg(static_cast<double>(ms) / kMinute, 0, 'g', 3);
    return QStringLiteral("-%1 s").arg(static_cast<double>(ms) / 1000, 0, 'g', 3);
}

} // namespace

TrendChart::TrendChart(const ReadRecorder& recorder, QWidget* parent) : QWidget(parent), m_recorder(recorder)
{
    setMinimumSize(320, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor TrendChart::ChannelColor(int channel)
{
    static const QColor colors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                    QColor(0x94, 0x67, 0xbd)};
    return colors[channel & 3];
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    const QRect plot = rect().adjusted(fm.horizontalAdvance(QStringLiteral("-20.00")) + 10, fm.height() / 2 + 4, -10,
                                       -(fm.height() + 8));
    p.setPen(palette().mid().color());
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    const SampleStore& store = m_recorder.Store();
    const bool volts = m_recorder.Unit() == InputUnit::Volt;
    const QString unit = QString::fromLatin1(UnitName(m_recorder.Unit()));
    if (store.Size() == 0) {
        p.setPen(palette().text().color());
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No input read yet"));
        return;
    }

    // The span ends at the newest sample; "all" begins at the oldest.
    const int64_t to = store.At(store.Size() - 1).timeMs + 1;
    const int64_t from = m_spanMs > 0 ? to - m_spanMs : store.At(0).timeMs;
    const size_t columns = static_cast<size_t>(std::max(1, plot.width() - 2));
    std::array<std::vector<TrendColumn>, 4> decimated;
    double low = INFINITY, high = -INFINITY;
    for (int c = 0; c < kTrendChannels; ++c) {
        if (!m_shown[static_cast<size_t>(c)]) continue;
        decimated[static_cast<size_t>(c)] = store.Decimate(c, from, to, columns);
        for (const TrendColumn& col : decimated[static_cast<size_t>(c)])
            if (!col.empty) {
                low = std::min(low, static_cast<double>(col.min));
                high = std::max(high, static_cast<double>(col.max));
            }
    }
    if (m_fixedRange || !std::isfinite(low)) {
        low = 0;
        high = volts ? 10 : 20;
    } else {
        const double pad = std::max((high - low) * 0.05, 0.01);
        low -= pad;
        high += pad;
    }
    const auto yOf = [&](double v) {
        return plot.bottom() - 1 - (v - low) / (high - low) * (plot.height() - 2);
    };

    // Grid and value axis.
    p.setPen(palette().text().color());
    for (int i = 0; i <= 4; ++i) {
        const double v = low + (high - low) * i / 4;
        const int y = static_cast<int>(yOf(v));
        p.setPen(QPen(palette().midlight().color(), 1, Qt::DotLine));
        p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        p.setPen(palette().text().color());
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', 2));
    }
    p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), fm.height()), Qt::AlignLeft,
               SpanText(to - from) + QStringLiteral("  (") + unit + QLatin1Char(')'));
    p.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), fm.height()), Qt::AlignRight, QStringLiteral("now"));

    // The limits of the 4~20mA mode.
    const bool marks = m_recorder.FourToTwentyMode();
    if (marks) {
        p.setPen(QPen(QColor(0xcc, 0x44, 0x00), 1, Qt::DashLine));
        for (double limit : {kWireBreakBelowMa, kOverRangeAboveMa}) {
            if (limit < low || limit > high) continue;
            const int y = static_cast<int>(yOf(limit));
            p.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        }
    }

    p.setClipRect(plot.adjusted(1, 1, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int c = 0; c < kTrendChannels; ++c) {
        const std::vector<TrendColumn>& cols = decimated[static_cast<size_t>(c)];
        if (cols.empty()) continue;
        p.setPen(QPen(ChannelColor(c), 1));
        QPointF last;
        bool haveLast = false;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].empty) continue;
            const double x = plot.left() + 1 + static_cast<double>(i);
            const double yMin = yOf(cols[i].min), yMax = yOf(cols[i].max);
            if (haveLast) p.drawLine(last, QPointF(x, (yMin + yMax) / 2));
            p.drawLine(QPointF(x, yMin), QPointF(x, yMax));
            last = QPointF(x, (yMin + yMax) / 2);
            haveLast = true;
            // Out of range: a mark at the plot's edge, so it shows even when the scale is fixed.
            if (marks && (cols[i].min < kWireBreakBelowMa || cols[i].max > kOverRangeAboveMa)) {
                const int y = cols[i].min < kWireBreakBelowMa ? plot.bottom() - 4 : plot.top() + 1;
                p.fillRect(QRectF(x - 1, y, 3, 3), QColor(0xcc, 0x44, 0x00));
            }
        }
    }
}

TrendWindow::TrendWindow(CConfigDlg& dialog)
    : QWidget(&dialog, Qt::Window), m_dialog(dialog)
{
    setWindowTitle(QStringLiteral("Trend"));
    setObjectName(QStringLiteral("TrendWindow"));
    auto* top = new QVBoxLayout(this);

    auto* controls = new QHBoxLayout;
    auto* spans = new QComboBox(this);
    spans->setObjectName(QStringLiteral("span"));
    for (const SpanChoice& span : kSpans) spans->addItem(QString::fromLatin1(span.text));
    spans->setCurrentIndex(1);
    auto* fixed = new QCheckBox(QStringLiteral("Fixed range"), this);
    fixed->setObjectName(QStringLiteral("fixedRange"));
    m_interval = new QComboBox(this);
    m_interval->setObjectName(QStringLiteral("pollInterval"));
    for (const IntervalChoice& interval : kIntervals) {
        m_interval->addItem(QString::fromLatin1(interval.text), interval.ms);
        if (interval.ms == dialog.PollInterval()) m_interval->setCurrentIndex(m_interval->count() - 1);
    }
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("reset"));
    controls->addWidget(new QLabel(QStringLiteral("Time"), this));
    controls->addWidget(spans);
    controls->addWidget(fixed);
    controls->addStretch();
    controls->addWidget(new QLabel(QStringLiteral("Poll interval"), this));
    controls->addWidget(m_interval);
    controls->addWidget(reset);
    top->addLayout(controls);

    m_chart = new TrendChart(dialog.Recorder(), this);
    top->addWidget(m_chart, 1);

    auto* grid = new QGridLayout;
    const char* heads[] = {"", "Now", "Min", "Max", "Mean"};
    for (int col = 0; col < 5; ++col) grid->addWidget(new QLabel(QString::fromLatin1(heads[col]), this), 0, col);
    for (int c = 0; c < kTrendChannels; ++c) {
        auto* shown = new QCheckBox(QStringLiteral("AI%1").arg(c), this);
        shown->setObjectName(QStringLiteral("show%1").arg(c));
        shown->setChecked(true);
        QPalette pal = shown->palette();
        pal.setColor(QPalette::WindowText, TrendChart::ChannelColor(c));
        shown->setPalette(pal);
        m_shown[static_cast<size_t>(c)] = shown;
        grid->addWidget(shown, c + 1, 0);
        for (int k = 0; k < 4; ++k) {
            auto* label = new QLabel(QStringLiteral("-"), this);
            label->setObjectName(QStringLiteral("ai%1_%2").arg(c).arg(k));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.000 mA")));
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)] = label;
            grid->addWidget(label, c + 1, k + 1);
        }
        connect(shown, &QCheckBox::toggled, this, [this, c](bool on) { m_chart->SetChannelShown(c, on); });
    }
    top->addLayout(grid);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("counts"));
    top->addWidget(m_counts);

    connect(spans, &QComboBox::currentIndexChanged, this, [this](int i) { m_chart->SetSpanMs(kSpans[i].ms); });
    connect(fixed, &QCheckBox::toggled, this, [this](bool on) { m_chart->SetFixedRange(on); });
    connect(m_interval, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_dialog.SetPollInterval(m_interval->itemData(i).toUInt()); });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_dialog.Recorder().Reset();
        Refresh();
    });
    Refresh();
}

void TrendWindow::Refresh()
{
    const ReadRecorder& recorder = m_dialog.Recorder();
    const SampleStore& store = recorder.Store();
    const QString unit = QLatin1Char(' ') + QString::fromLatin1(UnitName(recorder.Unit()));
    for (int c = 0; c < kTrendChannels; ++c) {
        auto& labels = m_values[static_cast<size_t>(c)];
        const ChannelStats& stats = store.Stats(c);
        if (store.Size() == 0 || stats.count == 0) {
            for (QLabel* label : labels) label->setText(QStringLiteral("-"));
            continue;
        }
        const TrendSample& newest = store.At(store.Size() - 1);
        const RangeMark mark = newest.mark[static_cast<size_t>(c)];
        labels[0]->setText(Number(newest.value[static_cast<size_t>(c)]) + unit +
                           (mark == RangeMark::InRange ? QString() : QStringLiteral(" (%1)").arg(RangeMarkName(mark))));
        labels[1]->setText(Number(stats.min) + unit);
        labels[2]->setText(Number(stats.max) + unit);
        labels[3]->setText(Number(stats.Mean()) + unit);
    }
    const ReadCounts& counts = recorder.Counts();
    m_counts->setText(QStringLiteral("Replies %1    No response! %2    Check failures %3    Exceptions %4")
                          .arg(counts.replies)
                          .arg(counts.noResponse)
                          .arg(counts.checkFailures)
                          .arg(counts.exceptions));
    m_chart->update();
}
