#pragma once
// What a WaitableEvent is on Linux: an eventfd, which poll() waits on beside a device.

#include "UniqueFd.h"

using NativeEventHandle = int;   // the eventfd
using NativeEventOwner = UniqueFd; // closes it
