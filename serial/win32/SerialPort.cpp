// The serial channel on Windows: the Win32 calls of its design (overlapped I/O on \\.\COM<n>,
// comm events, the three events of the monitor's wait) under the same hand-over to the owner
// as on Linux.
#include "SerialPort.h"

#include "LineEvents.h"
#include "SystemErrorText.h"
#include "TextConversion.h"
#include "Trace.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kLineTimeoutMs = 1000;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;


// The errno value that says the same about an open as the Win32 code: a COM port that another
// program holds answers "access denied" on Windows.
int OpenErrorAsErrno(DWORD error)
{
    switch (error) {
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

std::string Format(const char* fmt, int value)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

bool IsHeld(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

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

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    StopMonitor();
    Trace("Thread ended\n");
    if (IsHeld(m_hComm)) ::CloseHandle(m_hComm);
    m_pTxBuffer.reset();
}

bool CSerialPort::IsPortHeld() const
{
    return IsHeld(m_hComm);
}

bool CSerialPort::OpenAttempted() const
{
    return m_hComm != nullptr;
}

bool CSerialPort::OpenPort(ISerialPortOwner* pPortOwner, unsigned portnr, int baud, char parity, int databits,
                           int stopbits, uint32_t dwCommEvents, unsigned nBufferSize)
{
    assert(portnr > 0 && portnr < MaxSerialPortNum + 1);
    assert(pPortOwner != NULL);

    if (m_bMonitorAlive.load() || m_pMonitorThread.joinable()) {
        StopMonitor();
        Trace("Thread ended\n");
    }

    // Fresh events, in the order of the design (comm, send, stop), and the hand-over's; a send
    // request or a stop left by the last port is dropped with its event.
    m_hCommEvent.Release();
    m_hTxEvent.Release();
    m_hStopEvent.Release();
    m_hReadEvent.Release();
    m_hWriteEvent.Release();
    m_hResumeEvent.Release();
    m_handOff.Release();
    m_bSuspended = false;
    m_bDeviceGone = false;
    m_bCommWaitOutstanding = false;
    m_bReadAheadWait = false;
    m_readAheadCount = 0;
    m_pOwnerWnd = pPortOwner;
    m_nPort = portnr;
    if (!m_hCommEvent.Create() || !m_hTxEvent.Create() || !m_hStopEvent.Create() || !m_hReadEvent.Create() ||
        !m_hWriteEvent.Create() || !m_hResumeEvent.Create() || !m_handOff.Create()) {
        const DWORD error = ::GetLastError();
        {
            std::lock_guard<std::mutex> lock(m_csPort);
            if (IsHeld(m_hComm)) ::CloseHandle(m_hComm);
            m_hComm = INVALID_HANDLE_VALUE;
        }
        m_hWaitEvents[0] = m_hWaitEvents[1] = m_hWaitEvents[2] = nullptr;
        ReportError("CreateEvent()", static_cast<int>(error));
        m_lastOpenError = OpenErrorAsErrno(error);
        return false;
    }
    m_overlapped = OVERLAPPED{};
    m_overlapped.hEvent = m_hCommEvent.Handle();
    m_readOverlapped = OVERLAPPED{};
    m_readOverlapped.hEvent = m_hReadEvent.Handle();
    m_writeOverlapped = OVERLAPPED{};
    m_writeOverlapped.hEvent = m_hWriteEvent.Handle();
    m_hWaitEvents[0] = m_hStopEvent.Handle();
    m_hWaitEvents[1] = m_hCommEvent.Handle();
    m_hWaitEvents[2] = m_hTxEvent.Handle();

    {
        std::lock_guard<std::mutex> tx(m_txLock);
        m_pTxBuffer.reset(new uint8_t[nBufferSize > 0 ? nBufferSize : 1]);
        m_nTxBufferSize = nBufferSize;
        m_nTxLength = 0;
    }
    m_dwEventMask = dwCommEvents;

    char name[50];
    char settings[50];
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", portnr);
    std::snprintf(settings, sizeof settings, "baud=%d parity=%c data=%d stop=%d", baud, parity, databits, stopbits);

    std::lock_guard<std::mutex> lock(m_csPort);
    if (m_hComm != nullptr) {
        if (m_hComm != INVALID_HANDLE_VALUE) ::CloseHandle(m_hComm);
        m_hComm = nullptr;
    }

    // Port 65 is how the dialog closes a port: it ends like the open of an absent device, and
    // never opens one (a machine with many adapters has a COM65, and the open would take it
    // from its program and hold it until this one ends).
    if (portnr == MaxSerialPortNum) {
        m_hComm = INVALID_HANDLE_VALUE;
        m_lastOpenError = OpenErrorAsErrno(ERROR_FILE_NOT_FOUND);
        return false;
    }
    m_hComm = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                            nullptr);
    if (m_hComm == INVALID_HANDLE_VALUE) {
        m_lastOpenError = OpenErrorAsErrno(::GetLastError());
        return false;
    }
    m_lastOpenError = 0;

    m_timeouts.ReadIntervalTimeout = kLineTimeoutMs;
    m_timeouts.ReadTotalTimeoutMultiplier = kLineTimeoutMs;
    m_timeouts.ReadTotalTimeoutConstant = kLineTimeoutMs;
    m_timeouts.WriteTotalTimeoutMultiplier = kLineTimeoutMs;
    m_timeouts.WriteTotalTimeoutConstant = kLineTimeoutMs;

    if (!::SetCommTimeouts(m_hComm, &m_timeouts)) {
        ReportCommError("SetCommTimeouts()");
    } else if (!::SetCommMask(m_hComm, dwCommEvents)) {
        ReportCommError("SetCommMask()");
    } else if (!::GetCommState(m_hComm, &m_dcb)) {
        ReportCommError("GetCommState()");
    } else {
        m_dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!::BuildCommDCBA(settings, &m_dcb)) {
            ReportCommError("BuildCommDCB()");
        } else if (!::SetCommState(m_hComm, &m_dcb)) {
            ReportCommError("SetCommState()");
        }
    }

    ::PurgeComm(m_hComm, kPurgeAll);
    Trace(Format("Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n",
                 static_cast<int>(portnr)));
    return true;
}

