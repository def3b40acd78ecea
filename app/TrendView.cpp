#include "TrendView.h"

#include "InputUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr double kWireBreakBelowMa = 3.8;
constexpr double kOverRangeAboveMa = 20.5;

std::string SpanText(int64_t ms)
{
    char text[32];
    if (ms >= kMinute)
        std::snprintf(text, sizeof text, "-%g min", static_cast<double>(ms) / kMinute);
    else
        std::snprintf(text, sizeof text, "-%g s", static_cast<double>(ms) / 1000);
    return text;
}

} // namespace

const TrendChoice kTrendSpans[4] = {{"1 min", kMinute}, {"10 min", 10 * kMinute}, {"60 min", 60 * kMinute}, {"All", 0}};
const TrendChoice kPollIntervals[7] = {{"100 ms", 100}, {"200 ms", 200}, {"500 ms", 500}, {"1 s", 1000},
                                       {"2 s", 2000},   {"5 s", 5000},   {"10 s", 10000}};

uint32_t TrendChannelRgb(int channel)
{
    static const uint32_t colors[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd};
    return colors[channel & 3];
}

int TrendPlot::MarkOf(const TrendColumn& column) const
{
    if (!marks || column.empty) return 0;
    if (column.min < kWireBreakBelowMa) return -1;
    if (column.max > kOverRangeAboveMa) return 1;
    return 0;
}

TrendPlot PlanTrendPlot(const ReadRecorder& recorder, const TrendChoices& choices, size_t columns)
{
    TrendPlot plot;
    const SampleStore& store = recorder.Store();
    const bool volts = recorder.Unit() == InputUnit::Volt;
    plot.high = volts ? 10 : 20;
    if (store.Size() == 0 || columns == 0) return plot;
    plot.empty = false;

    // The span ends at the newest sample; "all" begins at the oldest.
    const int64_t to = store.At(store.Size() - 1).timeMs + 1;
    const int64_t from = choices.spanMs > 0 ? to - choices.spanMs : store.At(0).timeMs;
    double low = INFINITY, high = -INFINITY;
    for (int c = 0; c < kTrendChannels; ++c) {
        if (!choices.shown[static_cast<size_t>(c)]) continue;
        auto& cols = plot.columns[static_cast<size_t>(c)];
        cols = store.Decimate(c, from, to, columns);
        for (const TrendColumn& col : cols)
            if (!col.empty) {
                low = std::min(low, static_cast<double>(col.min));
                high = std::max(high, static_cast<double>(col.max));
            }
    }
    if (!choices.fixedRange && std::isfinite(low)) {
        const double pad = std::max((high - low) * 0.05, 0.01);
        plot.low = low - pad;
        plot.high = high + pad;
    }
    for (int i = 0; i <= 4; ++i) plot.grid.push_back(plot.low + (plot.high - plot.low) * i / 4);
    plot.marks = recorder.FourToTwentyMode();
    if (plot.marks)
        for (double limit : {kWireBreakBelowMa, kOverRangeAboveMa})
            if (limit >= plot.low && limit <= plot.high) plot.limits.push_back(limit);
    plot.timeText = SpanText(to - from) + "  (" + UnitName(recorder.Unit()) + ")";
    return plot;
}

std::string TrendValueText(const ReadRecorder& recorder, int channel, int column)
{
    const SampleStore& store = recorder.Store();
    const ChannelStats& stats = store.Stats(channel);
    if (store.Size() == 0 || stats.count == 0) return "-";
    const std::string unit = std::string(" ") + UnitName(recorder.Unit());
    const TrendSample& newest = store.At(store.Size() - 1);
    switch (column) {
    case 0: {
        const RangeMark mark = newest.mark[static_cast<size_t>(channel)];
        return FormatEngineering(newest.value[static_cast<size_t>(channel)]) + unit +
               (mark == RangeMark::InRange ? "" : std::string(" (") + RangeMarkName(mark) + ")");
    }
    case 1: return FormatEngineering(stats.min) + unit;
    case 2: return FormatEngineering(stats.max) + unit;
    default: return FormatEngineering(stats.Mean()) + unit;
    }
}

std::string TrendCountsText(const ReadCounts& counts)
{
    return "Replies " + std::to_string(counts.replies) + "    No response! " + std::to_string(counts.noResponse) +
           "    Check failures " + std::to_string(counts.checkFailures) + "    Exceptions " +
           std::to_string(counts.exceptions);
}
