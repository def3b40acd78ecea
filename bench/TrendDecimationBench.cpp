// The trend's history: what one chart repaint asks of it (each of the four channels decimated to
// the chart's pixel columns) with a full day held (864 000 samples at 100 ms) against 100 held,
// for the views of the last 1, 10 and 60 minutes and of everything held. The ratio is what
// matters: a repaint must not cost more as the history grows.
//   build/bench/bench_trend [columns] [rounds]
#include "SampleStore.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

SampleStore Filled(size_t samples)
{
    SampleStore store;
    for (size_t i = 0; i < samples; ++i) {
        TrendSample s;
        s.timeMs = static_cast<int64_t>(i) * 100;
        const float t = static_cast<float>(i) * 0.001f;
        s.value = {4 + 8 * (1 + std::sin(t)), 12 + std::cos(3 * t), 20 - static_cast<float>(i % 160) * 0.1f, 3.9f};
        store.Add(s);
    }
    return store;
}

// Microseconds per repaint of the view of the last `spanMs` (0: everything held).
double RepaintMicros(const SampleStore& store, int64_t spanMs, size_t columns, int rounds)
{
    const int64_t last = store.At(store.Size() - 1).timeMs + 1;
    const int64_t from = spanMs ? last - spanMs : store.At(0).timeMs;
    size_t sink = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int channel = 0; channel < kTrendChannels; ++channel)
            for (const TrendColumn& c : store.Decimate(channel, from, last, columns)) sink += c.empty ? 0 : 1;
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
    if (sink == 42) std::puts(""); // keeps the work
    return micros;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t columns = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 800;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const SampleStore small = Filled(100);
    const SampleStore day = Filled(SampleStore::kDefaultCapacity);
    std::printf("%-10s %14s %16s %8s   (%zu columns, 4 channels)\n", "view", "100 held µs", "864000 held µs", "ratio",
                columns);
    const struct {
        const char* name;
        int64_t spanMs;
    } views[] = {{"1 min", 60000}, {"10 min", 600000}, {"60 min", 3600000}, {"all", 0}};
    for (const auto& view : views) {
        const double a = RepaintMicros(small, view.spanMs, columns, rounds);
        const double b = RepaintMicros(day, view.spanMs, columns, rounds);
        std::printf("%-10s %14.1f %16.1f %7.2fx\n", view.name, a, b, b / a);
    }
    return 0;
}
