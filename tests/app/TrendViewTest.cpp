// The trend's plan: the columns kept between repaints are the ones a fresh plan works out,
// whatever came in between (new samples, a wrapped ring, a Reset, a hidden channel); the plan
// in pixels that both backends stroke (where a trace is joined and where it breaks, the axes'
// ticks); and the texts beside the chart.
#include "TrendView.h"

#include "Crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

struct Feeder {
    ReadRecorder recorder{500}; // a small ring, so that it wraps
    ModuleSelections selections;
    int64_t now = 1'000'000;
    uint64_t block = 0; // the channel's number of the last request
    size_t n = 0;
    int32_t pollMs = 100; // the polling interval the reads are sent at (0: reads of their own)

    void Add(size_t count, int64_t stepMs = 100)
    {
        for (size_t k = 0; k < count; ++k, ++n) {
            uint8_t frame[13] = {1, 3, 8};
            for (int c = 0; c < 4; ++c) {
                const auto raw = static_cast<uint16_t>(10000 + 9000 * std::sin(static_cast<double>(n) * (0.05 + c * 0.03)));
                frame[3 + 2 * c] = static_cast<uint8_t>(raw >> 8);
                frame[4 + 2 * c] = static_cast<uint8_t>(raw & 0xFF);
            }
            const uint16_t check = Crc16(frame, 11);
            frame[11] = static_cast<uint8_t>(check >> 8);
            frame[12] = static_cast<uint8_t>(check & 0xFF);
            const ReadContext read{"COM1", selections, 9600, 'N', pollMs};
            recorder.RequestQueued(++block, &read, block - 1, now += stepMs);
            for (uint8_t byte : frame) recorder.LineByte(byte, block, now);
        }
    }
};

void ExpectSameColumns(const TrendPlot& kept, const TrendPlot& fresh, const char* when)
{
    ASSERT_EQ(kept.empty, fresh.empty) << when;
    EXPECT_EQ(kept.low, fresh.low) << when;
    EXPECT_EQ(kept.high, fresh.high) << when;
    for (int c = 0; c < kTrendChannels; ++c) {
        const auto& a = kept.columns[static_cast<size_t>(c)];
        const auto& b = fresh.columns[static_cast<size_t>(c)];
        ASSERT_EQ(a.size(), b.size()) << when << " AI" << c;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].empty, b[i].empty) << when << " AI" << c << " column " << i;
            if (!a[i].empty && !b[i].empty) {
                EXPECT_EQ(a[i].min, b[i].min) << when << " AI" << c << " column " << i;
                EXPECT_EQ(a[i].max, b[i].max) << when << " AI" << c << " column " << i;
            }
        }
    }
}

TEST(TrendView, ColumnsKeptBetweenRepaintsAreTheColumnsOfAFreshPlan)
{
    for (const int64_t span : {int64_t{10'000}, int64_t{60'000}, int64_t{0}}) {
        SCOPED_TRACE("span " + std::to_string(span));
        Feeder feed;
        TrendChoices choices;
        choices.spanMs = span;
        TrendPlotCache cache;
        const size_t columns = 37;
        const auto check = [&](const char* when) {
            ExpectSameColumns(PlanTrendPlot(feed.recorder, choices, columns, &cache),
                              PlanTrendPlot(feed.recorder, choices, columns), when);
        };
        feed.Add(3);
        check("first samples");
        for (int round = 0; round < 40; ++round) {
            feed.Add(1 + static_cast<size_t>(round % 7) * 3, round % 5 == 0 ? 700 : 100);
            check("more samples");
        }
        check("nothing new"); // a plain repaint
        feed.Add(800); // past the ring's capacity: the oldest samples went
        check("wrapped ring");
        choices.shown[2] = false;
        feed.Add(5);
        check("a channel hidden");
        choices.shown[2] = true;
        feed.Add(5);
        check("shown again");
        feed.recorder.Reset();
        feed.Add(4);
        check("after Reset");
    }
}

TEST(TrendView, AllBeginsBeforeTheOldestSampleAndEndsWithTheNewest)
{
    Feeder feed;
    feed.Add(250);
    TrendChoices choices;
    choices.spanMs = 0;
    const TrendPlot plot = PlanTrendPlot(feed.recorder, choices, 50);
    for (int c = 0; c < kTrendChannels; ++c) {
        const auto& cols = plot.columns[static_cast<size_t>(c)];
        ASSERT_EQ(cols.size(), 50u);
        EXPECT_FALSE(cols.back().empty);
        float low = INFINITY, high = -INFINITY;
        for (const TrendColumn& col : cols)
            if (!col.empty) {
                low = std::min(low, col.min);
                high = std::max(high, col.max);
            }
        EXPECT_EQ(low, feed.recorder.Store().Stats(c).min) << "AI" << c;
        EXPECT_EQ(high, feed.recorder.Store().Stats(c).max) << "AI" << c;
    }
}

