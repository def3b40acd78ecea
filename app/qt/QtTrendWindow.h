#pragma once
// The trend window on Qt: the chart drawn with QPainter from the shared plan, the texts beside
// it, the span, range, channel and polling-interval choices. It holds no data of its own.

#include "TrendView.h"
#include "TrendWindow.h"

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

class QtTrendWindow : public QWidget, public TrendWindow {
public:
    explicit QtTrendWindow(CConfigDlg& dialog);
    void Refresh() override;
    void ChoosePollInterval(unsigned ms) override;
    void ChooseSpan(int64_t ms) override;
    std::string ValueText(int channel, int column) const override;
    std::string CountsText() const override;
    bool ChartShows(uint32_t rgb) override;
    bool IsShown() const override { return isVisible(); }

private:
    CConfigDlg& m_dialog;
    TrendChoices m_choices;
    TrendChart* m_chart;
    QComboBox* m_interval;
    QComboBox* m_spans;
    std::array<std::array<QLabel*, 4>, kTrendChannels> m_values{};
    QLabel* m_counts;
};
