#pragma once
// A manual-reset event on an eventfd: it stays signalled until reset, and its descriptor can
// be waited on with poll() together with a device.
//
// Contract: a default-constructed event is "none" (Valid() false); Create() makes a fresh,
// non-signalled one and returns false (errno set) when the system refuses. Set/Reset/IsSet
// may be called from any thread.

#include "UniqueFd.h"

class WaitableEvent {
public:
    bool Create();
    bool Valid() const { return m_fd.Valid(); }
    void Set() const;
    void Reset() const;
    bool IsSet() const;
    int Fd() const { return m_fd.Get(); }
    void Release() { m_fd.Reset(); }

private:
    UniqueFd m_fd;
};
