#pragma once
// The synchronous hand-over from the monitor thread to the owner's thread: one job at a time,
// run on the owner's thread while the monitor waits for it.
//
// Contract:
//  - Create() makes the state and the completion signal that every later hand-over reuses
//    (nothing is created per hand-over that could fail); it returns false with errno set when
//    the system refuses, and the object then delivers nothing.
//  - Deliver() posts the job and waits until it has run (true) or until `stop` is signalled
//    (false). A job that has not started by then never runs; a job that runs is told
//    through its `abandoned` flag, so a batch stops before its next byte, and the monitor does
//    not wait for it. After a false result the object is spent: the next open makes a new one.
//  - The batch buffer belongs to the monitor between hand-overs and to the job while it runs.

#include "SerialPortOwner.h"
#include "WaitableEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class OwnerHandOff {
public:
    static constexpr size_t kBatchCapacity = 4096;
    using Job = std::function<void(const std::atomic<bool>& abandoned)>;

    bool Create();
    void Release() { m_shared.reset(); }
    bool Valid() const { return m_shared != nullptr; }

    uint8_t* BatchBuffer();
    bool Deliver(ISerialPortOwner* owner, WaitableEvent::Native stop, Job job);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
