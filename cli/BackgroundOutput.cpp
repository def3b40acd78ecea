#include "BackgroundOutput.h"

#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> held;
    size_t heldBytes = 0;
    bool writing = false; // a text is being written now, outside the lock
    bool quit = false;
    bool failed = false;
    long dropped = 0;
    std::thread thread;
    bool running = false;

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return quit || !held.empty(); });
            if (held.empty()) return;
            std::string text = std::move(held.front());
            held.pop_front();
            heldBytes -= text.size();
            writing = true;
            lock.unlock();
            // Straight to the descriptor: a write blocked on the reader must not hold stdio's
            // lock, which the program's exit takes to flush.
            bool ok = true;
            int why = 0;
            for (size_t done = 0; ok && done < text.size();) {
                const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
                if (n > 0) done += static_cast<size_t>(n);
                else if (n < 0 && errno == EINTR) continue;
                else ok = false, why = n < 0 ? errno : EIO;
            }
            lock.lock();
            writing = false;
            if (!ok && !failed) {
                failed = true;
                Tell(Priority::Error, "velmor: standard output: %s; stopping\n", std::strerror(why));
            }
            if (failed) held.clear(), heldBytes = 0;
            changed.notify_all();
        }
    }
};

Writer& TheWriter()
{
    static Writer writer;
    return writer;
}

} // namespace

namespace BackgroundOutput {

void Start()
{
    Writer& w = TheWriter();
    std::lock_guard lock(w.mutex);
    if (w.running) return;
    std::fflush(stdout); // what stdio holds goes first
    w.quit = false;
    w.dropped = 0;
    w.running = true;
    w.thread = std::thread([&w] { w.Run(); });
}

long Stop(int waitMs)
{
    Writer& w = TheWriter();
    std::unique_lock lock(w.mutex);
    if (!w.running) return 0;
    w.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return w.held.empty() && !w.writing; });
    // What a stalled reader has not taken by now is not waited for: the run ends.
    w.dropped += static_cast<long>(w.held.size());
    w.held.clear();
    w.heldBytes = 0;
    w.quit = true;
    w.running = false;
    w.changed.notify_all();
    const bool stuck = w.writing;
    lock.unlock();
    // A write still blocked on the reader is left to it: the process ends around it.
    if (stuck) w.thread.detach();
    else w.thread.join();
    if (w.dropped > 0)
        Tell(Priority::Warning, "velmor: standard output was not read: %ld lines of output dropped\n", w.dropped);
    return w.dropped;
}

bool Running()
{
    Writer& w = TheWriter();
    std::lock_guard lock(w.mutex);
    return w.running;
}

bool Hand(const std::string& text)
{
    Writer& w = TheWriter();
    std::lock_guard lock(w.mutex);
    if (w.failed) return false;
    w.held.push_back(text);
    w.heldBytes += text.size();
    while (w.heldBytes > kMostHeldBytes && w.held.size() > 1) {
        w.heldBytes -= w.held.front().size();
        w.held.pop_front();
        ++w.dropped;
    }
    w.changed.notify_all();
    return true;
}

} // namespace BackgroundOutput
