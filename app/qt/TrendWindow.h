#pragma once
// The trend window on Qt: the chart drawn with QPainter from the shared plan, the texts beside
// it, the span, range, channel and polling-interval choices. It holds no data of its own.

#include "TrendView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class CConfigDlg;
class QCheckBox;
class QComboBox;
class QLabel;

class TrendChart : public QWidget {
public:
    TrendChart(const ReadRecorder& recorder, const TrendChoices& choices, QWidget* parent);
    QSize sizeHint() const override { return {640, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawFrame();

    const ReadRecorder& m_recorder;
    const TrendChoices& m_choices;
    TrendPlotCache m_cache;
    QImage m_frame; // the chart drawn, then put on the screen in one piece
};

class TrendWindow : public QWidget {
public:
    explicit TrendWindow(CConfigDlg& dialog);
    // Takes in what the recorder has now (texts and chart).
    void Refresh();
    // The user's choice of a polling interval, and of a time span (0: all), in the window's lists.
    void ChoosePollInterval(unsigned ms);
    void ChooseSpan(int64_t ms);
    // What the window shows: a channel's text (0 now, 1 min, 2 max, 3 mean), the counts, and
    // whether the chart, drawn now, holds a colour (0xRRGGBB).
    std::string ValueText(int channel, int column) const;
    std::string CountsText() const;
    bool ChartShows(uint32_t rgb);
    bool IsShown() const { return isVisible(); }

private:
    CConfigDlg& m_dialog;
    TrendChoices m_choices;
    TrendChart* m_chart;
    QComboBox* m_interval;
    QComboBox* m_spans;
    std::array<std::array<QLabel*, 4>, kTrendChannels> m_values{};
    QLabel* m_counts;
};