TEST(TrendView, TheRangeIsFixedOrFitsTheShownChannelsAndTheLimitsOfTheModeAreMarked)
{
    Feeder feed;
    feed.selections.mode = 1; // 4~20mA
    feed.Add(20);
    TrendChoices choices;
    choices.fixedRange = true;
    TrendPlot plot = PlanTrendPlot(feed.recorder, choices, 40);
    EXPECT_EQ(plot.low, 0);
    EXPECT_EQ(plot.high, 20);
    EXPECT_TRUE(plot.marks);
    EXPECT_EQ(plot.limits, std::vector<double>{3.8}); // 20.5 is above the fixed range
    EXPECT_EQ(plot.timeText, "-10 min  (mA)");
    choices.fixedRange = false;
    plot = PlanTrendPlot(feed.recorder, choices, 40);
    EXPECT_LT(plot.low, plot.high);
    EXPECT_GE(plot.low, 3.0);
    TrendColumn low{false, 3.7f, 5.0f}, high{false, 19.0f, 20.6f}, fine{false, 4.0f, 20.0f};
    EXPECT_EQ(plot.MarkOf(low), -1);
    EXPECT_EQ(plot.MarkOf(high), 1);
    EXPECT_EQ(plot.MarkOf(fine), 0);
}

TEST(TrendView, TheSpanOfAllThatIsHeldIsSaidRounded)
{
    struct Case {
        size_t samples;
        int64_t stepMs;
        const char* text;
    };
    for (const Case& c : {Case{375, 300, "-1.9 min  (mA)"}, Case{201, 300, "-1 min  (mA)"}, Case{100, 100, "-10 s  (mA)"}}) {
        Feeder feed;
        feed.Add(c.samples, c.stepMs);
        TrendChoices choices;
        choices.spanMs = 0; // All
        EXPECT_EQ(PlanTrendPlot(feed.recorder, choices, 40).timeText, c.text) << c.samples;
    }
}

TEST(TrendView, TextsSayTheValuesWithTheirUnitsAndMarks)
{
    Feeder feed;
    EXPECT_EQ(TrendValueText(feed.recorder, 0, 0), "-");
    EXPECT_EQ(TrendCountsText(feed.recorder.Counts()),
              "Replies 0    No response! 0    Check failures 0    Exceptions 0");
    feed.selections.model = 1; // V10: raw / 1000 V
    feed.Add(1);
    const std::string now = TrendValueText(feed.recorder, 0, 0);
    EXPECT_EQ(now.substr(now.size() - 2), " V") << now;
    EXPECT_EQ(TrendValueText(feed.recorder, 0, 1), now); // one sample: min = max = mean = now
    EXPECT_EQ(TrendValueText(feed.recorder, 0, 3), now);
    const ReadContext read{"COM1", feed.selections};
    feed.recorder.RequestQueued(++feed.block, &read, feed.block - 1, feed.now + 100);
    feed.recorder.RequestQueued(feed.block + 1, nullptr, feed.block, feed.now + 200); // after the reply was due
    feed.recorder.LineMovedOn(++feed.block);
    EXPECT_EQ(TrendCountsText(feed.recorder.Counts()),
              "Replies 1    No response! 1    Check failures 0    Exceptions 0");
}

// The pieces a channel's trace falls into on the screen: its lines' pixels, 8-connected.
size_t Pieces(const TrendPixels& pixels, int channel, int width, int height)
{
    std::vector<char> on(static_cast<size_t>(width * height), 0);
    for (const TrendLine& l : pixels.traces[static_cast<size_t>(channel)]) {
        const int steps = std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0));
        for (int i = 0; i <= steps; ++i) {
            const int x = l.x0 + (steps ? (l.x1 - l.x0) * i / steps : 0);
            const int y = l.y0 + (steps ? (l.y1 - l.y0) * i / steps : 0);
            on[static_cast<size_t>(y * width + x)] = 1;
        }
    }
    size_t pieces = 0;
    std::vector<int> stack;
    for (int start = 0; start < width * height; ++start) {
        if (on[static_cast<size_t>(start)] != 1) continue;
        ++pieces;
        stack.push_back(start);
        on[static_cast<size_t>(start)] = 2;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = at % width + dx, y = at / width + dy;
                    if (x < 0 || x >= width || y < 0 || y >= height || on[static_cast<size_t>(y * width + x)] != 1) continue;
                    on[static_cast<size_t>(y * width + x)] = 2;
                    stack.push_back(y * width + x);
                }
        }
    }
    return pieces;
}

