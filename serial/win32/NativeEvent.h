#pragma once
// What a WaitableEvent is on Windows: an event object, for WaitForMultipleObjects.

#include <memory>

using NativeEventHandle = void*; // the event's HANDLE
struct NativeEventCloser {
    void operator()(void* handle) const;
};
using NativeEventOwner = std::unique_ptr<void, NativeEventCloser>; // closes it
