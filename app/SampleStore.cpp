/*
 * Keeps samples in a ring and answers range queries on them from min/max summaries built as they
 * arrive. Add writes the ring, the statistics and one block per level; Decimate finds each
 * column's samples with LowerBound and gets their extremes through Range. Ring positions shift as
 * old samples drop out, so blocks are keyed by a sample's absolute number since Reset, and m_added
 * - m_size converts between the two.
 */
#include "SampleStore.h"

#include <algorithm>

void SampleStore::Extremes::Take(float v)
{
    if (empty) {
        min = max = v;
        empty = false;
        return;
    }
    min = std::min(min, v);
    max = std::max(max, v);
}

void SampleStore::Extremes::Take(const Extremes& other)
{
    // An empty one holds zeros that are no samples and would widen the result.
    if (other.empty) return;
    Take(other.min);
    Take(other.max);
}

// At least one slot, since Add takes its ring index modulo the capacity.
SampleStore::SampleStore(size_t capacity) : m_capacity(capacity > 0 ? capacity : 1), m_ring(m_capacity)
{
    for (int level = 0; level < kLevels; ++level) {
        // Room for every block that can hold a held sample, plus the one being filled.
        const size_t blocks = static_cast<size_t>(m_capacity / BlockSpan(level + 1) + 2);
        for (auto& ring : m_blocks[static_cast<size_t>(level)]) ring.assign(blocks, Extremes{});
    }
}

uint64_t SampleStore::BlockSpan(int level)
{
    uint64_t span = 1;
    for (int i = 0; i < level; ++i) span *= kFanout;
    return span;
}

SampleStore::Extremes& SampleStore::Block(int level, int channel, uint64_t block)
{
    auto& ring = m_blocks[static_cast<size_t>(level - 1)][static_cast<size_t>(channel)];
    return ring[static_cast<size_t>(block % ring.size())];
}

const SampleStore::Extremes& SampleStore::Block(int level, int channel, uint64_t block) const
{
    const auto& ring = m_blocks[static_cast<size_t>(level - 1)][static_cast<size_t>(channel)];
    return ring[static_cast<size_t>(block % ring.size())];
}

bool SampleStore::Add(const TrendSample& sample)
{
    // Equal times are accepted; LowerBound's search relies on times that never fall.
    if (m_size > 0 && sample.timeMs < At(m_size - 1).timeMs) return false;
    if (m_size == m_capacity) {
        m_first = (m_first + 1) % m_capacity;
        --m_size;
    }
    m_ring[(m_first + m_size) % m_capacity] = sample;
    ++m_size;
    const uint64_t number = m_added++;
    for (int c = 0; c < kTrendChannels; ++c) {
        const float v = sample.value[static_cast<size_t>(c)];
        ChannelStats& s = m_stats[static_cast<size_t>(c)];
        s.min = s.count ? std::min(s.min, v) : v;
        s.max = s.count ? std::max(s.max, v) : v;
        s.sum += v;
        ++s.count;
        for (int level = 1; level <= kLevels; ++level) {
            const uint64_t block = number / BlockSpan(level);
            Extremes& e = Block(level, c, block);
            // Without this, extremes of samples long overwritten would leak into the new block.
            if (number % BlockSpan(level) == 0) e = Extremes{}; // a new block reuses its slot
            e.Take(v);
        }
    }
    return true;
}

void SampleStore::Reset()
{
    m_first = 0;
    m_size = 0;
    // Numbering restarts at 0, so each block is cleared by its first new sample and the old
    // summaries can stay.
    m_added = 0;
    ++m_resets;
    m_stats = {};
}

size_t SampleStore::LowerBound(int64_t timeMs, size_t from) const
{
    // Galloping from `from`: the answer lies in (from + step / 2, from + step].
    size_t lo = from, hi = from, step = 1;
    // From 10 with the answer at 17, this probes 10, 11, 12, 14 and 18, leaving 15 to 18 for the
    // halving below.
    while (hi < m_size && At(hi).timeMs < timeMs) {
        lo = hi + 1;
        hi = from + step;
        step *= 2;
    }
    // A result of m_size means that no held sample is late enough.
    if (hi > m_size) hi = m_size;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (At(mid).timeMs < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SampleStore::Extremes SampleStore::Range(int channel, int level, uint64_t from, uint64_t to) const
{
    // [from, to) in absolute sample numbers, all held.
    Extremes out;
    if (from >= to) return out;
    if (level == 0) {
        const uint64_t oldest = m_added - m_size;
        for (uint64_t n = from; n < to; ++n)
            out.Take(At(static_cast<size_t>(n - oldest)).value[static_cast<size_t>(channel)]);
        return out;
    }
    const uint64_t span = BlockSpan(level);
    const uint64_t firstWhole = (from + span - 1) / span;
    const uint64_t endWhole = to / span;
    // No whole block fits, so a finer level tries. For samples 5 to 29, level 2 finds none; level
    // 1 takes blocks 1 and 2 (samples 8 to 23) and leaves 5 to 7 and 24 to 29 to level 0.
    if (firstWhole >= endWhole) return Range(channel, level - 1, from, to);
    out.Take(Range(channel, level - 1, from, firstWhole * span));
    for (uint64_t b = firstWhole; b < endWhole; ++b) out.Take(Block(level, channel, b));
    out.Take(Range(channel, level - 1, endWhole * span, to));
    return out;
}

SampleStore::Extremes SampleStore::RangeExtremes(int channel, size_t from, size_t to) const
{
    const uint64_t oldest = m_added - m_size;
    return Range(channel, kLevels, oldest + from, oldest + to);
}

std::vector<TrendColumn> SampleStore::Decimate(int channel, int64_t fromMs, int64_t toMs, size_t columns) const
{
    std::vector<TrendColumn> out(columns);
    if (columns == 0 || toMs <= fromMs || channel < 0 || channel >= kTrendChannels) return out;
    const double width = static_cast<double>(toMs - fromMs) / static_cast<double>(columns);
    size_t start = LowerBound(fromMs);
    for (size_t c = 0; c < columns && start < m_size; ++c) {
        // The last column ends exactly at toMs, whatever the rounding: 0 to 1000 in three columns
        // ends at 333, 666 and 1000.
        const int64_t end = c + 1 == columns ? toMs : fromMs + static_cast<int64_t>(width * static_cast<double>(c + 1));
        const size_t stop = LowerBound(end, start);
        const Extremes e = RangeExtremes(channel, start, stop);
        if (!e.empty) {
            const TrendSample& first = At(start);
            const auto k = static_cast<size_t>(channel);
            // The sample before may lie ahead of fromMs, so a trace can enter from the left edge.
            const bool joined = start > 0 && first.timeMs - At(start - 1).timeMs <= first.joinMs;
            out[c] = TrendColumn{false, e.min, e.max, first.value[k], At(stop - 1).value[k], joined};
        }
        start = stop;
    }
    return out;
}
