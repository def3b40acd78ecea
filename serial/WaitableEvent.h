#pragma once
// A manual-reset event: it stays signalled until reset. On Linux it is an eventfd, so its
// descriptor can be waited on with poll() together with a device; on Windows it is an event
// object for WaitForMultipleObjects.
//
// Contract: a default-constructed event is "none" (Valid() false); Create() makes a fresh,
// non-signalled one and returns false (errno / the thread's last error set) when the system
// refuses. Set/Reset/IsSet may be called from any thread.

#ifdef _WIN32
#include <memory>
#else
#include "UniqueFd.h"
#endif

class WaitableEvent {
public:
#ifdef _WIN32
    using Native = void*; // the event's HANDLE
#else
    using Native = int; // the eventfd
#endif

    bool Create();
    bool Valid() const;
    void Set() const;
    void Reset() const;
    bool IsSet() const;
    Native Handle() const;
#ifndef _WIN32
    int Fd() const { return m_fd.Get(); }
#endif
    void Release();

    // Waits until `a` or `b` is signalled: 0 for a, 1 for b (a wins when both are), -1 when the
    // wait itself failed.
    static int WaitEither(Native a, Native b);

private:
#ifdef _WIN32
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> m_handle;
#else
    UniqueFd m_fd;
#endif
};
