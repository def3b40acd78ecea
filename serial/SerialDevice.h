#pragma once
// The device under the serial channel: the few operations its open sequence, monitor and
// writers need, each a step the channel reports by name when it fails. One device per
// platform (serial/posix: a terminal device; serial/win32: the system's COM device); the
// channel's steps are written once over this interface.
//
// Contract: an operation that fails returns false and leaves the reason as the thread's last
// system error (errno, or the Win32 last error), read with LastSystemError() before anything
// else runs. The monitor's operations say instead what failed in a DeviceFailure. The caller
// serialises the calls (the channel's port lock); only the monitor waits, reads and writes.

#include "LineState.h"
#include "WaitableEvent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What a failed monitor step was: the step's name for the report, the system's error code,
// and whether the device went away (then it is watched no longer).
struct DeviceFailure {
    const char* step = "";
    int error = 0;
    bool gone = false;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // The device of this platform.
    static std::unique_ptr<SerialDevice> Create();

    // The objects the device's own waits need (the open makes them fresh); false when the
    // system refuses one.
    virtual bool CreateWaitObjects() = 0;
    // Opens the device of COM<portnr> exclusively. On failure OpenError() tells why, as an
    // errno value (ENOENT absent, EBUSY held by another opener).
    virtual bool Open(unsigned portnr) = 0;
    virtual int OpenError() const = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool SetEventMask(uint32_t mask) = 0;
    // The mask that the device took (0 before one was taken).
    virtual uint32_t EventMask() const = 0;
    virtual bool GetState(LineState& state) = 0;
    // Applies "baud=%d parity=%c data=%d stop=%d" onto `state`.
    virtual bool BuildState(const std::string& settings, LineState& state) = 0;
    virtual bool SetState(const LineState& state) = 0;
    // Discards both queues and ends reads and writes in progress.
    virtual bool Purge() = 0;
    // Bytes waiting in the input queue, or -1.
    virtual int QueueCount() = 0;

    // What ended the monitor's wait. Line: the device has something (taken with TakeLine).
    // Again: nothing to do, wait again. Failed: the wait itself failed (see the failure).
    enum class Wake { Stop, Line, Send, Again, Failed };
    // Waits for `stop`, then the device (only when `watchDevice`), then `send`, whichever is
    // signalled first; when several are, that order wins.
    virtual Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice,
                      DeviceFailure& failure) = 0;
    // Consumes the device's wake-up: Line when there is something to read or a line event to
    // tell, Again when there is nothing after all, Failed when the device failed or went away.
    virtual Wake TakeLine(DeviceFailure& failure) = 0;
    // Ends a wait of the device's that is still outstanding (before the monitor ends).
    virtual void EndWait() = 0;

    enum class ReadResult { Bytes, Empty, Stopped, Failed };
    // What is queued, at most `capacity` bytes, without waiting for more; `got` is the count
    // read, which may be above zero also when the read then failed. Stopped: `stop` ended a
    // read the system had to wait for (nothing is to be delivered).
    virtual ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                                  DeviceFailure& failure) = 0;
    // When the bytes of the last ReadQueued were last seen arriving (steady clock, ns), for a
    // device that looks before it reads; 0 when the read itself is the first look (the line's
    // silence is then timed from the read).
    virtual int64_t LastArrivalNs() const { return 0; }

    enum class WriteResult { Written, Stopped, Failed };
    // Writes the block within the write time-outs, or until `stop`; `sent` is the count written.
    virtual WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                              DeviceFailure& failure) = 0;
};

// The calling thread's last system error (errno, or the Win32 last error).
int LastSystemError();
// A system error code as the errno value that says the same about an open.
int OpenErrorAsErrno(int systemError);
