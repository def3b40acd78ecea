// The serial channel, written once over the platform's device (SerialDevice): the open
// sequence with its reports, the monitor, the writers and the hand-over to the owner.
#include "SerialPort.h"

#include "LineEvents.h"
#include "SerialDevice.h"
#include "SystemErrorText.h"
#include "Trace.h"

#include <cassert>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLineTimeoutMs = 1000;

std::string Format(const char* fmt, int value)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CSerialPort::CSerialPort() : m_hComm(SerialDevice::Create()) {}

CSerialPort::CSerialPort(std::unique_ptr<SerialDevice> device) : m_hComm(std::move(device)) {}

CSerialPort::~CSerialPort()
{
    StopMonitor();
    Trace("Thread ended\n");
    m_hComm->Close();
    m_pTxBuffer.reset();
}

bool CSerialPort::IsPortHeld() const
{
    return m_handle == Handle::Open;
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
    if (!m_hComm->CreateWaitObjects() || !m_hTxEvent.Create() || !m_hStopEvent.Create() ||
        !m_hResumeEvent.Create() || !m_handOff.Create()) {
        // Without its waiting objects the channel cannot run: give up the device too, leaving
        // the handle as after a failed open.
        const int error = LastSystemError();
        {
            std::lock_guard<std::mutex> lock(m_csPort);
            m_hComm->Close();
            m_handle = Handle::Invalid;
        }
        ReportError("CreateEvent()", error);
        m_lastOpenError = OpenErrorAsErrno(error);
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
    if (m_handle != Handle::Null) {
        m_hComm->Close();
        m_handle = Handle::Null;
    }

    // Port 65 is how the dialog closes a port: it ends like the open of an absent device, and
    // never opens one (a machine with many adapters has a COM65, and the open would take it
    // from its program and hold it until this one ends).
    if (portnr == MaxSerialPortNum) {
        m_handle = Handle::Invalid;
        m_lastOpenError = ENOENT;
        return false;
    }
    if (!m_hComm->Open(portnr)) {
        m_handle = Handle::Invalid;
        m_lastOpenError = m_hComm->OpenError();
        return false;
    }
    m_handle = Handle::Open;
    m_lastOpenError = 0;

    m_timeouts = CommTimeouts{kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs, kLineTimeoutMs};

    if (!m_hComm->SetTimeouts(m_timeouts)) {
        ReportCommError("SetCommTimeouts()");
    } else if (!m_hComm->SetEventMask(dwCommEvents)) {
        ReportCommError("SetCommMask()");
    } else if (!m_hComm->GetState(m_dcb)) {
        ReportCommError("GetCommState()");
    } else {
        m_dcb.rtsEnable = true;
        if (!m_hComm->BuildState(settings, m_dcb)) {
            ReportCommError("BuildCommDCB()");
        } else if (!m_hComm->SetState(m_dcb)) {
            ReportCommError("SetCommState()");
        }
    }

    m_hComm->Purge();
    Trace(Format("Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n",
                 static_cast<int>(portnr)));
    return true;
}

void CSerialPort::ReportCommError(const char* text)
{
    ReportError(text, LastSystemError());
}

int CSerialPort::InputQueueCount()
{
    std::lock_guard<std::mutex> lock(m_csPort);
    return m_handle == Handle::Open ? m_hComm->QueueCount() : -1;
}

void CSerialPort::DeviceFailed(const DeviceFailure& failure)
{
    if (!failure.gone) {
        ReportError(failure.step, failure.error);
        return;
    }
    if (m_bDeviceGone) return;
    m_bDeviceGone = true;
    ReportError(failure.step, failure.error);
}

void CSerialPort::MonitorThread(CSerialPort* port)
{
    port->m_monitorId = std::this_thread::get_id();
    port->m_bMonitorAlive = true;
    const bool held = port->m_handle == Handle::Open;
    if (held) {
        std::lock_guard<std::mutex> lock(port->m_csPort);
        port->m_hComm->Purge();
    }
    port->m_monitorReady.set_value();

    SerialDevice& device = *port->m_hComm;
    for (;;) {
        if (port->m_bSuspended.load()) {
            if (WaitableEvent::WaitEither(port->m_hStopEvent.Handle(), port->m_hResumeEvent.Handle()) != 1) break;
            continue;
        }

        // A device that went away is watched no longer: only stop and send count then.
        DeviceFailure failure;
        SerialDevice::Wake wake = device.Wait(port->m_hStopEvent, port->m_hTxEvent, held && !port->m_bDeviceGone, failure);
        if (wake == SerialDevice::Wake::Stop) break;
        if (wake == SerialDevice::Wake::Failed) {
            port->DeviceFailed(failure);
            continue;
        }
        if (port->m_bSuspended.load()) continue; // suspended while waiting: hold everything

        if (wake == SerialDevice::Wake::Line) {
            wake = device.TakeLine(failure);
            if (wake == SerialDevice::Wake::Failed) port->DeviceFailed(failure);
            if (wake != SerialDevice::Wake::Line) continue;
            // Every comm wake-up notifies the events of the mask that the device took, then
            // drains the queue; the events travel with the first bytes.
            const uint32_t mask = device.EventMask();
            const uint32_t lineEvents = mask & kLineEventBits;
            if (mask & EV_RXCHAR) {
                port->m_pendingLineEvents = lineEvents;
                ReadPending(port);
            } else if (lineEvents) {
                port->DeliverBatch(lineEvents, 0);
            }
        } else if (wake == SerialDevice::Wake::Send) {
            SendPending(port);
        }
    }
    device.EndWait();
    port->m_bMonitorAlive = false;
}

void CSerialPort::ReadPending(CSerialPort* port)
{
    for (;;) {
        // Everything queued (up to the batch size) in one read, handed over in one job.
        size_t got = 0;
        DeviceFailure failure;
        SerialDevice::ReadResult result;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            result = port->m_hComm->ReadQueued(port->m_handOff.BatchBuffer(), OwnerHandOff::kBatchCapacity, got,
                                               port->m_hStopEvent, failure);
        }
        if (result == SerialDevice::ReadResult::Stopped) return;
        if (got > 0) {
            // The silence runs from the last byte: from when the device last saw bytes arrive
            // (a read that waits for a frame's rest ends well after it), else from now.
            const int64_t arrived = port->m_hComm->LastArrivalNs();
            port->m_lastReceivedNs = arrived > 0 ? arrived : SteadyNs();
        }
        port->m_lineTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        // Line events of a wake-up with nothing to read still reach the owner.
        const uint32_t lineEvents = port->m_pendingLineEvents;
        port->m_pendingLineEvents = 0;
        if ((got > 0 || lineEvents) && !port->DeliverBatch(lineEvents, got)) return;
        if (result == SerialDevice::ReadResult::Empty) return;
        if (result == SerialDevice::ReadResult::Failed) {
            // A read that fails would fail on every pass: reported once, and the device is
            // watched no longer.
            port->DeviceFailed(failure);
            return;
        }
    }
}

