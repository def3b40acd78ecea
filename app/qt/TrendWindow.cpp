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

namespace {

QColor ColorOf(uint32_t rgb)
{
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF));
}

const QColor kMarkColor(0xcc, 0x44, 0x00);

} // namespace

TrendChart::TrendChart(const ReadRecorder& recorder, const TrendChoices& choices, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_choices(choices)
{
    setMinimumSize(320, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    const QRect area = rect().adjusted(fm.horizontalAdvance(QStringLiteral("-20.00")) + 10, fm.height() / 2 + 4, -10,
                                       -(fm.height() + 8));
    p.setPen(palette().mid().color());
    p.drawRect(area.adjusted(0, 0, -1, -1));

    const TrendPlot plot = PlanTrendPlot(m_recorder, m_choices, static_cast<size_t>(std::max(1, area.width() - 2)));
    p.setPen(palette().text().color());
    if (plot.empty) {
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No input read yet"));
        return;
    }
    const auto yOf = [&](double v) { return area.bottom() - 1 - plot.Fraction(v) * (area.height() - 2); };

    for (double v : plot.grid) {
        const int y = static_cast<int>(yOf(v));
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

    p.setClipRect(area.adjusted(1, 1, -1, -1));
    for (int c = 0; c < kTrendChannels; ++c) {
        const std::vector<TrendColumn>& cols = plot.columns[static_cast<size_t>(c)];
        p.setPen(QPen(ColorOf(TrendChannelRgb(c)), 1));
        QPointF last;
        bool haveLast = false;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].empty) continue;
            const double x = area.left() + 1 + static_cast<double>(i);
            const double yMin = yOf(cols[i].min), yMax = yOf(cols[i].max);
            const QPointF middle(x, (yMin + yMax) / 2);
            if (haveLast) p.drawLine(last, middle);
            p.drawLine(QPointF(x, yMin), QPointF(x, yMax));
            last = middle;
            haveLast = true;
            // Beyond a limit: a mark at the plot's edge, seen even when the range is fixed.
            if (const int mark = plot.MarkOf(cols[i]))
                p.fillRect(QRectF(x - 1, mark < 0 ? area.bottom() - 4 : area.top() + 1, 3, 3), kMarkColor);
        }
    }
}

TrendWindow::TrendWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), m_dialog(dialog)
{
    setWindowTitle(QStringLiteral("Trend"));
    setObjectName(QStringLiteral("TrendWindow"));
    auto* top = new QVBoxLayout(this);

    auto* controls = new QHBoxLayout;
    auto* spans = new QComboBox(this);
    for (const TrendChoice& span : kTrendSpans) spans->addItem(QString::fromLatin1(span.text));
    spans->setCurrentIndex(1);
    auto* fixed = new QCheckBox(QStringLiteral("Fixed range"), this);
    m_interval = new QComboBox(this);
    for (const TrendChoice& interval : kPollIntervals) {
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

    m_chart = new TrendChart(dialog.Recorder(), m_choices, this);
    top->addWidget(m_chart, 1);

    auto* grid = new QGridLayout;
    const char* heads[] = {"", "Now", "Min", "Max", "Mean"};
    for (int col = 0; col < 5; ++col) grid->addWidget(new QLabel(QString::fromLatin1(heads[col]), this), 0, col);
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
    for (int c = 0; c < kTrendChannels; ++c)
        for (int k = 0; k < 4; ++k)
            m_values[static_cast<size_t>(c)][static_cast<size_t>(k)]->setText(
                QString::fromStdString(TrendValueText(recorder, c, k)));
    m_counts->setText(QString::fromStdString(TrendCountsText(recorder.Counts())));
    m_chart->update();
}

void TrendWindow::ChoosePollInterval(unsigned ms)
{
    const int index = m_interval->findData(ms);
    if (index >= 0) m_interval->setCurrentIndex(index);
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
    const QImage picture = m_chart->grab().toImage();
    const QColor wanted = ColorOf(rgb);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == wanted) return true;
    return false;
}
