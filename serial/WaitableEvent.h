#pragma once
// A manual-reset event: it stays signalled until reset. On Linux it is an eventfd, so its
// descriptor can be waited on with poll() together with a device; on Windows it is an event
// object for WaitForMultipleObjects.
//
// Contract: a default-constructed event is "none" (Valid() false); Create() makes a fresh,
// non-signalled one and returns false (errno / the thread's last error set) when the system
// refuses. Set/Reset/IsSet may be called from any thread.

#include "NativeEvent.h" // the platform's event: serial/posix or serial/win32

#include <cstdint>

class WaitableEvent {
public:
    using Native = NativeEventHandle;

    bool Create();
    bool Valid() const;
    void Set() const;
    void Reset() const;
    bool IsSet() const;
    Native Handle() const;
    void Release();

    // Waits until `a` or `b` is signalled: 0 for a, 1 for b (a wins when both are), -1 when the
    // wait itself failed.
    static int WaitEither(Native a, Native b);
    // Waits until `a` or `b` is signalled, or `ns` nanoseconds have passed: 0 for a, 1 for b (a
    // wins when both are), 2 when the time passed, -1 when the wait itself failed. `b` may be
    // none (-1 on Linux, null on Windows). On Linux `a` counts as signalled also when it is a
    // descriptor that failed or whose peer hung up (the read that follows tells which).
    // Linux keeps the nanoseconds; Windows waits whole milliseconds, rounded up.
    static int WaitEitherFor(Native a, Native b, int64_t ns);
    // Waits until `a` is signalled or `ns` nanoseconds have passed: true when it was signalled.
    // Both keep the nanoseconds (Windows times the last millisecond against the steady clock).
    static bool WaitSetFor(Native a, int64_t ns);

private:
    NativeEventOwner m_handle;
};
