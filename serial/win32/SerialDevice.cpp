// The channel's device on Windows: \\.\COM<n> with overlapped I/O, its comm-event wait, and the
// channel's events in one WaitForMultipleObjects.
#include "SerialDevice.h"

#include "LineDevices.h"

#include "SerialNotifications.h"
#include "SystemErrorText.h"
#include "TextConversion.h"
#include "Trace.h"
#include "Win32Api.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// How long ending the comm-event wait may take before the monitor goes on without it.
constexpr DWORD kEndWaitMs = 1000;

BYTE ParityCode(char parity)
{
    switch (parity) {
    case 'O': return ODDPARITY;
    case 'E': return EVENPARITY;
    case 'M': return MARKPARITY;
    case 'S': return SPACEPARITY;
    default: return NOPARITY;
    }
}

char ParityLetter(BYTE code)
{
    switch (code) {
    case ODDPARITY: return 'O';
    case EVENPARITY: return 'E';
    case MARKPARITY: return 'M';
    case SPACEPARITY: return 'S';
    default: return 'N';
    }
}

void FromDcb(const DCB& dcb, LineState& state)
{
    state.baud = dcb.BaudRate;
    state.parity = ParityLetter(dcb.Parity);
    state.dataBits = dcb.ByteSize;
    state.stopBits = dcb.StopBits == TWOSTOPBITS ? 2 : dcb.StopBits == ONE5STOPBITS ? 15 : 1;
    state.rtsEnable = dcb.fRtsControl == RTS_CONTROL_ENABLE;
}