// At 500 ms polling on the 1-minute span most pixel columns hold no sample: the trace still
// joins each sample to the next. Where no sample came for longer than twice the interval (failed
// reads, polling stopped), and between reads of their own, it breaks.
TEST(TrendView, ATraceJoinsConsecutiveSamplesAndBreaksWhereNoneCameForTwiceTheInterval)
{
    TrendChoices choices;
    choices.spanMs = 60'000;
    const size_t columns = 600; // 100 ms a column: four of five empty
    {
        Feeder feed;
        feed.pollMs = 500;
        feed.Add(100, 500);
        const TrendPixels pixels = TrendPlotPixels(PlanTrendPlot(feed.recorder, choices, columns), 200);
        for (int c = 0; c < kTrendChannels; ++c) {
            EXPECT_EQ(Pieces(pixels, c, columns, 200), 1u) << "AI" << c << ": the 100 samples in one piece";
            for (const TrendLine& l : pixels.traces[static_cast<size_t>(c)]) {
                EXPECT_GE(std::min(l.y0, l.y1), 0);
                EXPECT_LT(std::max(l.y0, l.y1), 200);
            }
        }
    }
    {
        Feeder feed;
        feed.pollMs = 500;
        feed.Add(50, 500);
        feed.Add(1, 1001); // just beyond twice the interval: failed reads between
        feed.Add(49, 500);
        feed.Add(1, 1000); // two intervals: one failed read, still joined
        const TrendPixels pixels = TrendPlotPixels(PlanTrendPlot(feed.recorder, choices, columns), 200);
        EXPECT_EQ(Pieces(pixels, 0, columns, 200), 2u) << "one break among 101 samples";
    }
    {
        Feeder feed;
        feed.pollMs = 0; // Read pressed now and then
        feed.Add(20, 500);
        EXPECT_EQ(Pieces(TrendPlotPixels(PlanTrendPlot(feed.recorder, choices, columns), 200), 0, columns, 200), 20u);
    }
    {
        // Many samples a column: each column's run drawn on to where the one before ended.
        Feeder feed;
        feed.pollMs = 100;
        feed.Add(600, 100);
        choices.spanMs = 0;
        const TrendPixels pixels = TrendPlotPixels(PlanTrendPlot(feed.recorder, choices, 60), 100);
        for (int c = 0; c < kTrendChannels; ++c) EXPECT_EQ(Pieces(pixels, c, 60, 100), 1u) << "AI" << c;
    }
}

TEST(TrendView, TheValueAxisHasRoundTicksSaidWithTheDecimalsTheirStepNeeds)
{
    struct Case {
        double low, high;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, 20, {"0", "5", "10", "15", "20"}},
        {0, 10, {"0", "2", "4", "6", "8", "10"}},
        {2.74, 20.6, {"5", "10", "15", "20"}},
        {3.9, 4.1, {"3.90", "3.95", "4.00", "4.05", "4.10"}},
        {11.99, 12.03, {"11.99", "12.00", "12.01", "12.02", "12.03"}},
        {-0.6, 0.6, {"-0.6", "-0.4", "-0.2", "0.0", "0.2", "0.4", "0.6"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const TrendTick& tick : RoundTicks(c.low, c.high, 6)) {
            texts.push_back(tick.text);
            EXPECT_GE(tick.at, c.low - 1e-9);
            EXPECT_LE(tick.at, c.high + 1e-9);
        }
        EXPECT_EQ(texts, c.texts) << c.low << ".." << c.high;
    }
    // The plan's grid is on them, and in pixels the top tick is above the bottom one.
    Feeder feed;
    feed.Add(10);
    TrendChoices choices;
    choices.fixedRange = true;
    const TrendPlot plot = PlanTrendPlot(feed.recorder, choices, 100);
    ASSERT_EQ(plot.valueTicks.size(), 5u);
    const TrendPixels pixels = TrendPlotPixels(plot, 101);
    EXPECT_EQ(pixels.valueTicks.front(), (std::pair<int, std::string>{100, "0"}));
    EXPECT_EQ(pixels.valueTicks.back(), (std::pair<int, std::string>{0, "20"}));
}

TEST(TrendView, TheTimeAxisHasTicksOnTheFixedSpans)
{
    struct Case {
        int64_t spanMs;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {60'000, {"-50 s", "-40 s", "-30 s", "-20 s", "-10 s"}},
        {600'000, {"-8 min", "-6 min", "-4 min", "-2 min"}},
        {3'600'000, {"-50 min", "-40 min", "-30 min", "-20 min", "-10 min"}},
    };
    for (const Case& c : cases) {
        Feeder feed;
        feed.Add(5);
        TrendChoices choices;
        choices.spanMs = c.spanMs;
        const TrendPlot plot = PlanTrendPlot(feed.recorder, choices, 300);
        std::vector<std::string> texts;
        double last = 0;
        for (const TrendTick& tick : plot.timeTicks) {
            texts.push_back(tick.text);
            EXPECT_GT(tick.at, last) << "oldest first, inside the chart";
            EXPECT_LT(tick.at, 300);
            last = tick.at;
        }
        EXPECT_EQ(texts, c.texts) << c.spanMs;
    }
}

} // namespace
