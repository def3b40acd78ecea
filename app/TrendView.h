#pragma once
// What the trend window shows, worked out once for both backends, which only draw it: the
// chart's plan for a width in pixels (each column's min and max per channel, the value range,
// the axes' ticks and the 4~20mA limits), the same in pixels for a height (the traces' lines,
// the marks, where each tick and limit stands), and the texts beside it.
//
// A trace joins consecutive samples; where none came for more than twice the polling interval
// it was read at (failed reads, polling stopped, reads of their own) it breaks, so that no line
// stands for values nobody read.

#include "ReadRecorder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TrendChoices {
    int64_t spanMs = 10 * 60 * 1000; // 0: everything held
    bool fixedRange = false;         // 0..20 mA or 0..10 V instead of autoscale
    std::array<bool, kTrendChannels> shown{true, true, true, true};
};

// A tick of an axis: a value (or a time, as a column) and its label.
struct TrendTick {
    double at = 0;
    std::string text;
};

struct TrendPlot {
    bool empty = true; // nothing read yet: the chart says so
    double low = 0, high = 20;
    std::array<std::vector<TrendColumn>, kTrendChannels> columns; // empty for a hidden channel
    std::vector<TrendTick> valueTicks; // the horizontal grid: round values (1, 2 or 5 x 10^n) low to high
    std::vector<TrendTick> timeTicks;  // the vertical grid: column and "-40 s", "-8 min", oldest first
    std::vector<double> limits; // the 4~20mA mode's limits within the range
    bool marks = false;         // columns beyond the limits get a mark
    std::string timeText;       // "-10 min  (mA)"

    // Where a value stands between the range's bottom (0) and top (1).
    double Fraction(double value) const { return (value - low) / (high - low); }
    // Whether a column has a value beyond the limits (only where marks apply): below the
    // wire-break limit (-1), above the over-range limit (+1), or neither (0).
    int MarkOf(const TrendColumn& column) const;
};

// The columns of the last plan, kept by a window between repaints. Columns stand on whole
// multiples of their time width, so after new samples only the newest columns (and, where the
// ring dropped old samples in view, the oldest) are worked out again: a repaint costs the same
// whatever the history held.
struct TrendPlotCache {
    uint64_t resets = ~uint64_t{0};
    uint64_t added = 0;
    int64_t columnMs = 0;
    int64_t endMs = 0;
    size_t columns = 0;
    std::array<bool, kTrendChannels> valid{};
    std::array<std::vector<TrendColumn>, kTrendChannels> kept;
};

// The plan for `columns` pixel columns; `cache` (may be null) makes it cheap the next time.
TrendPlot PlanTrendPlot(const ReadRecorder& recorder, const TrendChoices& choices, size_t columns,
                        TrendPlotCache* cache = nullptr);

// The plan in pixels of a plot area of the plan's columns wide and `height` high (x the
// column, y 0 at the top): each backend strokes these and nothing else.
struct TrendLine {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct TrendPixels {
    std::array<std::vector<TrendLine>, kTrendChannels> traces;
    std::vector<std::pair<int, int>> marks; // the centre of a 3 x 3 mark at the edge the value went past
    std::vector<std::pair<int, std::string>> valueTicks; // y, label
    std::vector<std::pair<int, std::string>> timeTicks;  // x, label
    std::vector<int> limits;                             // y of each limit line
};
TrendPixels TrendPlotPixels(const TrendPlot& plot, int height);

// Round steps for an axis from `low` to `high`: 1, 2 or 5 x 10^n, at least `fewest` of them
// where the range allows, and the values on them, each said with as many decimals as the step
// needs ("4", "8", "12"; "12.05", "12.1").
std::vector<TrendTick> RoundTicks(double low, double high, int fewest);

// The channel's texts beside the chart: 0 the newest value (with its mark), 1 min, 2 max,
// 3 mean since Reset, each with its unit ("12 mA", "3.6 mA (wire break)"); "-" before any read.
std::string TrendValueText(const ReadRecorder& recorder, int channel, int column);
// "Replies 12    No response! 1    Check failures 0    Exceptions 0"
std::string TrendCountsText(const ReadCounts& counts);

// The polling intervals offered (100 ms to 10 s) and the time spans.
struct TrendChoice {
    const char* text;
    int64_t ms;
};
extern const TrendChoice kTrendSpans[4];
extern const TrendChoice kPollIntervals[7];
// The channels' colours, 0xRRGGBB.
uint32_t TrendChannelRgb(int channel);
