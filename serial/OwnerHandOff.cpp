#include "OwnerHandOff.h"

#include "WaitableEvent.h"

#include <cerrno>
#include <new>

struct OwnerHandOff::Shared {
    enum State { Pending, Running, Done, Cancelled };
    std::atomic<int> state{Done};
    std::atomic<bool> abandoned{false};
    WaitableEvent done;
    Job job;
    uint8_t batch[kBatchCapacity];
};

bool OwnerHandOff::Create()
{
    m_shared.reset();
    auto shared = std::shared_ptr<Shared>(new (std::nothrow) Shared);
    if (!shared) {
        errno = ENOMEM;
        return false;
    }
    if (!shared->done.Create()) return false;
    m_shared = std::move(shared);
    return true;
}

uint8_t* OwnerHandOff::BatchBuffer()
{
    return m_shared ? m_shared->batch : nullptr;
}

bool OwnerHandOff::Deliver(ISerialPortOwner* owner, WaitableEvent::Native stop, Job job)
{
    Shared* s = m_shared.get();
    if (!s || !owner || s->abandoned.load()) return false;
    s->job = std::move(job);
    s->done.Reset();
    s->state = Shared::Pending;
    owner->PostToOwnerThread([shared = m_shared] {
        int expected = Shared::Pending;
        if (!shared->state.compare_exchange_strong(expected, Shared::Running)) return;
        shared->job(shared->abandoned);
        shared->state.store(Shared::Done, std::memory_order_release);
        shared->done.Set();
    });

    for (;;) {
        const int r = WaitableEvent::WaitEither(stop, s->done.Handle());
        // Reading the state orders everything the job did before what the monitor does next.
        if (r == 1 && s->state.load(std::memory_order_acquire) == Shared::Done) return true;
        if (r != 1) {
            // Stop requested: a job that has not started never will, one that runs ends at its
            // next check of the flag.
            s->abandoned = true;
            int expected = Shared::Pending;
            s->state.compare_exchange_strong(expected, Shared::Cancelled);
            return false;
        }
    }
}