void CSerialPort::ReportCommError(const char* text)
{
    ReportError(text, static_cast<int>(::GetLastError()));
}

int CSerialPort::InputQueueCount()
{
    std::lock_guard<std::mutex> lock(m_csPort);
    if (!IsHeld(m_hComm)) return -1;
    DWORD errors = 0;
    ::COMSTAT status{};
    if (!::ClearCommError(m_hComm, &errors, &status)) return -1;
    return static_cast<int>(status.cbInQue);
}

void CSerialPort::DeviceGone(const char* text, int error)
{
    if (m_bDeviceGone) return;
    m_bDeviceGone = true;
    ReportError(text, error);
}

CSerialPort::Completion CSerialPort::AwaitOverlapped(OVERLAPPED& overlapped, DWORD& transferred)
{
    // A stop ends the wait at once: closing never waits for a stalled line.
    const int r = WaitableEvent::WaitEither(m_hStopEvent.Handle(), overlapped.hEvent);
    if (r == 1) return ::GetOverlappedResult(m_hComm, &overlapped, &transferred, FALSE) ? Completion::Done
                                                                                       : Completion::Failed;
    ::CancelIo(m_hComm);
    ::GetOverlappedResult(m_hComm, &overlapped, &transferred, TRUE);
    return Completion::Stopped;
}

void CSerialPort::CancelCommWait()
{
    // The comm-event wait's record must outlive the wait: cancel it before the monitor ends.
    if (!m_bCommWaitOutstanding || !IsHeld(m_hComm)) return;
    ::CancelIo(m_hComm);
    DWORD ignored = 0;
    if (::WaitForSingleObject(m_overlapped.hEvent, kLineTimeoutMs) == WAIT_OBJECT_0)
        ::GetOverlappedResult(m_hComm, &m_overlapped, &ignored, FALSE);
    m_bCommWaitOutstanding = false;
}

void CSerialPort::UseReadAheadWait()
{
    // Some devices cannot wait for comm events (a pseudo-terminal under Wine ends every such
    // wait at once). There a pending one-byte read is the wait: it completes when a byte
    // arrives (or at the read time-out, with none), and the byte leads the batch.
    if (!m_bReadAheadWait) Trace("WaitCommEvent() not supported by the device: waiting with a read\n");
    m_bReadAheadWait = true;
}

