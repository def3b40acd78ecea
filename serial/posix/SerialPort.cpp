#include "SerialPort.h"

#include "LineEvents.h"
#include "PortMap.h"
#include "SystemErrorText.h"
#include "Trace.h"

#include <poll.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLineTimeoutMs = 1000;

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs)
{
    int r;
    while ((r = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r;
}

std::string Format(const char* fmt, int value)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

} // namespace

CSerialPort::CSerialPort() = default;

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

bool CSerialPort::IsPortHeld() const
{
    return m_hComm.IsOpen();
}

bool CSerialPort::OpenAttempted() const
{
    return m_hComm.State() != TtyDevice::Handle::Null;
}

CSerialPort::~CSerialPort()
{
    StopMonitor();
    Trace("Thread ended\n");
    m_pTxBuffer.reset();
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

    // Fresh events: a send request or stop left by the last port is dropped with them.
    m_hTxEvent.Release();
    m_hStopEvent.Release();
    m_hResumeEvent.Release();
    m_handOff.Release();
    m_bSuspended = false;
    m_bDeviceGone = false;
    m_pOwnerWnd = pPortOwner;
    m_nPort = portnr;
    if (!m_hTxEvent.Create() || !m_hStopEvent.Create() || !m_hResumeEvent.Create() || !m_handOff.Create()) {
        // Without its waiting objects the channel cannot run: give up the device too, leaving
        // the handle as after a failed open.
        const int error = errno;
        {
            std::lock_guard<std::mutex> lock(m_csPort);
            m_hComm.Close();
            m_hComm.Open(std::string());
        }
        m_hWaitEvents[0] = m_hWaitEvents[1] = m_hWaitEvents[2] = -1;
        ReportError("CreateEvent()", error);
        m_lastOpenError = error;
        return false;
    }

    {
        std::lock_guard<std::mutex> tx(m_txLock);
        m_pTxBuffer.reset(new uint8_t[nBufferSize > 0 ? nBufferSize : 1]);
        m_nTxBufferSize = nBufferSize;
        m_nTxLength = 0;
    }
    m_dwEventMask = dwCommEvents;

    char settings[50];
    std::snprintf(settings, sizeof settings, "baud=%d parity=%c data=%d stop=%d", baud, parity, databits, stopbits);

    std::lock_guard<std::mutex> lock(m_csPort);
    if (m_hComm.State() != TtyDevice::Handle::Null) m_hComm.Close();

    // A number with no device behind it fails like an absent device (the empty path: ENOENT).
    const bool opened = m_hComm.Open(PortMap::Process().PathOf(portnr).value_or(std::string()));
    m_hWaitEvents[0] = m_hStopEvent.Fd();
    m_hWaitEvents[1] = opened ? m_hComm.Fd() : -1;
    m_hWaitEvents[2] = m_hTxEvent.Fd();
    m_lastOpenError = opened ? 0 : errno;
    if (!opened) return false;

    m_timeouts = CommTimeouts{kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs};

    if (!m_hComm.SetTimeouts(m_timeouts)) {
        ReportCommError("SetCommTimeouts()");
    } else if (!m_hComm.SetEventMask(dwCommEvents)) {
        ReportCommError("SetCommMask()");
    } else if (!m_hComm.GetState(m_dcb)) {
        ReportCommError("GetCommState()");
    } else {
        m_dcb.rtsEnable = true;
        if (!TtyDevice::BuildState(settings, m_dcb)) {
            ReportCommError("BuildCommDCB()");
        } else if (!m_hComm.SetState(m_dcb)) {
            ReportCommError("SetCommState()");
        }
    }

    m_hComm.Purge();
    Trace(Format("Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n",
                 static_cast<int>(portnr)));
    return true;
}

void CSerialPort::ReportCommError(const char* text)
{
    ReportError(text, errno);
}

int CSerialPort::InputQueueCount()
{
    std::lock_guard<std::mutex> lock(m_csPort);
    return m_hComm.IsOpen() ? m_hComm.QueueCount() : -1;
}

void CSerialPort::DeviceGone(const char* text, int error)
{
    if (m_bDeviceGone) return;
    m_bDeviceGone = true;
    m_hWaitEvents[1] = -1; // stop watching it: a hung-up device stays readable for ever
    ReportError(text, error);
}

void CSerialPort::MonitorThread(CSerialPort* port)
{
    port->m_monitorId = std::this_thread::get_id();
    port->m_bMonitorAlive = true;
    if (port->m_hComm.IsOpen()) {
        std::lock_guard<std::mutex> lock(port->m_csPort);
        port->m_hComm.Purge();
    }
    if (!port->m_hComm.IsOpen()) port->m_hWaitEvents[1] = -1;
    port->m_monitorReady.set_value();

    for (;;) {
        if (port->m_bSuspended.load()) {
            pollfd gate[2] = {{port->m_hStopEvent.Fd(), POLLIN, 0}, {port->m_hResumeEvent.Fd(), POLLIN, 0}};
            PollRetry(gate, 2, -1);
            if (gate[0].revents & POLLIN) break;
            continue;
        }

        const uint32_t mask = port->m_hComm.EventMask();
        pollfd fds[3] = {
            {port->m_hWaitEvents[0], POLLIN, 0},
            {port->m_hWaitEvents[1], static_cast<short>((mask & EV_RXCHAR) ? POLLIN : 0), 0},
            {port->m_hWaitEvents[2], POLLIN, 0},
        };
        if (PollRetry(fds, 3, -1) < 0) {
            port->ReportError("WaitCommEvent()", errno);
            continue;
        }

        if (fds[0].revents & POLLIN) break;
        if (port->m_bSuspended.load()) continue; // suspended while waiting: hold everything

        if (fds[1].revents) {
            const bool readable = fds[1].revents & POLLIN;
            if (readable) {
                // Every comm wake-up notifies the events of the mask, then drains the queue;
                // the events travel with the first bytes.
                const uint32_t lineEvents = mask & kLineEventBits;
                if (mask & EV_RXCHAR) {
                    port->m_pendingLineEvents = lineEvents;
                    ReadPending(port);
                } else if (lineEvents) {
                    port->DeliverBatch(lineEvents, 0);
                }
            } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                port->DeviceGone("WaitCommEvent()", EIO);
            }
            continue;
        }

        if (fds[2].revents & POLLIN) {
            SendPending(port);
        }
    }
    port->m_bMonitorAlive = false;
}

