/*
 * Jobs handed to PostToOwnerThread go through a queue to the thread that runs Loop, while
 * notifications and reports are recorded on whichever thread calls them. One mutex guards the
 * queue, the records and the quit flag; it is free while a job runs, so a job may post further
 * jobs or cause notifications itself. A test reads the records as copies, usually after WaitFor
 * has seen the state it expects.
 */
#pragma once
// An owner of the serial channel for tests: a thread of its own plays the owner's (GUI) thread,
// runs posted jobs in order, records every notification and report, and can be made slow.

#include "SerialPortOwner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedNotification {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

class TestOwner : public ISerialPortOwner {
public:
    TestOwner() : m_thread([this] { Loop(); }) {}
    // Jobs still queued at this point run before the join returns, because Loop leaves only on an
    // empty queue. A job that never ends would therefore hang the destructor.
    ~TestOwner() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void PostToOwnerThread(std::function<void()> job) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_back(std::move(job));
            ++m_posted;
        }
        m_wake.notify_all();
    }
    // Jobs posted to the owner's thread so far (thread switches asked for).
    size_t PostedJobs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posted;
    }

    void OnSerialNotification(unsigned message, uintptr_t wParam, intptr_t lParam) override
    {
        // The delay is slept before the lock is taken, so a slow handler holds up its caller but
        // not posts or reads from other threads.
        if (const long long us = m_delayUs.load(); us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        std::lock_guard<std::mutex> lock(m_lock);
        m_notifications.push_back({message, wParam, lParam});
    }

    void ShowCommError(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back(text);
    }

    // Runs `fn` on the owner's thread and waits for it, as a GUI handler would run.
    template <typename F>
    auto Run(F fn) -> decltype(fn())
    {
        // The future hands over the result of `fn`, or rethrows its exception in the caller.
        // Calling this from a job on the owner's thread would deadlock, since the new job waits
        // behind the one that waits for it.
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        PostToOwnerThread([&task] { task(); });
        return result.get();
    }

    void SetHandlerDelay(std::chrono::microseconds delay) { m_delayUs = delay.count(); }

    std::vector<RecordedNotification> Notifications()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_notifications;
    }
    std::vector<uint8_t> ReceivedBytes();
    std::vector<std::string> Reports()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_reports;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_notifications.clear();
        m_reports.clear();
    }

    // Waits (bounded) until `done()` holds for the recorded state.
    bool WaitFor(std::function<bool(TestOwner&)> done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // `done` is called without the lock, because the accessors it uses take the
            // non-recursive mutex themselves.
            if (done(*this)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One last look after the deadline catches a state reached during the final sleep, and
        // gives a zero limit one check.
        return done(*this);
    }

private:
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs outside the lock's scope; a job that posts or records would otherwise lock the
            // same mutex twice.
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<RecordedNotification> m_notifications;
    std::vector<std::string> m_reports;
    std::atomic<long long> m_delayUs{0};
    size_t m_posted = 0;
    bool m_quit = false;
    // Declared last so that the mutex, the queue and the flags are constructed before the thread
    // starts to use them.
    std::thread m_thread;
};

inline std::vector<uint8_t> TestOwner::ReceivedBytes()
{
    std::vector<uint8_t> bytes;
    for (const auto& n : Notifications())
        if (n.message == 0x0407) bytes.push_back(static_cast<uint8_t>(n.wParam));
    return bytes;
}