bool CSerialPort::StartReadAhead()
{
    m_readAheadCount = 0;
    DWORD got = 0;
    if (::ReadFile(m_hComm, &m_readAheadByte, 1, &got, &m_overlapped)) {
        // Completed at once: the event is signalled and the wake-up takes the byte.
        m_bCommWaitOutstanding = true;
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
        m_bCommWaitOutstanding = true;
        return true;
    }
    DeviceGone("ReadFile()", static_cast<int>(error));
    return false;
}

void CSerialPort::MonitorThread(CSerialPort* port)
{
    port->m_monitorId = std::this_thread::get_id();
    port->m_bMonitorAlive = true;
    const bool held = IsHeld(port->m_hComm);
    if (held) ::PurgeComm(port->m_hComm, kPurgeAll);
    port->m_monitorReady.set_value();

    DWORD eventWord = 0;
    for (;;) {
        if (port->m_bSuspended.load()) {
            if (WaitableEvent::WaitEither(port->m_hStopEvent.Handle(), port->m_hResumeEvent.Handle()) != 1) break;
            continue;
        }

        // A device that went away is watched no longer: only stop and send count then.
        const bool watching = held && !port->m_bDeviceGone;
        if (watching && !port->m_bCommWaitOutstanding) {
            if (port->m_bReadAheadWait) {
                if (!port->StartReadAhead()) continue;
            } else if (::WaitCommEvent(port->m_hComm, &eventWord, &port->m_overlapped)) {
                ::COMSTAT comstat{};
                DWORD errors = 0;
                ::ClearCommError(port->m_hComm, &errors, &comstat);
                // Completed at once with nothing queued: a new wait straight away.
                if (comstat.cbInQue == 0) continue;
            } else {
                const DWORD error = ::GetLastError();
                if (error == ERROR_IO_PENDING || error == ERROR_INVALID_PARAMETER) {
                    port->m_bCommWaitOutstanding = true;
                    port->m_bPurgedDuringWait = false;
                } else if (error == ERROR_NOT_SUPPORTED) {
                    port->UseReadAheadWait();
                    continue;
                } else {
                    port->DeviceGone("WaitCommEvent()", static_cast<int>(error));
                    continue;
                }
            }
        }

        DWORD signalled;
        if (watching) {
            signalled = ::WaitForMultipleObjects(3, port->m_hWaitEvents, FALSE, INFINITE);
        } else {
            HANDLE two[2] = {port->m_hWaitEvents[0], port->m_hWaitEvents[2]};
            const DWORD r = ::WaitForMultipleObjects(2, two, FALSE, INFINITE);
            signalled = r == WAIT_OBJECT_0 + 1 ? WAIT_OBJECT_0 + 2 : r;
        }

        if (signalled == WAIT_OBJECT_0) break;
        if (port->m_bSuspended.load()) continue;

        if (signalled == WAIT_OBJECT_0 + 1) {
            DWORD transferred = 0;
            const bool completed = ::GetOverlappedResult(port->m_hComm, &port->m_overlapped, &transferred, FALSE);
            const DWORD error = completed ? 0 : ::GetLastError();
            port->m_bCommWaitOutstanding = false;
            ::ResetEvent(port->m_overlapped.hEvent);
            if (!completed && error != ERROR_OPERATION_ABORTED) {
                // A wait that fails fails again on every pass (an adapter that was unplugged):
                // said once, and the device is watched no longer, as after a failed read.
                port->DeviceGone(port->m_bReadAheadWait ? "ReadFile()" : "WaitCommEvent()", static_cast<int>(error));
                continue;
            }
            if (port->m_bReadAheadWait) {
                // A read that timed out or was purged is no comm event.
                port->m_readAheadCount = completed ? transferred : 0;
                if (port->m_readAheadCount == 0) continue;
            } else if (error == ERROR_OPERATION_ABORTED && !port->m_bPurgedDuringWait) {
                // Nothing of ours ended the wait: the device cannot wait for comm events.
                port->UseReadAheadWait();
                continue;
            }
            // Every comm wake-up notifies the events of the mask that the open set (what
            // GetCommMask reads back), then drains the queue.
            const uint32_t mask = port->m_dwEventMask;
            const uint32_t lineEvents = mask & kLineEventBits;
            if (mask & EV_RXCHAR) {
                port->m_pendingLineEvents = lineEvents;
                ReadPending(port);
            } else if (lineEvents) {
                port->DeliverBatch(lineEvents, 0);
            }
        } else if (signalled == WAIT_OBJECT_0 + 2) {
            SendPending(port);
        }
    }
    port->CancelCommWait();
    port->m_bMonitorAlive = false;
}