void CSerialPort::ReadPending(CSerialPort* port)
{
    COMSTAT comstat{};
    bool firstPass = true;
    for (;;) {
        int queued;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            queued = port->m_hComm.QueueCount();
        }
        comstat.cbInQue = queued > 0 ? static_cast<uint32_t>(queued) : 0;
        // A wake-up with nothing queued is a hang-up or end of file; one read tells which.
        if (comstat.cbInQue == 0 && !firstPass) return;
        firstPass = false;

        // Everything queued (up to the batch size) in one read, handed over in one job.
        size_t got = 0;
        TtyDevice::ReadResult result;
        int error;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            result = port->m_hComm.ReadBlock(port->m_handOff.BatchBuffer(), OwnerHandOff::kBatchCapacity, got);
            error = errno;
        }
        const uint32_t lineEvents = port->m_pendingLineEvents;
        port->m_pendingLineEvents = 0;
        if ((got > 0 || lineEvents) && !port->DeliverBatch(lineEvents, got)) return;
        switch (result) {
        case TtyDevice::ReadResult::Byte:
            break;
        case TtyDevice::ReadResult::Empty:
            return;
        case TtyDevice::ReadResult::Gone:
            port->DeviceGone("ReadFile()", error == 0 ? EIO : error);
            return;
        case TtyDevice::ReadResult::Failed:
            // A read that fails while bytes stay queued would fail on every pass: report it
            // once and stop watching the device, as for a device that went away.
            port->DeviceGone("ReadFile()", error);
            return;
        }
    }
}

void CSerialPort::SendPending(CSerialPort* port)
{
    int length = 0;
    // Written from a snapshot: a block queued meanwhile waits for its own send request. The
    // request is consumed with the snapshot, under the writers' lock, so a block queued in
    // between is neither lost nor sent twice.
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> tx(port->m_txLock);
        port->m_hTxEvent.Reset();
        length = port->m_nTxLength;
        block.assign(port->m_pTxBuffer.get(), port->m_pTxBuffer.get() + length);
    }

    size_t sent = 0;
    int error = 0;
    bool gone = port->m_bDeviceGone || !port->m_hComm.IsOpen();
    if (!gone) {
        std::lock_guard<std::mutex> lock(port->m_csPort);
        port->m_hComm.Purge();
        const CommTimeouts& t = port->m_hComm.Timeouts();
        const int timeout = static_cast<int>(t.WriteTotalTimeoutMultiplier * static_cast<uint32_t>(length) +
                                             t.WriteTotalTimeoutConstant);
        // A stop ends the wait for room at once: closing never waits for a stalled line.
        sent = port->m_hComm.WriteAll(block.data(), block.size(), timeout, port->m_hStopEvent.Fd());
        error = errno;
    }
    if (!gone && sent != block.size() && error != ECANCELED) {
        if (error == EIO || error == ENXIO || error == ENODEV)
            port->DeviceGone("WriteFile()", error);
        else
            port->ReportError("WriteFile()", error);
    }
    if (static_cast<int>(sent) != length) {
        char text[120];
        std::snprintf(text, sizeof text, "WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d\n",
                      static_cast<int>(sent), length);
        Trace(text);
    }
}
