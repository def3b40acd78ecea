// The trend's plan: the columns kept between repaints are the ones a fresh plan works out,
// whatever came in between (new samples, a wrapped ring, a Reset, a hidden channel); and the
// texts beside the chart.
#include "TrendView.h"

#include "Crc16.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Feeder {
    ReadRecorder recorder{500}; // a small ring, so that it wraps
    ModuleSelections selections;
    int64_t now = 1'000'000;
    uint64_t block = 0; // the channel's number of the last request
    size_t n = 0;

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
            const ReadContext read{"COM1", selections};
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

} // namespace
