/*
 * Plans the trend chart from the recorder's samples and turns the plan into pixel lines, marks and
 * labels. PlanTrendPlot fixes a time grid, has Columns fill or update each shown channel's
 * columns, then settles the value range, from which ticks and limits follow; TrendPlotPixels maps
 * that plan to a height. The only state kept between calls is the caller's TrendPlotCache, which
 * must stay with the same recorder.
 */
#include "TrendView.h"

#include "InputUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

constexpr int64_t kMinute = 60 * 1000;

std::string SpanText(int64_t ms)
{
    // A span of all that is held is any length: said to a tenth of a minute below ten
    // minutes, in whole minutes (or seconds) otherwise, never "-1.86833 min".
    char text[32];
    const double minutes = static_cast<double>(ms) / kMinute;
    // 112100 ms is 1.868 minutes and reads "-1.9 min"; 45000 ms is under a minute and reads "-45
    // s".
    if (ms >= kMinute)
        std::snprintf(text, sizeof text, minutes < 10 ? "-%.1f min" : "-%.0f min", minutes);
    else
        std::snprintf(text, sizeof text, "-%.0f s", static_cast<double>(ms) / 1000);
    std::string shown = text;
    // The space in the pattern ties it to the decimal before the unit, so "-2.0 min" becomes "-2
    // min" and "-1.9 min" is left alone.
    if (const size_t tenth = shown.find(".0 "); tenth != std::string::npos) shown.erase(tenth, 2);
    return shown;
}

// Decimals enough to tell ticks `step` apart: 0 for 1 and up, 1 for 0.5, 2 for 0.05 ...
int DecimalsOf(double step)
{
    // For 0.05, -log10 is 1.301 and rounds up to 2. The small subtraction keeps a step such as
    // 0.01 from gaining a decimal through rounding error.
    return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// The time axis: a tick every round step back from the right edge ("now"), at most six.
std::vector<TrendTick> TimeTicks(int64_t fromMs, int64_t endMs, int64_t columnMs, size_t columns)
{
    static const int64_t kSteps[] = {1000,       2000,        5000,        10000,       15000,      30000,
                                     kMinute,    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
                                     60 * kMinute, 120 * kMinute, 360 * kMinute, 720 * kMinute, 1440 * kMinute};
    const int64_t spanMs = endMs - fromMs;
    int64_t step = kSteps[std::size(kSteps) - 1];
    // The first step that goes into the span at most six times wins: for 600000 ms one minute goes
    // 10 times, two minutes 5 times, so ticks stand every two minutes. Where none passes, the last
    // entry, a day, stays.
    for (const int64_t s : kSteps)
        if (spanMs / s <= 6) {
            step = s;
            break;
        }
    std::vector<TrendTick> ticks;
    // Starts at the oldest whole multiple inside the span and stops at one step, so "now" itself
    // gets no tick.
    for (int64_t ago = spanMs / step * step; ago >= step; ago -= step) {
        const double column = static_cast<double>(endMs - ago - fromMs) / static_cast<double>(columnMs);
        // Not under the span's own label at the left edge.
        if (column < static_cast<double>(columns) / 8) continue;
        char text[32];
        if (step < kMinute)
            std::snprintf(text, sizeof text, "-%lld s", static_cast<long long>(ago / 1000));
        else if (step < 60 * kMinute)
            std::snprintf(text, sizeof text, "-%lld min", static_cast<long long>(ago / kMinute));
        else
            std::snprintf(text, sizeof text, "-%lld h", static_cast<long long>(ago / (60 * kMinute)));
        ticks.push_back({column, text});
    }
    return ticks;
}

} // namespace

std::vector<TrendTick> RoundTicks(double low, double high, int most)
{
    std::vector<TrendTick> ticks;
    // Written as a negation so that a NaN bound also gives no ticks.
    if (!(high > low) || most < 1) return ticks;
    // From 0 to 20 with `most` 6, rough is 3.33 and magnitude 1; 1 and 2 are too small, so the
    // step is 5 and the ticks are 0, 5, 10, 15 and 20. From 0 to 50 rough is 8.33, even 5 is too
    // small, and the step stays at 10.
    const double rough = (high - low) / most;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * magnitude;
    for (const double f : {1.0, 2.0, 5.0})
        if (f * magnitude >= rough * (1 - 1e-9)) {
            step = f * magnitude;
            break;
        }
    const int decimals = DecimalsOf(step);
    // Each value is k times the step, not a running sum, so errors do not add up. The tolerances
    // keep a tick that falls right on either end.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
        const double value = k * step;
        char text[32];
        // A negative zero, which rounding up a small negative quotient gives, would print as "-0".
        std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
        ticks.push_back({value, text});
    }
    return ticks;
}