void CSerialPort::SendPending(CSerialPort* port)
{
    int length = 0;
    int64_t silenceNs = 0;
    {
        std::lock_guard<std::mutex> tx(port->m_txLock);
        silenceNs = port->m_blockSilenceNs;
    }
    // The silence is waited before the snapshot: a block queued meanwhile is the one written.
    if (silenceNs > 0 && port->m_lastReceivedNs != 0) {
        const int64_t rest = port->m_lastReceivedNs + silenceNs - SteadyNs();
        if (rest > 0 && WaitableEvent::WaitSetFor(port->m_hStopEvent.Handle(), rest)) return;
    }
    // Written from a snapshot: a block queued meanwhile waits for its own send request. The
    // request is consumed with the snapshot, under the writers' lock, so a block queued in
    // between is neither lost nor sent twice.
    std::vector<uint8_t> block;
    {
        std::lock_guard<std::mutex> tx(port->m_txLock);
        port->m_hTxEvent.Reset();
        length = port->m_nTxLength;
        port->m_sentBlock = port->m_queuedBlock.load();
        block.assign(port->m_pTxBuffer.get(), port->m_pTxBuffer.get() + length);
    }

    size_t sent = 0;
    if (port->m_handle == Handle::Open && !port->m_bDeviceGone) {
        DeviceFailure failure;
        SerialDevice::WriteResult result;
        {
            std::lock_guard<std::mutex> lock(port->m_csPort);
            port->m_hComm->Purge();
            result = port->m_hComm->Write(block.data(), block.size(), port->m_hStopEvent, sent, failure);
        }
        // Reported outside the lock: the owner's handler may ask for the queue meanwhile.
        if (result == SerialDevice::WriteResult::Failed) port->DeviceFailed(failure);
    }
    if (static_cast<int>(sent) != length) {
        char text[120];
        std::snprintf(text, sizeof text, "WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d\n",
                      static_cast<int>(sent), length);
        Trace(text);
    }
}

