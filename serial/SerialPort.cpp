// The parts of the serial channel that do not depend on the platform's device layer: stopping
// and starting the monitor, the writers, the reports and the hand-over to the owner.
#include "SerialPort.h"

#include "LineEvents.h"
#include "SystemErrorText.h"
#include "Trace.h"

#include <cassert>
#include <cstring>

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
        if (!m_pTxBuffer) return;
        const int size = static_cast<int>(m_nTxBufferSize);
        const int kept = length < 0 ? 0 : (length > size ? size : length);
        for (int i = 0; i < kept; ++i) m_pTxBuffer[i] = block[i];
        m_nTxLength = kept;
        // Raised with the block, so the monitor's reset and snapshot see both or neither.
        m_hTxEvent.Set();
    }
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
