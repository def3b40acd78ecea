// The trend's history: the ring, the statistics since Reset, and decimation that keeps every
// column's extremes, checked against a plain scan of the same samples.
#include "SampleStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TrendSample At(int64_t timeMs, float a, float b = 0, float c = 0, float d = 0)
{
    TrendSample s;
    s.timeMs = timeMs;
    s.value = {a, b, c, d};
    return s;
}

// Each column's extremes of `channel` by one plain pass over the held samples, with the
// columns' edges computed as the store documents them.
std::vector<TrendColumn> Scan(const SampleStore& store, int channel, int64_t from, int64_t to, size_t columns)
{
    std::vector<int64_t> edges(columns + 1);
    const double width = static_cast<double>(to - from) / static_cast<double>(columns);
    for (size_t c = 0; c < columns; ++c) edges[c] = from + static_cast<int64_t>(width * static_cast<double>(c));
    edges[columns] = to;
    std::vector<TrendColumn> out(columns);
    size_t c = 0;
    for (size_t i = 0; i < store.Size(); ++i) {
        const TrendSample& s = store.At(i);
        if (s.timeMs < from || s.timeMs >= to) continue;
        while (s.timeMs >= edges[c + 1]) ++c;
        TrendColumn& col = out[c];
        const float v = s.value[static_cast<size_t>(channel)];
        col.min = col.empty ? v : std::min(col.min, v);
        col.max = col.empty ? v : std::max(col.max, v);
        col.empty = false;
    }
    return out;
}

TEST(SampleStore, TheRingKeepsTheNewestAndRefusesASampleFromThePast)
{
    SampleStore store(3);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(store.Add(At(100 * i, static_cast<float>(i))));
    ASSERT_EQ(store.Size(), 3u);
    EXPECT_EQ(store.At(0).timeMs, 200);
    EXPECT_EQ(store.At(2).timeMs, 400);
    EXPECT_FALSE(store.Add(At(399, 9)));
    EXPECT_EQ(store.Size(), 3u);
    EXPECT_TRUE(store.Add(At(400, 9))); // the same time is no step back
}

TEST(SampleStore, StatisticsRunSinceResetOverEverySampleAdded)
{
    SampleStore store(2); // fewer than the samples: the statistics outlive the ring
    for (float v : {4.0f, 20.0f, 12.0f, 3.5f}) store.Add(At(0, v, -v));
    EXPECT_EQ(store.Stats(0).count, 4u);
    EXPECT_FLOAT_EQ(store.Stats(0).min, 3.5f);
    EXPECT_FLOAT_EQ(store.Stats(0).max, 20.0f);
    EXPECT_DOUBLE_EQ(store.Stats(0).Mean(), 39.5 / 4);
    EXPECT_FLOAT_EQ(store.Stats(1).min, -20.0f);
    store.Reset();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Stats(0).count, 0u);
    EXPECT_EQ(store.Stats(0).Mean(), 0.0);
    store.Add(At(5, 7));
    EXPECT_FLOAT_EQ(store.Stats(0).min, 7.0f);
    EXPECT_FLOAT_EQ(store.Stats(0).max, 7.0f);
}

TEST(SampleStore, DecimationKeepsEachColumnsMinAndMaxAlsoAfterTheRingWrapped)
{
    // More samples than the ring holds, so that every level of block summaries has been
    // reused; single spikes test that no extreme is lost between columns.
    SampleStore store(300000);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> step(-0.5f, 0.5f);
    float walk = 12;
    int64_t time = 0;
    for (int i = 0; i < 700000; ++i) {
        walk += step(random);
        float v = walk;
        if (i % 99991 == 0) v = 1000; // a spike
        time += 100 + (i % 3);       // not quite even
        store.Add(At(time, v, -v, walk, static_cast<float>(i % 7)));
    }
    const int64_t first = store.At(0).timeMs, last = store.At(store.Size() - 1).timeMs + 1;
    struct Span {
        int64_t from, to;
        size_t columns;
    } spans[] = {{first, last, 640}, {first, last, 1}, {last - 60000, last, 600}, {first - 5000, first + 5000, 7},
                 {first + 12345, first + 12345 + 3600000, 333}, {last - 250, last, 1000}};
    for (const Span& span : spans) {
        for (int channel = 0; channel < kTrendChannels; ++channel) {
            const auto columns = store.Decimate(channel, span.from, span.to, span.columns);
            ASSERT_EQ(columns.size(), span.columns);
            const auto scanned = Scan(store, channel, span.from, span.to, span.columns);
            for (size_t c = 0; c < span.columns; ++c) {
                const TrendColumn& expected = scanned[c];
                ASSERT_EQ(columns[c].empty, expected.empty) << "column " << c << " of " << span.columns;
                if (expected.empty) continue;
                ASSERT_EQ(columns[c].min, expected.min) << "column " << c << " of " << span.columns;
                ASSERT_EQ(columns[c].max, expected.max) << "column " << c << " of " << span.columns;
            }
        }
    }
}

TEST(SampleStore, DecimatingNothingGivesEmptyColumns)
{
    SampleStore store(10);
    EXPECT_TRUE(store.Decimate(0, 0, 1000, 4)[3].empty);
    store.Add(At(500, 1));
    const auto columns = store.Decimate(0, 0, 1000, 4);
    EXPECT_TRUE(columns[0].empty);
    EXPECT_FALSE(columns[2].empty);
    EXPECT_TRUE(store.Decimate(0, 1000, 1000, 4)[0].empty); // no span
    EXPECT_TRUE(store.Decimate(7, 0, 1000, 4)[2].empty);    // no such channel
}

} // namespace
