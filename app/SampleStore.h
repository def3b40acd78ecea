#pragma once
// The trend's history: the four inputs of every successful read, in engineering units, with
// their range marks, in a ring of fixed capacity (24 hours at 100 ms by default), and what the
// trend window asks of it, at a cost that does not grow with the history held:
//  - per channel the min, max and mean since Reset (kept as samples arrive);
//  - for a time span cut into pixel columns, each column's min and max (decimation that loses
//    no peak): per column a galloping search for its end, then a min/max over its samples
//    through block summaries of 8, 64, ... 262144 samples, so a column costs some 6 x 2 x 8
//    steps whatever it spans.
// Times are milliseconds and must not go back (a sample older than the newest is dropped).
// Plain C++, shared by both backends; one thread (the dialog's) uses it.

#include "InputUnits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kTrendChannels = 4;

struct TrendSample {
    int64_t timeMs = 0;
    std::array<float, kTrendChannels> value{};
    std::array<RangeMark, kTrendChannels> mark{};
    // The trace joins this sample to the one before when it came at most this long after it
    // (twice the polling interval it was read at); 0: never (a read of its own).
    int32_t joinMs = 0;
};

struct ChannelStats {
    size_t count = 0;
    float min = 0;
    float max = 0;
    double sum = 0;
    double Mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
};

// One pixel column of a channel: the extremes of the samples that fall in it (none: empty).
struct TrendColumn {
    bool empty = true;
    float min = 0;
    float max = 0;
    // Its first and last sample: where the trace comes in and goes on.
    float first = 0, last = 0;
    // Whether the trace joins its first sample to the sample before it (in an earlier column):
    // the first came within its joinMs of it.
    bool joined = false;
};

class SampleStore {
public:
    static constexpr size_t kDefaultCapacity = 864000; // 24 h at 100 ms

    explicit SampleStore(size_t capacity = kDefaultCapacity);

    // Adds a sample; the oldest goes once the store is full. False when it is older than the
    // newest held (then nothing changes).
    bool Add(const TrendSample& sample);
    // Forgets every sample and the statistics.
    void Reset();

    size_t Size() const { return m_size; }
    // Samples added since the last Reset, and the number of Resets: together they tell a
    // reader what changed since it last looked.
    uint64_t Added() const { return m_added; }
    uint64_t Resets() const { return m_resets; }
    size_t Capacity() const { return m_capacity; }
    // The i-th sample held, 0 the oldest.
    const TrendSample& At(size_t i) const
    {
        const size_t slot = m_first + i; // below twice the capacity: no division needed
        return m_ring[slot < m_capacity ? slot : slot - m_capacity];
    }
    const ChannelStats& Stats(int channel) const { return m_stats[static_cast<size_t>(channel)]; }

    // The span [fromMs, toMs) cut into `columns` equal columns: each column's min and max of
    // `channel` over the samples whose time falls in it.
    std::vector<TrendColumn> Decimate(int channel, int64_t fromMs, int64_t toMs, size_t columns) const;

private:
    static constexpr size_t kFanout = 8;
    static constexpr int kLevels = 6; // blocks of 8, 64, ... 262144 samples

    struct Extremes {
        float min = 0;
        float max = 0;
        bool empty = true;
        void Take(float v);
        void Take(const Extremes& other);
    };
    // The first held sample at or after `from` (0 = oldest) whose time is at least `timeMs`;
    // searched outwards from `from` first, so a column costs the log of its own samples.
    size_t LowerBound(int64_t timeMs, size_t from = 0) const;
    // Extremes of `channel` over the held samples [from, to) (0 = oldest).
    Extremes RangeExtremes(int channel, size_t from, size_t to) const;
    Extremes Range(int channel, int level, uint64_t from, uint64_t to) const;
    Extremes& Block(int level, int channel, uint64_t block);
    const Extremes& Block(int level, int channel, uint64_t block) const;
    static uint64_t BlockSpan(int level); // samples per block of `level` (1..kLevels)

    size_t m_capacity;
    std::vector<TrendSample> m_ring;
    size_t m_first = 0; // ring index of the oldest sample
    size_t m_size = 0;
    uint64_t m_added = 0; // samples ever added since Reset: the absolute number of the next one
    uint64_t m_resets = 0;
    std::array<ChannelStats, kTrendChannels> m_stats{};
    // Per level and channel, a ring of block extremes indexed by absolute block number; a
    // block is used only while every sample of it is still held.
    std::array<std::array<std::vector<Extremes>, kTrendChannels>, kLevels> m_blocks;
};
