#include "WaitableEvent.h"

#include "Win32Api.h"

#include <chrono>

void NativeEventCloser::operator()(void* handle) const
{
    if (handle) ::CloseHandle(handle);
}

bool WaitableEvent::Create()
{
    // Manual reset, not signalled, unnamed.
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    m_handle.reset(event);
    return true;
}

bool WaitableEvent::Valid() const
{
    return m_handle != nullptr;
}

void WaitableEvent::Set() const
{
    if (Valid()) ::SetEvent(m_handle.get());
}

void WaitableEvent::Reset() const
{
    if (Valid()) ::ResetEvent(m_handle.get());
}

bool WaitableEvent::IsSet() const
{
    // A zero timeout polls without blocking, and as the event is manual-reset, the wait leaves it
    // signalled.
    return Valid() && ::WaitForSingleObject(m_handle.get(), 0) == WAIT_OBJECT_0;
}

WaitableEvent::Native WaitableEvent::Handle() const
{
    return m_handle.get();
}

void WaitableEvent::Release()
{
    m_handle.reset();
}

bool WaitableEvent::WaitSetFor(Native a, int64_t ns)
{
    // The system's waits are whole milliseconds (and often a tick more): the line's silence is a
    // fraction of one at high speeds. Whole milliseconds short of the end are waited; the rest
    // is timed against the steady clock, giving the processor away between looks.
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::nanoseconds(ns > 0 ? ns : 0);
    for (;;) {
        const int64_t rest = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
        if (rest <= 0) return ::WaitForSingleObject(a, 0) == WAIT_OBJECT_0;
        const DWORD ms = static_cast<DWORD>(rest / 1000000);
        if (ms >= 2) {
            if (::WaitForSingleObject(a, ms - 1) == WAIT_OBJECT_0) return true;
            continue;
        }
        if (::WaitForSingleObject(a, 0) == WAIT_OBJECT_0) return true;
        ::SwitchToThread();
    }
}

int WaitableEvent::WaitEitherFor(Native a, Native b, int64_t ns)
{
    HANDLE both[2] = {a, b};
    const DWORD ms = ns > 0 ? static_cast<DWORD>((ns + 999999) / 1000000) : 0;
    const DWORD r = ::WaitForMultipleObjects(b ? 2 : 1, both, FALSE, ms);
    if (r == WAIT_OBJECT_0) return 0;
    if (b && r == WAIT_OBJECT_0 + 1) return 1;
    if (r == WAIT_TIMEOUT) return 2;
    return -1;
}

int WaitableEvent::WaitEither(Native a, Native b)
{
    HANDLE both[2] = {a, b};
    // The lowest signalled index wins, as WaitForMultipleObjects reports it.
    const DWORD r = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) return 0;
    if (r == WAIT_OBJECT_0 + 1) return 1;
    // Reached when the wait itself fails, as with an invalid handle.
    return -1;
}
