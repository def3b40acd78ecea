#pragma once
// The dialog's event loop run until a condition holds, with its longest gap measured by a 5 ms
// heartbeat: how responsive it stayed meanwhile. For the benchmarks of the dialog's windows.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

struct Gaps {
    qint64 longestMs = 0;
    qint64 beats = 0;
};

// Runs the event loop until `done` (checked on every beat) or `limitMs`, measuring its gaps.
inline Gaps Beat(const std::function<bool()>& done, int limitMs)
{
    Gaps gaps;
    QEventLoop loop;
    QElapsedTimer since;
    QElapsedTimer total;
    since.start();
    total.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        gaps.longestMs = std::max(gaps.longestMs, since.restart());
        ++gaps.beats;
        if (done() || total.elapsed() > limitMs) loop.quit();
    });
    beat.start(5);
    loop.exec();
    return gaps;
}
