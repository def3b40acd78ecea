#pragma once
// CSerialPort: one serial port, one monitor thread that hands every received byte to the owner,
// and one transmit buffer.
//
// Principles of operation:
//  - OpenPort is the only way the port changes. It first stops a running monitor and releases
//    a held device, then opens COM<portnr> through the process's port map. It returns false
//    only when the device cannot be opened (absent or held elsewhere; nothing is reported).
//    A configuration step that the device refuses is reported with that step's name and the
//    open still returns true. Port 65 closes: it normally names no device.
//  - OpenPort creates the channel's waiting objects first; when the system refuses one (no
//    descriptors left), the failure is reported as "CreateEvent()" and the open returns false.
//  - StartMonitor starts the monitor. It waits on [stop, device, send] and the lowest signalled
//    one wins. Notifications are synchronous: the monitor goes on only when the owner's thread
//    has run the handler. The bytes that one wake-up finds queued (and the line events that
//    precede them) travel to the owner's thread as one job, where each byte gets its own
//    WM_SERIAL_RXCHAR notification, in line order. Once a stop is requested, a notification,
//    report or byte that has not been handled is abandoned and never is, so stopping from the
//    owner's thread cannot deadlock.
//  - WriteBytes copies a block (cut at the buffer size) and asks the monitor to send it; the
//    monitor purges both queues and writes a snapshot, so a block queued during a write does
//    not disturb it. Without a running monitor nothing is sent, and the next open drops it.
//  - A device that goes away (hang-up, EIO, end of file) or whose reads fail is reported once;
//    the monitor then stops watching it and drops sends until the next open.

#include "LineState.h"
#include "OwnerHandOff.h"
#include "SerialNotifications.h"
#include "SerialPortOwner.h"
#include "WaitableEvent.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class SerialDevice;
struct DeviceFailure;

class CSerialPort {
public:
    CSerialPort();
    // Over a device of the caller's (the tests' device that fails on demand).
    explicit CSerialPort(std::unique_ptr<SerialDevice> device);
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    bool OpenPort(ISerialPortOwner* pPortOwner, unsigned portnr = 1, int baud = 19200, char parity = 'N',
                  int databits = 8, int stopbits = 1, uint32_t dwCommEvents = EV_RXCHAR | EV_CTS,
                  unsigned nBufferSize = 512);

    bool StartMonitor();
    bool ResumeMonitor();
    bool SuspendMonitor();

    void WriteBytes(const uint8_t* block, int length);
    void WriteText(const char* text);
    // Blocks queued from now on are written no sooner than `ns` nanoseconds after the last byte
    // the monitor received (a master's silence between a reply and its next request); 0, the
    // default, writes at once. A block queued during the wait replaces the waiting one, as
    // before any write. A stop during the wait drops the block. Kept across opens.
    void SetSendSilence(int64_t ns);

    // Reports the failure of the step `text` with the calling thread's last system error (errno
    // on Linux, GetLastError on Windows).
    void ReportCommError(const char* text);

    LineState GetDCB() const { return m_dcb; }
    uint32_t GetEventMask() const { return m_dwEventMask; }
    unsigned GetTxBufferSize() const { return m_nTxBufferSize; }
    unsigned GetPortNumber() const { return m_nPort; }
    bool IsMonitorAlive() const { return m_bMonitorAlive.load(); }
    bool IsPortHeld() const;
    // The error of the last open that returned false, as an errno value (0 after a success).
    int LastOpenError() const { return m_lastOpenError; }
    // Bytes waiting in the device's input queue, or -1 when no device is held.
    int InputQueueCount();

    // The line's own order, for an owner that must tell which request a reply answers. Blocks
    // are numbered 1, 2, ... by WriteBytes for the port object's life. QueuedBlock: the last one
    // queued. SentBlock: the last one the monitor took to write (a block replaced before it was
    // taken never goes out). LineTimeMs: when the monitor took the bytes of the batch it hands
    // over, in milliseconds since 1970 (UTC). During a WM_SERIAL_RXCHAR notification SentBlock
    // and LineTimeMs hold still and describe that byte: the monitor takes no block while it
    // waits for the owner.
    uint64_t QueuedBlock() const { return m_queuedBlock.load(); }
    uint64_t SentBlock() const { return m_sentBlock.load(); }
    int64_t LineTimeMs() const { return m_lineTimeMs.load(); }

protected:
    static void MonitorThread(CSerialPort* port);
    // Reads what is queued and hands it over; writes the queued block (a snapshot of it).
    static void ReadPending(CSerialPort* port);
    static void SendPending(CSerialPort* port);

private:
    // Whether the device is held, and whether an open was attempted (it need not have succeeded).
    enum class Handle { Null, Invalid, Open };

    void StopMonitor();
    bool OpenAttempted() const { return m_handle != Handle::Null; }
    void ReportError(const char* text, int error);
    // Runs `job` on the owner's thread and waits until it has run; false when a stop was
    // requested first (the job is then abandoned).
    bool DeliverToOwner(std::function<void()> job);
    // Hands the line events of `lineEvents` (in table order) and then `count` bytes of the
    // batch buffer to the owner, one notification each; false when a stop intervened.
    bool DeliverBatch(uint32_t lineEvents, size_t count);
    // Reported once; a device gone is then watched no longer and sends are dropped.
    void DeviceFailed(const DeviceFailure& failure);

    std::thread m_pMonitorThread;
    std::mutex m_csPort; // guards the device and its I/O
    std::atomic<bool> m_bMonitorAlive{false};
    WaitableEvent m_hStopEvent;
    std::unique_ptr<SerialDevice> m_hComm;
    Handle m_handle = Handle::Null;
    WaitableEvent m_hTxEvent;
    OwnerHandOff m_handOff;
    // Line events of the current wake-up that still have to precede its first byte.
    uint32_t m_pendingLineEvents = 0;
    CommTimeouts m_timeouts;
    LineState m_dcb;
    ISerialPortOwner* m_pOwnerWnd = nullptr;
    unsigned m_nPort = 0;
    std::unique_ptr<uint8_t[]> m_pTxBuffer;
    uint32_t m_dwEventMask = 0;
    unsigned m_nTxBufferSize = 0;

    // The queued block's length, per port; guarded with the buffer by m_txLock.
    std::mutex m_txLock;
    int m_nTxLength = 0;
    int64_t m_sendSilenceNs = 0;  // for blocks queued from now on
    int64_t m_blockSilenceNs = 0; // the queued block's
    std::atomic<uint64_t> m_queuedBlock{0};
    std::atomic<uint64_t> m_sentBlock{0};
    std::atomic<int64_t> m_lineTimeMs{0};
    // Monitor-only state.
    bool m_bDeviceGone = false;
    int64_t m_lastReceivedNs = 0; // steady clock, when the last bytes were read
    int m_lastOpenError = 0;
    std::thread::id m_monitorId;
    std::promise<void> m_monitorReady;
    // Suspension gate between the monitor's jobs.
    std::atomic<bool> m_bSuspended{false};
    WaitableEvent m_hResumeEvent;
};