TrendPixels TrendPlotPixels(const TrendPlot& plot, int height)
{
    TrendPixels pixels;
    if (plot.empty || height < 2) return pixels;
    // y = (height - 1) x (1 - fraction), rounded and kept inside: thousands a repaint, so plain.
    const double scale = -(height - 1) / (plot.high - plot.low);
    // The added half makes the cast to int round. With 0 to 20 on a height of 101, the scale is -5
    // and the offset 100.5: 12 gives 40.5 and lands on y 40, while 0 gives 100.5 and is held at
    // 100.
    const double offset = (height - 1) * plot.high / (plot.high - plot.low) + 0.5;
    const double bottom = height - 1;
    const auto yOf = [&](double v) {
        const double y = v * scale + offset;
        // Under a fixed range values can lie outside it; they are drawn along the edge.
        return static_cast<int>(y < 0 ? 0 : y > bottom ? bottom : y);
    };
    for (int c = 0; c < kTrendChannels; ++c) {
        const std::vector<TrendColumn>& cols = plot.columns[static_cast<size_t>(c)];
        auto& lines = pixels.traces[static_cast<size_t>(c)];
        lines.reserve(cols.size());
        const TrendColumn* before = nullptr;
        int beforeX = 0;
        for (size_t i = 0; i < cols.size(); ++i) {
            const TrendColumn& col = cols[i];
            if (col.empty) continue;
            const int x = static_cast<int>(i);
            // y grows downwards, so the column's maximum gives the smaller y.
            int top = yOf(col.max), bottom = yOf(col.min);
            // From the last sample before to this column's first, unless too long went by: a
            // line across the empty columns between, or next door the run drawn on to it.
            if (before && col.joined) {
                const int from = yOf(before->last);
                // Next door, this column's vertical line is stretched to the earlier column's last
                // value, which saves a separate line. Across empty columns a sloping line is
                // needed.
                if (x == beforeX + 1) {
                    top = std::min(top, from);
                    bottom = std::max(bottom, from);
                } else {
                    lines.push_back({beforeX, from, x, yOf(col.first)});
                }
            }
            lines.push_back({x, top, x, bottom});
            // One pixel in from the edge, so that the 3 x 3 mark fits whole.
            if (const int mark = plot.MarkOf(col)) pixels.marks.emplace_back(x, mark < 0 ? height - 2 : 1);
            before = &col;
            beforeX = x;
        }
    }
    for (const TrendTick& tick : plot.valueTicks) pixels.valueTicks.emplace_back(yOf(tick.at), tick.text);
    for (const TrendTick& tick : plot.timeTicks)
        pixels.timeTicks.emplace_back(static_cast<int>(std::lround(tick.at)), tick.text);
    for (const double limit : plot.limits) pixels.limits.push_back(yOf(limit));
    return pixels;
}

const TrendChoice kTrendSpans[4] = {{"1 min", kMinute}, {"10 min", 10 * kMinute}, {"60 min", 60 * kMinute}, {"All", 0}};
const TrendChoice kPollIntervals[7] = {{"100 ms", 100}, {"200 ms", 200}, {"500 ms", 500}, {"1 s", 1000},
                                       {"2 s", 2000},   {"5 s", 5000},   {"10 s", 10000}};

uint32_t TrendChannelRgb(int channel)
{
    static const uint32_t colors[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd};
    // The mask wraps the index into the four colours: channel 4 gets channel 0's.
    return colors[channel & 3];
}

int TrendPlot::MarkOf(const TrendColumn& column) const
{
    if (!marks || column.empty) return 0;
    // The band only says that a value is out; the comparison tells on which side. Where a column
    // went past both limits, the low one is reported.
    if (FourToTwentyBand(column.min) != RangeMark::InRange && column.min < kMeasureLowMa) return -1;
    if (FourToTwentyBand(column.max) != RangeMark::InRange && column.max > kMeasureHighMa) return 1;
    return 0;
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Division in C++ rounds towards zero; this rounds down, so times below 0 stay on the same
    // grid: -7 over 4 gives -2, not -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Brings `cache` to the store's state for one channel, working out only what changed.
const std::vector<TrendColumn>& Columns(const SampleStore& store, int channel, int64_t fromMs, int64_t columnMs,
                                        size_t columns, TrendPlotCache& cache)
{
    auto& kept = cache.kept[static_cast<size_t>(channel)];
    const int64_t endMs = fromMs + static_cast<int64_t>(columns) * columnMs;
    const auto decimate = [&](size_t first, size_t last) {
        if (first >= last) return;
        const auto part = store.Decimate(channel, fromMs + static_cast<int64_t>(first) * columnMs,
                                         fromMs + static_cast<int64_t>(last) * columnMs, last - first);
        std::copy(part.begin(), part.end(), kept.begin() + static_cast<std::ptrdiff_t>(first));
    };
    // Kept columns serve only on an unchanged grid that has not moved back, with no reset since.
    // Otherwise the channel is worked out in full.
    const bool sameGrid = cache.valid[static_cast<size_t>(channel)] && cache.resets == store.Resets() &&
                          cache.columnMs == columnMs && cache.columns == columns && endMs >= cache.endMs &&
                          store.Added() >= cache.added;
    // Both ends are whole multiples of columnMs, so this division is exact.
    const size_t shift = sameGrid ? static_cast<size_t>((endMs - cache.endMs) / columnMs) : columns;
    if (!sameGrid || shift >= columns) {
        kept.assign(columns, TrendColumn{});
        decimate(0, columns);
        return kept;
    }
    // With 300 columns and a shift of 2, the column that was newest moves from 299 to 297. It may
    // have been only partly filled, so the work restarts there.
    if (shift > 0) {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(shift));
        kept.resize(columns);
    }
    // New samples fall in the column that was the newest and after it.
    if (store.Added() != cache.added) decimate(columns - 1 - shift, columns);
    // Samples the ring dropped were in the columns up to the oldest held one.
    const int64_t oldestMs = store.At(0).timeMs;
    // With 1000 ms columns and the oldest sample 2500 ms into view, columns 0 to 2 are redone.
    // At(0) needs a store that is not empty, which PlanTrendPlot checks first.
    if (oldestMs > fromMs)
        decimate(0, std::min(columns, static_cast<size_t>((oldestMs - fromMs) / columnMs) + 1));
    return kept;
}

} // namespace

