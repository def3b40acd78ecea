/*
 * Waits for one deadline at a time on its own thread and posts a window message when it passes.
 * Arm and Cancel change the shared fields under m_lock, then set m_wake to break off a wait under
 * way; Run then looks at the fields afresh. The destructor ends the thread the same way and joins
 * it.
 */
#include "PreciseTimer.h"

PreciseTimer::PreciseTimer()
{
    m_wake.Create();
    m_thread = std::thread([this] { Run(); });
}

PreciseTimer::~PreciseTimer()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.Set();
    m_changed.notify_one();
    m_thread.join();
}

void PreciseTimer::Arm(HWND window, UINT message, WPARAM wParam, int ms)
{
    {
        std::lock_guard lock(m_lock);
        m_window = window;
        m_message = message;
        m_wParam = wParam;
        m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_armed = true;
    }
    m_wake.Set();
    m_changed.notify_one();
}

void PreciseTimer::Cancel()
{
    {
        std::lock_guard lock(m_lock);
        m_armed = false;
    }
    m_wake.Set();
}

void PreciseTimer::Run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || m_armed; });
        if (m_quit) return;
        const auto due = m_due;
        // Reset while the lock is held: a later arming can set the event only after this, so its
        // signal is not lost.
        m_wake.Reset();
        lock.unlock();
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due - std::chrono::steady_clock::now()).count();
        const bool woken = ns > 0 && WaitableEvent::WaitSetFor(m_wake.Handle(), ns);
        lock.lock();
        if (woken || !m_armed || m_due != due) continue; // armed anew, cancelled or ended
        m_armed = false;
        ::PostMessageW(m_window, m_message, m_wParam, 0);
    }
}
