// The trend chart's repaint, whole (the plan from the store and the drawing with QPainter into
// an 800 x 300 picture), with a full day held (864 000 samples at 100 ms) against 100 held, for
// the views of the last 1, 10 and 60 minutes and of everything. The samples go in through the
// dialog's own path (a read sent, its reply's bytes evaluated and recorded). The ratio is what
// matters: a repaint must not cost more as the history grows.
//  - "process" signals: a slow sine, a ramp over the day, a steady value with noise, a broken
//    wire: what a loop looks like while it is commissioned;
//  - "worst": AI2 a 16-second sawtooth over the whole range, so that with a long view every
//    pixel column is a line of the plot's whole height: the drawing itself, not the history,
//    then sets the cost (pixels filled), and 100 samples fill only 100 columns.
// Each repaint follows one new sample (as while polling), so the plan's columns are brought up
// to date each time.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_trend_repaint [rounds]
#include "Crc16.h"
#include "qt/QtTrendWindow.h" // the chart itself

#include <QApplication>
#include <QImage>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// One read of the dialog answered with `raw`, at `timeMs`.
void Read(ReadRecorder& recorder, const ModuleSelections& selections, int64_t timeMs, const uint16_t (&raw)[4])
{
    uint8_t frame[13] = {1, 3, 8};
    for (int k = 0; k < 4; ++k) {
        frame[3 + 2 * k] = static_cast<uint8_t>(raw[k] >> 8);
        frame[4 + 2 * k] = static_cast<uint8_t>(raw[k] & 0xFF);
    }
    const uint16_t check = Crc16(frame, 11);
    frame[11] = static_cast<uint8_t>(check >> 8);
    frame[12] = static_cast<uint8_t>(check & 0xFF);
    static uint64_t block = 0; // the channel's request numbers
    const ReadContext read{"COM3", selections, 9600, 'N', 100}; // polling at 100 ms
    recorder.RequestQueued(++block, &read, block - 1, timeMs);
    for (uint8_t byte : frame) recorder.LineByte(byte, block, timeMs);
}

constexpr int64_t kStartMs = 1'700'000'000'000;

// The i-th sample's inputs (raw counts of the 4~20mA mode: 0..20000 for 4..20 mA).
void Inputs(size_t i, bool worst, uint16_t (&raw)[4])
{
    const double seconds = static_cast<double>(i) / 10;
    raw[0] = static_cast<uint16_t>(10000 + 9000 * std::sin(seconds * 2 * M_PI / 600));
    raw[1] = static_cast<uint16_t>(static_cast<double>(i % 864000) * 20000 / 864000);
    raw[2] = worst ? static_cast<uint16_t>((i % 160) * 125) : static_cast<uint16_t>(10000 + (i * 7919) % 50);
    raw[3] = static_cast<uint16_t>(65036); // 3.6 mA: failure low
}

void Fill(ReadRecorder& recorder, size_t samples, bool worst)
{
    ModuleSelections selections;
    selections.mode = 1; // 4~20mA: range marks drawn as well
    uint16_t raw[4];
    for (size_t i = 0; i < samples; ++i) {
        Inputs(i, worst, raw);
        Read(recorder, selections, kStartMs + static_cast<int64_t>(i) * 100, raw);
    }
}

double RepaintMicros(ReadRecorder& recorder, bool worst, int64_t spanMs, int rounds)
{
    TrendChoices choices;
    choices.spanMs = spanMs;
    TrendChart chart(recorder, choices, nullptr);
    chart.resize(800, 300);
    QImage picture(800, 300, QImage::Format_RGB32);
    chart.render(&picture); // fonts and caches settle
    ModuleSelections selections;
    selections.mode = 1;
    size_t next = recorder.Store().Added();
    double micros = 0;
    uint16_t raw[4];
    for (int r = 0; r < rounds; ++r) {
        Inputs(next, worst, raw);
        Read(recorder, selections, kStartMs + static_cast<int64_t>(next++) * 100, raw);
        const auto start = Clock::now();
        chart.render(&picture);
        micros += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    return micros / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("%-8s %-10s %14s %16s %8s   (800 x 300 pixels, 4 channels)\n", "signals", "view", "100 held µs",
                "864000 held µs", "ratio");
    for (const bool worst : {false, true}) {
        ReadRecorder small, day;
        Fill(small, 100, worst);
        Fill(day, SampleStore::kDefaultCapacity, worst);
        for (const TrendChoice& view : kTrendSpans) {
            const double a = RepaintMicros(small, worst, view.ms, rounds);
            const double b = RepaintMicros(day, worst, view.ms, rounds);
            std::printf("%-8s %-10s %14.1f %16.1f %7.2fx\n", worst ? "worst" : "process", view.text, a, b, b / a);
        }
    }
    return 0;
}
