#pragma once
// The device layer under the serial channel: one terminal device opened exclusively, set to a
// raw 8-bit line, and the few operations the channel's monitor needs. Only this layer includes
// <termios.h>.
//
// Contract: every operation that can fail returns false (or a negative count) and leaves the
// reason in errno (see OpenFailure.h); nothing throws. A device that is absent gives ENOENT,
// one held by another opener (any process, root included) EBUSY. Closing releases the descriptor and the lock.

#include "LineState.h"
#include "UniqueFd.h"

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TtyDevice {
public:
    enum class Handle { Null, Invalid, Open }; // never opened / last open failed / held

    // Opens `path` read-write, non-blocking, without becoming the controlling terminal, takes
    // it exclusively (flock, then TIOCEXCL) and makes the line raw at once. A device that
    // another serial program holds by a live UUCP lock file (LCK..<name> in /run/lock or
    // /var/lock, naming a running process) is refused with EBUSY; stale lock files are
    // ignored and left alone. Only terminals are opened (a character device that answers
    // tcgetattr): anything else, and the pseudo-terminal multiplexer, gives ENOTTY; the
    // machine's console (PortMap::ConsoleDevices) gives ERROR_IS_CONSOLE; a terminal another
    // opener made exclusive (TIOCEXCL) gives EBUSY for root too. On failure the handle is
    // Invalid.
    bool Open(const std::string& path);
    // Where lock files are looked for (tests point this at a folder of their own).
    static void SetLockDirectories(std::vector<std::string> directories);
    // Releases a held device; the handle becomes Null.
    void Close();

    Handle State() const { return m_handle; }
    bool IsOpen() const { return m_handle == Handle::Open; }
    int Fd() const { return m_fd.Get(); }

    bool SetTimeouts(const CommTimeouts& timeouts);
    const CommTimeouts& Timeouts() const { return m_timeouts; }
    // Refuses masks with bits outside EV_ALL_VALID (EINVAL).
    bool SetEventMask(uint32_t mask);
    uint32_t EventMask() const { return m_eventMask; }

    bool GetState(LineState& state) const;
    // Applies "baud=%d parity=%c data=%d stop=%d" onto `state`; EINVAL when the text does not
    // parse or names a parity, data bit or stop bit count that a line cannot have.
    static bool BuildState(const std::string& settings, LineState& state);
    // Raw 8-bit (or the asked data bits) line with the state's speed, parity and stop bits,
    // receiver on, no flow control; applied, then read back and compared (EINVAL when the
    // device did not take it or cannot run the speed). Raises RTS when asked; devices without
    // modem lines (pseudo-terminals) are accepted as they are.
    bool SetState(const LineState& state);

    bool IsPseudoTerminal() const;

    // Discards both queues.
    bool Purge();
    // Bytes waiting in the input queue, or -1.
    int QueueCount() const;

    enum class ReadResult { Byte, Empty, Gone, Failed };
    // One byte without waiting. Gone: end of file or EIO (the device went away).
    ReadResult ReadByte(uint8_t& byte) const;
    // What is queued, at most `capacity` bytes, without waiting; `got` is the count read
    // (Byte when it is at least one).
    ReadResult ReadBlock(uint8_t* buffer, size_t capacity, size_t& got) const;
    // Writes the whole block, looping over partial writes and EINTR and waiting for room at
    // most `timeoutMs` in all, and no longer once `cancelFd` (when given) becomes readable
    // (errno ECANCELED). Returns the bytes written; errno is set when fewer were.
    size_t WriteAll(const uint8_t* data, size_t length, int timeoutMs, int cancelFd = -1) const;

private:
    UniqueFd m_fd;
    Handle m_handle = Handle::Null;
    CommTimeouts m_timeouts;
    uint32_t m_eventMask = 0;
};

// The termios speed constant of a baud rate, or false when the line has none.
bool BaudToSpeed(uint32_t baud, speed_t& speed);
// The baud rate of a termios speed constant, or 0.
uint32_t SpeedToBaud(speed_t speed);