void CSerialPort::ReadPending(CSerialPort* port)
{
    COMSTAT comstat{};
    for (;;) {
        DWORD errors = 0;
        BOOL queried;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            queried = ::ClearCommError(port->m_hComm, &errors, &comstat);
        }
        if (!queried) {
            port->DeviceGone("ClearCommError()", static_cast<int>(::GetLastError()));
            return;
        }
        const uint32_t lineEvents = port->m_pendingLineEvents;
        // A byte that the read-ahead wait took goes first.
        const DWORD ahead = port->m_readAheadCount;
        port->m_readAheadCount = 0;
        uint8_t* batch = port->m_handOff.BatchBuffer();
        if (ahead > 0) batch[0] = port->m_readAheadByte;
        if (comstat.cbInQue == 0 && ahead == 0) {
            // Line events of a wake-up with nothing to read still reach the owner.
            port->m_pendingLineEvents = 0;
            if (lineEvents) port->DeliverBatch(lineEvents, 0);
            return;
        }

        // What is queued (up to the batch size) in one read, handed over in one job.
        const DWORD room = static_cast<DWORD>(OwnerHandOff::kBatchCapacity) - ahead;
        const DWORD wanted = comstat.cbInQue < room ? comstat.cbInQue : room;
        DWORD got = 0;
        bool readFailed = false;
        const char* failedStep = nullptr;
        DWORD error = 0;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            ::ResetEvent(port->m_readOverlapped.hEvent);
            if (wanted > 0 && !::ReadFile(port->m_hComm, batch + ahead, wanted, &got, &port->m_readOverlapped)) {
                error = ::GetLastError();
                if (error == ERROR_IO_PENDING) {
                    switch (port->AwaitOverlapped(port->m_readOverlapped, got)) {
                    case Completion::Done: break;
                    case Completion::Stopped: return;
                    case Completion::Failed:
                        readFailed = true;
                        error = ::GetLastError();
                        failedStep = "GetOverlappedResults() in ReadFile()";
                        break;
                    }
                } else {
                    readFailed = true;
                    failedStep = "ReadFile()";
                }
            }
        }
        port->m_pendingLineEvents = 0;
        got += ahead;
        if ((got > 0 || lineEvents) && !port->DeliverBatch(lineEvents, got)) return;
        if (readFailed) {
            // A read that fails while bytes stay queued would fail on every pass: report it
            // once and stop watching the device.
            port->DeviceGone(failedStep, static_cast<int>(error));
            return;
        }
    }
}

void CSerialPort::SendPending(CSerialPort* port)
{
    int length = 0;
    // Written from a snapshot taken together with consuming the request, so a block queued
    // meanwhile waits for its own request and is neither lost nor sent twice.
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> tx(port->m_txLock);
        port->m_hTxEvent.Reset();
        length = port->m_nTxLength;
        block.assign(port->m_pTxBuffer.get(), port->m_pTxBuffer.get() + length);
    }

    DWORD sent = 0;
    if (IsHeld(port->m_hComm) && !port->m_bDeviceGone) {
        const char* failedStep = nullptr;
        DWORD error = 0;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            port->m_writeOverlapped.Offset = 0;
            port->m_writeOverlapped.OffsetHigh = 0;
            ::PurgeComm(port->m_hComm, kPurgeAll);
            port->m_bPurgedDuringWait = true;
            ::ResetEvent(port->m_writeOverlapped.hEvent);
            if (!::WriteFile(port->m_hComm, block.data(), static_cast<DWORD>(block.size()), &sent,
                             &port->m_writeOverlapped)) {
                error = ::GetLastError();
                if (error == ERROR_IO_PENDING) {
                    sent = 0;
                    const Completion c = port->AwaitOverlapped(port->m_writeOverlapped, sent);
                    if (c == Completion::Failed) {
                        error = ::GetLastError();
                        failedStep = "GetOverlappedResults() in WriteFile()";
                    }
                } else {
                    failedStep = "WriteFile()";
                }
            }
        }
        // Reported outside the lock: the owner's handler may ask for the queue meanwhile.
        if (failedStep) port->ReportError(failedStep, static_cast<int>(error));
    }
    if (static_cast<int>(sent) != length) {
        char text[120];
        std::snprintf(text, sizeof text, "WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d\n",
                      static_cast<int>(sent), length);
        Trace(text);
    }
}
