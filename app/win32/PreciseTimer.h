#pragma once
// A one-shot timer for the Win32 companion windows that keeps to the millisecond and below: the
// system's window timer waits 10 ms at the least (its resolution 15.6 ms on most machines), far
// longer than the line's silences and time-outs at high baud rates. A thread of its own waits
// (the last millisecond timed against the steady clock) and posts the window a message when the
// time is up; each arming replaces the one before.

#include "Win32Api.h"
#include "WaitableEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class PreciseTimer {
public:
    PreciseTimer();
    ~PreciseTimer();
    PreciseTimer(const PreciseTimer&) = delete;
    PreciseTimer& operator=(const PreciseTimer&) = delete;

    // `message` with `wParam` posted to `window` once `ms` milliseconds have passed.
    void Arm(HWND window, UINT message, WPARAM wParam, int ms);
    void Cancel();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_quit = false;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_due{};
    HWND m_window = nullptr;
    UINT m_message = 0;
    WPARAM m_wParam = 0;
    WaitableEvent m_wake; // set by each arming and the end: the wait begins anew
    std::thread m_thread;
};