void CSerialPort::StopMonitor()
{
    // The monitor notices the stop between its jobs and abandons a hand-over that has not
    // started, so joining here cannot wait on this thread.
    m_hStopEvent.Set();
    if (m_pMonitorThread.joinable()) m_pMonitorThread.join();
}

void CSerialPort::ReportError(const char* text, int error)
{
    const std::string description = SystemErrorText(error);
    std::string message = "WARNING:  ";
    message += text;
    message += " Failed with the following error: \n";
    message += description;
    message += "\nPort: " + std::to_string(m_nPort) + "\n";

    ISerialPortOwner* owner = m_pOwnerWnd;
    if (!owner) return;
    if (std::this_thread::get_id() == m_monitorId)
        DeliverToOwner([owner, message] { owner->ShowCommError(message); });
    else
        owner->ShowCommError(message);
}

bool CSerialPort::StartMonitor()
{
    if (m_pMonitorThread.joinable()) return false; // one monitor per port at a time
    // Raised before the thread runs, so a stop that comes before it has started still waits.
    m_bMonitorAlive = true;
    m_monitorReady = std::promise<void>();
    std::future<void> ready = m_monitorReady.get_future();
    try {
        m_pMonitorThread = std::thread(&CSerialPort::MonitorThread, this);
    } catch (const std::system_error&) {
        m_bMonitorAlive = false;
        return false;
    }
    // Returns once the monitor has purged the port and waits: bytes that arrive from now on
    // are delivered.
    ready.wait();
    Trace("Thread started\n");
    return true;
}

bool CSerialPort::ResumeMonitor()
{
    Trace("Thread resumed\n");
    m_bSuspended = false;
    m_hResumeEvent.Set();
    return true;
}

bool CSerialPort::SuspendMonitor()
{
    Trace("Thread suspended\n");
    m_hResumeEvent.Reset();
    m_bSuspended = true;
    return true;
}

void CSerialPort::WriteBytes(const uint8_t* block, int length)
{
    assert(OpenAttempted() && "m_hComm != 0");
    {
        std::lock_guard<std::mutex> tx(m_txLock);
        // Numbered even when it goes nowhere, so that no two requests share a number.
        ++m_queuedBlock;
        if (!m_pTxBuffer) return;
        const int size = static_cast<int>(m_nTxBufferSize);
        const int kept = length < 0 ? 0 : (length > size ? size : length);
        for (int i = 0; i < kept; ++i) m_pTxBuffer[i] = block[i];
        m_nTxLength = kept;
        m_blockSilenceNs = m_sendSilenceNs;
        // Raised with the block, so the monitor's reset and snapshot see both or neither.
        m_hTxEvent.Set();
    }
}

void CSerialPort::SetSendSilence(int64_t ns)
{
    std::lock_guard<std::mutex> tx(m_txLock);
    m_sendSilenceNs = ns > 0 ? ns : 0;
}

void CSerialPort::WriteText(const char* text)
{
    WriteBytes(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

bool CSerialPort::DeliverToOwner(std::function<void()> job)
{
    return m_handOff.Deliver(m_pOwnerWnd, m_hStopEvent.Handle(), [job = std::move(job)](const std::atomic<bool>&) { job(); });
}

bool CSerialPort::DeliverBatch(uint32_t lineEvents, size_t count)
{
    ISerialPortOwner* owner = m_pOwnerWnd;
    const intptr_t lParam = static_cast<intptr_t>(m_nPort);
    const uint8_t* bytes = m_handOff.BatchBuffer();
    return m_handOff.Deliver(owner, m_hStopEvent.Handle(),
                             [owner, lParam, bytes, count, lineEvents](const std::atomic<bool>& abandoned) {
                                 for (const LineEvent& e : kLineEventOrder) {
                                     if (!(lineEvents & e.bit)) continue;
                                     if (abandoned.load(std::memory_order_relaxed)) return;
                                     owner->OnSerialNotification(e.message, 0, lParam);
                                 }
                                 for (size_t i = 0; i < count; ++i) {
                                     if (abandoned.load(std::memory_order_relaxed)) return;
                                     owner->OnSerialNotification(WM_SERIAL_RXCHAR, bytes[i], lParam);
                                 }
                             });
}
