// velmor's line on a COM device: opened exclusively, overlapped. A read of what has come returns
// as soon as there is a byte (the system's "return at once with what is there, else wait up to
// the constant" time-outs), so the wait is one read, and a stop cancels it.
#include "LineTransport.h"

#include "OpenFailure.h"
#include "SerialDevice.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

// "COM5", "com5" or "\\.\COM5" as the device's name.
std::string DeviceName(const std::string& device)
{
    if (device.rfind("\\\\.\\", 0) == 0) return device;
    return "\\\\.\\" + device;
}

class ComTransport final : public LineTransport {
public:
    explicit ComTransport(std::string device) : m_device(std::move(device)) {}
    ~ComTransport() override { Close(); }

    bool Open(uint32_t baud, char parity, std::string& error) override
    {
        if (!m_handle) {
            m_handle = ::CreateFileA(DeviceName(m_device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (m_handle == INVALID_HANDLE_VALUE) {
                m_handle = nullptr;
                error = m_device + ": " + DescribeOpenFailure(OpenErrorAsErrno(static_cast<int>(::GetLastError())));
                return false;
            }
            m_read.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
            m_write.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
            ::SetupComm(m_handle, 4096, 4096);
            // A read waits for the bytes it asks for (the queued ones, or the one that stands for
            // the wait); a write has a second.
            COMMTIMEOUTS timeouts{0, 0, 0, 0, 1000};
            ::SetCommTimeouts(m_handle, &timeouts);
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(m_handle, &dcb)) return Refused(baud, parity, error);
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = parity != 'N';
        dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE;
        if (!::SetCommState(m_handle, &dcb)) {
            // Wine on a pseudo-terminal refuses a parity asked again; by way of no parity the
            // same change goes through (a parity the port truly refuses fails again).
            const DWORD refused = ::GetLastError();
            DCB plain = dcb;
            plain.Parity = NOPARITY;
            plain.fParity = FALSE;
            if (refused != ERROR_INVALID_PARAMETER || dcb.Parity == NOPARITY || !::SetCommState(m_handle, &plain) ||
                !::SetCommState(m_handle, &dcb)) {
                ::SetLastError(refused);
                return Refused(baud, parity, error);
            }
        }
        return true;
    }
    void Close() override
    {
        if (!m_handle) return;
        ::CancelIo(m_handle);
        ::CloseHandle(m_handle);
        ::CloseHandle(m_read.hEvent);
        ::CloseHandle(m_write.hEvent);
        m_handle = nullptr;
    }

    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        // What is queued is read at once; else a read of one byte stands for the wait (Wine has
        // no comm-event wait on a pseudo-terminal, and no read time-out of its own that ends an
        // overlapped read), ended by our own time-out or the stop, and what came behind that
        // byte is read with it. The system's waits are whole milliseconds: the last one before the
        // deadline (the line's silence is a fraction of one at high speeds) is looked at instead.
        for (;;) {
            if (const long queued = Queued(); queued < 0) return Got::Gone;
            else if (queued > 0) return ReadNow(buffer, std::min(capacity, static_cast<size_t>(queued)), got);
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Deadline;
            if (stop.IsSet()) return Got::Stopped;
            if (left < 2000) {
                ::SwitchToThread();
                continue;
            }
            ::ResetEvent(m_read.hEvent);
            DWORD n = 0;
            if (!::ReadFile(m_handle, buffer, 1, &n, &m_read)) {
                if (::GetLastError() != ERROR_IO_PENDING) return Fail(), Got::Gone;
                HANDLE both[2] = {m_read.hEvent, stop.Handle()};
                const DWORD woke = ::WaitForMultipleObjects(stop.Valid() ? 2 : 1, both, FALSE,
                                                            static_cast<DWORD>(left / 1000 - 1));
                if (woke != WAIT_OBJECT_0) ::CancelIo(m_handle);
                if (!::GetOverlappedResult(m_handle, &m_read, &n, TRUE)) {
                    if (::GetLastError() != ERROR_OPERATION_ABORTED) return Fail(), Got::Gone;
                    n = 0;
                }
                if (n == 0 && woke == WAIT_OBJECT_0 + 1) return Got::Stopped;
            }
            if (n == 0) continue;
            got = n;
            if (const long queued = Queued(); queued > 0 && capacity > got) {
                size_t more = 0;
                ReadNow(buffer + got, std::min(capacity - got, static_cast<size_t>(queued)), more);
                got += more;
            }
            return Got::Bytes;
        }
    }
    long Flush() override
    {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(m_handle, &errors, &status)) return Fail(), -1;
        ::PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        return static_cast<long>(status.cbInQue);
    }
    bool Send(const uint8_t* frame, size_t length) override
    {
        ::ResetEvent(m_write.hEvent);
        DWORD n = 0;
        if (!::WriteFile(m_handle, frame, static_cast<DWORD>(length), &n, &m_write)) {
            if (::GetLastError() != ERROR_IO_PENDING) return Fail(), false;
            if (!::GetOverlappedResult(m_handle, &m_write, &n, TRUE)) return Fail(), false;
        }
        if (n == length) return true;
        m_error = ETIMEDOUT;
        return false;
    }
    bool CanChangeLine() const override { return true; }
    int RoundTripMs() const override { return 0; }

private:
    // Bytes in the input queue, -1 when the device went away.
    long Queued()
    {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(m_handle, &errors, &status)) return Fail(), -1;
        return static_cast<long>(status.cbInQue);
    }
    // Reads `count` bytes that are queued already.
    Got ReadNow(uint8_t* buffer, size_t count, size_t& got)
    {
        ::ResetEvent(m_read.hEvent);
        DWORD n = 0;
        if (!::ReadFile(m_handle, buffer, static_cast<DWORD>(count), &n, &m_read) &&
            (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(m_handle, &m_read, &n, TRUE)))
            return Fail(), Got::Gone;
        got = n;
        return n > 0 ? Got::Bytes : Got::Deadline;
    }
    void Fail() { m_error = OpenErrorAsErrno(static_cast<int>(::GetLastError())); }
    bool Refused(uint32_t baud, char parity, std::string& error)
    {
        error = m_device + ": the line did not take " + std::to_string(baud) + " baud, parity " +
                std::string(1, parity) + " (" + DescribeOpenFailure(OpenErrorAsErrno(static_cast<int>(::GetLastError()))) +
                ")";
        return false;
    }

    std::string m_device;
    HANDLE m_handle = nullptr;
    OVERLAPPED m_read{};
    OVERLAPPED m_write{};
};

} // namespace

std::string LocalPortState(const std::string& device)
{
    HANDLE handle = ::CreateFileA(DeviceName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return DescribeOpenFailure(OpenErrorAsErrno(static_cast<int>(::GetLastError())));
    ::CloseHandle(handle);
    return "free";
}

bool MakeLocalTransport(const std::string& device, bool rs485, std::unique_ptr<LineTransport>& transport,
                        std::string& error)
{
    if (rs485) {
        error = device + ": --rs485 is the adapter's setting on Windows (its driver turns the line around)";
        return false;
    }
    transport = std::make_unique<ComTransport>(device);
    return true;
}