TrendPlot PlanTrendPlot(const ReadRecorder& recorder, const TrendChoices& choices, size_t columns,
                        TrendPlotCache* cache)
{
    TrendPlot plot;
    const SampleStore& store = recorder.Store();
    const bool volts = recorder.Unit() == InputUnit::Volt;
    plot.high = volts ? 10 : 20;
    // The column width below divides by columns - 1, so a single column cannot be planned.
    if (store.Size() == 0 || columns < 2) return plot;
    plot.empty = false;

    // Columns of whole milliseconds on a grid of absolute time; the newest sample is in the
    // last column, and "all" begins before the oldest.
    const int64_t newestMs = store.At(store.Size() - 1).timeMs;
    const int64_t spanMs = choices.spanMs > 0 ? choices.spanMs : std::max<int64_t>(newestMs + 1 - store.At(0).timeMs, 1);
    // Rounded up over one column fewer than there are, as the newest column is usually only partly
    // filled. 600000 ms on 601 columns gives 1000 ms each; with the newest sample at 1234567,
    // endMs is 1235000 and fromMs 634000, which still takes in the span's start at 634567.
    const int64_t columnMs = std::max<int64_t>(1, (spanMs + static_cast<int64_t>(columns) - 2) / static_cast<int64_t>(columns - 1));
    const int64_t endMs = (FloorDiv(newestMs, columnMs) + 1) * columnMs;
    const int64_t fromMs = endMs - static_cast<int64_t>(columns) * columnMs;
    TrendPlotCache scratch;
    TrendPlotCache& kept = cache ? *cache : scratch;

    double low = INFINITY, high = -INFINITY;
    for (int c = 0; c < kTrendChannels; ++c) {
        if (!choices.shown[static_cast<size_t>(c)]) {
            // A hidden channel's columns are not kept up to date, so they must be rebuilt when it
            // is shown again.
            kept.valid[static_cast<size_t>(c)] = false;
            continue;
        }
        auto& cols = plot.columns[static_cast<size_t>(c)];
        cols = Columns(store, c, fromMs, columnMs, columns, kept);
        kept.valid[static_cast<size_t>(c)] = true;
        for (const TrendColumn& col : cols)
            if (!col.empty) {
                low = std::min(low, static_cast<double>(col.min));
                high = std::max(high, static_cast<double>(col.max));
            }
    }
    // Stored only after the loop: every channel's update compares against the previous plan's grid
    // and count. Set earlier, later channels would take stale columns for current ones.
    kept.resets = store.Resets();
    kept.added = store.Added();
    kept.columnMs = columnMs;
    kept.endMs = endMs;
    kept.columns = columns;

    // With no value in view, low is still infinite and the default range stands. The least padding
    // keeps a flat trace from giving a range of zero, which the pixel scale divides by: a steady
    // 12 gets 11.99 to 12.01.
    if (!choices.fixedRange && std::isfinite(low)) {
        const double pad = std::max((high - low) * 0.05, 0.01);
        plot.low = low - pad;
        plot.high = high + pad;
    }
    plot.valueTicks = RoundTicks(plot.low, plot.high, 6);
    plot.timeTicks = TimeTicks(fromMs, endMs, columnMs, columns);
    plot.marks = recorder.FourToTwentyMode();
    if (plot.marks)
        for (double limit : {kMeasureLowMa, kMeasureHighMa})
            if (limit >= plot.low && limit <= plot.high) plot.limits.push_back(limit);
    plot.timeText = SpanText(spanMs) + "  (" + UnitName(recorder.Unit()) + ")";
    return plot;
}

std::string TrendValueText(const ReadRecorder& recorder, int channel, int column)
{
    const SampleStore& store = recorder.Store();
    const ChannelStats& stats = store.Stats(channel);
    // The statistics are counted apart from the held samples, so both must have something to show.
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