void ToDcb(const LineState& state, DCB& dcb)
{
    dcb.BaudRate = state.baud;
    dcb.Parity = ParityCode(state.parity);
    dcb.ByteSize = static_cast<BYTE>(state.dataBits);
    dcb.StopBits = state.stopBits == 2 ? TWOSTOPBITS : state.stopBits == 15 ? ONE5STOPBITS : ONESTOPBIT;
    if (state.rtsEnable) dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

bool IsTimeout(DWORD error)
{
    return error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_TIMEOUT;
}

class ComSerialDevice final : public SerialDevice {
public:
    ~ComSerialDevice() override { Close(); }

    bool CreateWaitObjects() override
    {
        m_commEvent.Release();
        m_readEvent.Release();
        m_writeEvent.Release();
        if (!m_commEvent.Create() || !m_readEvent.Create() || !m_writeEvent.Create()) return false;
        // The comm-event wait's record; reads and writes have records (and events) of their own,
        // because the comm-event wait may still be outstanding while they run.
        m_overlapped = OVERLAPPED{};
        m_overlapped.hEvent = m_commEvent.Handle();
        m_readOverlapped = OVERLAPPED{};
        m_readOverlapped.hEvent = m_readEvent.Handle();
        m_writeOverlapped = OVERLAPPED{};
        m_writeOverlapped.hEvent = m_writeEvent.Handle();
        return true;
    }

    bool Open(unsigned portnr) override
    {
        Close();
        m_commWaitOutstanding = false;
        m_readAheadWait = false;
        m_readAheadCount = 0;
        m_eventMask = 0;
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\COM%u", portnr);
        m_handle = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) {
            m_handle = nullptr;
            m_openError = OpenErrorAsErrno(static_cast<int>(::GetLastError()));
            return false;
        }
        m_openError = 0;
        return true;
    }
    int OpenError() const override { return m_openError; }

    void Close() override
    {
        if (m_handle) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    bool IsOpen() const override { return m_handle != nullptr; }

    bool SetTimeouts(const CommTimeouts& t) override
    {
        COMMTIMEOUTS timeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                              t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
        return ::SetCommTimeouts(m_handle, &timeouts) != FALSE;
    }
    bool SetEventMask(uint32_t mask) override
    {
        // Refused here as Windows' own drivers refuse it; some (Wine's) would take any bits.
        if (mask & ~EV_ALL_VALID) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (!::SetCommMask(m_handle, mask)) return false;
        m_eventMask = mask;
        return true;
    }
    uint32_t EventMask() const override { return m_eventMask; }
    bool GetState(LineState& state) override
    {
        if (!::GetCommState(m_handle, &m_dcb)) return false;
        FromDcb(m_dcb, state);
        return true;
    }
    bool BuildState(const std::string& settings, LineState& state) override
    {
        // The system's parser, over the block last read: what the text leaves out stays.
        DCB built = m_dcb;
        ToDcb(state, built);
        if (!::BuildCommDCBA(settings.c_str(), &built)) return false;
        m_dcb = built;
        FromDcb(m_dcb, state);
        return true;
    }
    bool SetState(const LineState& state) override
    {
        ToDcb(state, m_dcb);
        if (::SetCommState(m_handle, &m_dcb)) return true;
        // Wine on a pseudo-terminal: its terminal keeps the parity checks asked before and
        // drops the parity bit it has no line for, so a parity asked again changes nothing, and
        // the C library reports that as refused. By way of no parity the same change goes through;
        // a parity the port truly refuses fails again, and is reported.
        const DWORD refused = ::GetLastError();
        if (refused != ERROR_INVALID_PARAMETER || m_dcb.Parity == NOPARITY) return false;
        DCB plain = m_dcb;
        plain.Parity = NOPARITY;
        if (!::SetCommState(m_handle, &plain) || !::SetCommState(m_handle, &m_dcb)) {
            ::SetLastError(refused);
            return false;
        }
        return true;
    }
    bool Purge() override
    {
        m_purgedDuringWait = true;
        return ::PurgeComm(m_handle, kPurgeAll) != FALSE;
    }
    int QueueCount() override
    {
        if (!m_handle) return -1;
        DWORD errors = 0;
        ::COMSTAT status{};
        if (!::ClearCommError(m_handle, &errors, &status)) return -1;
        return static_cast<int>(status.cbInQue);
    }

    Wake Wait(const WaitableEvent& stop, const WaitableEvent& send, bool watchDevice, DeviceFailure& failure) override
    {
        // A read that stands for the comm-event wait takes a byte out of the queue: without
        // EV_RXCHAR in the mask the bytes are the program's to leave there, and only the send
        // and the stop are waited for.
        if (m_readAheadWait && !(m_eventMask & EV_RXCHAR) && !m_commWaitOutstanding) watchDevice = false;
        if (watchDevice && !m_commWaitOutstanding) {
            const Wake started = StartCommWait(failure);
            if (started != Wake::Line) return started;
        }
        if (!watchDevice) {
            HANDLE two[2] = {stop.Handle(), send.Handle()};
            const DWORD r = ::WaitForMultipleObjects(2, two, FALSE, INFINITE);
            return r == WAIT_OBJECT_0 ? Wake::Stop : r == WAIT_OBJECT_0 + 1 ? Wake::Send : Wake::Again;
        }
        HANDLE three[3] = {stop.Handle(), m_overlapped.hEvent, send.Handle()};
        const DWORD r = ::WaitForMultipleObjects(3, three, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return Wake::Stop;
        if (r == WAIT_OBJECT_0 + 1) return Wake::Line;
        if (r == WAIT_OBJECT_0 + 2) return Wake::Send;
        return Wake::Again;
    }

    Wake TakeLine(DeviceFailure& failure) override
    {
        DWORD transferred = 0;
        const bool completed = ::GetOverlappedResult(m_handle, &m_overlapped, &transferred, FALSE);
        const DWORD error = completed ? 0 : ::GetLastError();
        m_commWaitOutstanding = false;
        ::ResetEvent(m_overlapped.hEvent);
        if (m_readAheadWait && !completed && IsTimeout(error)) {
            // The read that stands for the wait ran out of time with nothing: no comm event
            // (Windows completes it with no bytes, Wine with a time-out error).
            m_readAheadCount = 0;
            return Wake::Again;
        }
        if (!completed && error != ERROR_OPERATION_ABORTED) {
            // A wait that fails fails again on every pass (an adapter that was unplugged).
            failure = {m_readAheadWait ? "ReadFile()" : "WaitCommEvent()", static_cast<int>(error), true};
            return Wake::Failed;
        }
        if (m_readAheadWait) {
            // A read that timed out or was purged is no comm event.
            m_readAheadCount = completed ? transferred : 0;
            return m_readAheadCount == 0 ? Wake::Again : Wake::Line;
        }
        if (error == ERROR_OPERATION_ABORTED && !m_purgedDuringWait) {
            // Nothing of ours ended the wait: the device cannot wait for comm events.
            UseReadAheadWait();
            return Wake::Again;
        }
        return Wake::Line;
    }

    void EndWait() override
    {
        // The comm-event wait's record must outlive the wait: cancel it before the monitor ends.
        if (!m_commWaitOutstanding || !m_handle) return;
        ::CancelIo(m_handle);
        DWORD ignored = 0;
        if (::WaitForSingleObject(m_overlapped.hEvent, kEndWaitMs) == WAIT_OBJECT_0)
            ::GetOverlappedResult(m_handle, &m_overlapped, &ignored, FALSE);
        m_commWaitOutstanding = false;
    }

    ReadResult ReadQueued(uint8_t* buffer, size_t capacity, size_t& got, const WaitableEvent& stop,
                          DeviceFailure& failure) override
    {
        got = 0;
        DWORD errors = 0;
        ::COMSTAT comstat{};
        if (!::ClearCommError(m_handle, &errors, &comstat)) {
            failure = {"ClearCommError()", static_cast<int>(::GetLastError()), true};
            return ReadResult::Failed;
        }
        // What is read below is what this look (or the last one that saw the queue grow) found.
        m_lastArrivalNs = NowNs();
        // A byte that the read-ahead wait took goes first.
        const DWORD ahead = m_readAheadCount;
        m_readAheadCount = 0;
        if (ahead > 0) buffer[0] = m_readAheadByte;
        if (comstat.cbInQue == 0 && ahead == 0) return ReadResult::Empty;
        if (ahead > 0 && !AwaitFrameRest(comstat, static_cast<DWORD>(capacity) - ahead, stop))
            return ReadResult::Stopped;

        const DWORD room = static_cast<DWORD>(capacity) - ahead;
        const DWORD wanted = comstat.cbInQue < room ? comstat.cbInQue : room;
        DWORD read = 0;
        ReadResult result = ReadResult::Bytes;
        ::ResetEvent(m_readOverlapped.hEvent);
        if (wanted > 0 && !::ReadFile(m_handle, buffer + ahead, wanted, &read, &m_readOverlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                failure = {"ReadFile()", static_cast<int>(error), true};
                result = ReadResult::Failed;
            } else {
                switch (AwaitOverlapped(m_readOverlapped, stop, read)) {
                case Completion::Done: break;
                case Completion::Stopped: return ReadResult::Stopped;
                case Completion::Failed:
                    failure = {"GetOverlappedResults() in ReadFile()", static_cast<int>(::GetLastError()), true};
                    result = ReadResult::Failed;
                    break;
                }
            }
        }
        got = read + ahead;
        return result;
    }

    int64_t LastArrivalNs() const override { return m_lastArrivalNs; }

    WriteResult Write(const uint8_t* data, size_t length, const WaitableEvent& stop, size_t& sent,
                      DeviceFailure& failure) override
    {
        DWORD written = 0;
        m_writeOverlapped.Offset = 0;
        m_writeOverlapped.OffsetHigh = 0;
        ::ResetEvent(m_writeOverlapped.hEvent);
        WriteResult result = WriteResult::Written;
        if (!::WriteFile(m_handle, data, static_cast<DWORD>(length), &written, &m_writeOverlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                failure = {"WriteFile()", static_cast<int>(error), false};
                result = WriteResult::Failed;
            } else {
                written = 0;
                switch (AwaitOverlapped(m_writeOverlapped, stop, written)) {
                case Completion::Done: break;
                case Completion::Stopped: result = WriteResult::Stopped; break;
                case Completion::Failed:
                    failure = {"GetOverlappedResults() in WriteFile()", static_cast<int>(::GetLastError()), false};
                    result = WriteResult::Failed;
                    break;
                }
            }
        }
        sent = written;
        return result;
    }

private:
    enum class Completion { Done, Failed, Stopped };

    static int64_t NowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Waits for an overlapped operation, or for a stop (then cancelled).
    Completion AwaitOverlapped(OVERLAPPED& overlapped, const WaitableEvent& stop, DWORD& transferred)
    {
        const int r = WaitableEvent::WaitEither(stop.Handle(), overlapped.hEvent);
        if (r == 1) return ::GetOverlappedResult(m_handle, &overlapped, &transferred, FALSE) ? Completion::Done
                                                                                           : Completion::Failed;
        ::CancelIo(m_handle);
        ::GetOverlappedResult(m_handle, &overlapped, &transferred, TRUE);
        return Completion::Stopped;
    }

    // Starts the comm-event wait (or the read that stands for it): Line when it is under way.
    Wake StartCommWait(DeviceFailure& failure)
    {
        if (m_readAheadWait) {
            m_readAheadCount = 0;
            DWORD got = 0;
            // Completed at once, the event is signalled and the wake-up takes the byte.
            if (::ReadFile(m_handle, &m_readAheadByte, 1, &got, &m_overlapped) ||
                ::GetLastError() == ERROR_IO_PENDING) {
                m_commWaitOutstanding = true;
                return Wake::Line;
            }
            failure = {"ReadFile()", static_cast<int>(::GetLastError()), true};
            return Wake::Failed;
        }
        DWORD eventWord = 0;
        if (::WaitCommEvent(m_handle, &eventWord, &m_overlapped)) {
            // Completed at once with nothing queued: a new wait straight away.
            if (QueueCount() == 0) return Wake::Again;
            return Wake::Line;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING || error == ERROR_INVALID_PARAMETER) {
            m_commWaitOutstanding = true;
            m_purgedDuringWait = false;
            return Wake::Line;
        }
        if (error == ERROR_NOT_SUPPORTED) {
            UseReadAheadWait();
            return Wake::Again;
        }
        failure = {"WaitCommEvent()", static_cast<int>(error), true};
        return Wake::Failed;
    }

    // The byte the read-ahead wait took is the start of a frame (a reply) whose other bytes are
    // still coming: they follow within 1.5 character times of each other, so the queue is
    // watched until it has stopped growing for that long (or holds `room`), and the frame goes to
    // the owner in one hand-over instead of its first byte alone. False when `stop` came.
    bool AwaitFrameRest(::COMSTAT& comstat, DWORD room, const WaitableEvent& stop)
    {
        const DWORD baud = m_dcb.BaudRate ? m_dcb.BaudRate : 9600;
        const int64_t withinNs = static_cast<int64_t>(1.5 * 11 * 1e9 / baud);
        for (DWORD seen = comstat.cbInQue; seen < room;) {
            if (WaitableEvent::WaitSetFor(stop.Handle(), withinNs)) return false;
            DWORD errors = 0;
            if (!::ClearCommError(m_handle, &errors, &comstat) || comstat.cbInQue <= seen) break;
            m_lastArrivalNs = NowNs();
            seen = comstat.cbInQue;
        }
        return true;
    }

    void UseReadAheadWait()
    {
        // Some devices cannot wait for comm events (a pseudo-terminal under Wine ends every such
        // wait at once). There a pending one-byte read is the wait: it completes when a byte
        // arrives (or at the read time-out, with none), and the byte leads the batch.
        if (!m_readAheadWait) Trace("WaitCommEvent() not supported by the device: waiting with a read\n");
        m_readAheadWait = true;
    }

    HANDLE m_handle = nullptr;
    int m_openError = 0;
    DCB m_dcb{};
    uint32_t m_eventMask = 0;
    WaitableEvent m_commEvent;
    WaitableEvent m_readEvent;
    WaitableEvent m_writeEvent;
    OVERLAPPED m_overlapped{};
    OVERLAPPED m_readOverlapped{};
    OVERLAPPED m_writeOverlapped{};
    bool m_commWaitOutstanding = false;
    bool m_purgedDuringWait = false;
    // Waiting with a pending one-byte read where the device has no comm-event wait.
    bool m_readAheadWait = false;
    uint8_t m_readAheadByte = 0;
    DWORD m_readAheadCount = 0;
    int64_t m_lastArrivalNs = 0;
};

} // namespace

std::unique_ptr<SerialDevice> CreateLocalDevice()
{
    return std::make_unique<ComSerialDevice>();
}

int LastSystemError()
{
    return static_cast<int>(::GetLastError());
}

// The errno value that says the same about an open as the Win32 code: a COM port that another
// program holds answers "access denied" on Windows.
int OpenErrorAsErrno(int systemError)
{
    switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return ENOMEM;
    default: return EIO;
    }
}

// The system's description of `error`, without the line end it comes with.
std::string SystemErrorText(int code)
{
    const DWORD error = static_cast<DWORD>(code);
    // In the system's language, as UTF-16, made UTF-8 like every text of ours.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                          reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) text = Utf8FromWide(std::wstring(buffer, length));
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) text = "Unknown error " + std::to_string(error);
    return text;
}
