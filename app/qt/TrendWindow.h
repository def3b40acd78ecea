#pragma once
// The trend window: a strip chart of AI0..AI3 from the dialog's reads, each channel's current
// value, min, max and mean since Reset, the counts of the reads' verdicts, and the polling
// interval. It draws what the recorder holds; it holds nothing of its own.

#include <QWidget>

#include <array>
#include <cstdint>

class CConfigDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class ReadRecorder;

// The chart alone: the span of time it shows, cut into one column per pixel.
class TrendChart : public QWidget {
public:
    explicit TrendChart(const ReadRecorder& recorder, QWidget* parent = nullptr);
    void SetSpanMs(int64_t spanMs) { m_spanMs = spanMs; update(); } // 0: all that is held
    void SetFixedRange(bool fixed) { m_fixedRange = fixed; update(); }
    void SetChannelShown(int channel, bool shown) { m_shown[static_cast<size_t>(channel)] = shown; update(); }
    static QColor ChannelColor(int channel);
    QSize sizeHint() const override { return {640, 300}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ReadRecorder& m_recorder;
    int64_t m_spanMs = 10 * 60 * 1000;
    bool m_fixedRange = false;
    std::array<bool, 4> m_shown{true, true, true, true};
};

class TrendWindow : public QWidget {
public:
    explicit TrendWindow(CConfigDlg& dialog);
    // Takes in what the recorder has now (labels and chart).
    void Refresh();
    TrendChart* Chart() const { return m_chart; }
    QComboBox* IntervalList() const { return m_interval; }

private:
    CConfigDlg& m_dialog;
    TrendChart* m_chart;
    QComboBox* m_interval;
    std::array<QCheckBox*, 4> m_shown{};
    std::array<std::array<QLabel*, 4>, 4> m_values{}; // per channel: current, min, max, mean
    QLabel* m_counts;
};
