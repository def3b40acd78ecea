// The serial channel on Windows, over a null-modem cable: the channel holds COM<A>, the test
// plays the line's other end on COM<B> (two pseudo-terminals joined by tests/wine/NullModem,
// linked in the Wine prefix by scripts/test-windows.sh).
#include "SerialPort.h"
#include "Trace.h"
#include "support/TestOwner.h"
#include "windows/ComPeer.h"

#include "Win32Api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const unsigned kChannelCom = ComFromEnvironment("VELMOR_TEST_COM_A", 7);
const unsigned kPeerCom = ComFromEnvironment("VELMOR_TEST_COM_B", 8);
// No device may be linked under this number: the test that opens it expects ENOENT.
constexpr unsigned kAbsentCom = 40;

// The event mask set here is the one that AppliesTheLineSettingsWithRtsRaised reads back with
// GetEventMask, so the two must change together.
bool OpenChannel(CSerialPort& port, TestOwner& owner, unsigned com, int baud = 19200, char parity = 'N')
{
    return port.OpenPort(&owner, com, baud, parity, 8, 1, EV_RXCHAR | EV_CTS, 512);
}

// Asks every 5 ms until the limit on a steady clock, which a change of the system time does not
// disturb. The last call after the loop counts a condition that came true during the final sleep.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// Keeps the order of arrival, so the callers can compare the bytes of the result directly with
// what the peer wrote.
std::vector<RecordedNotification> OfMessage(const std::vector<RecordedNotification>& all, unsigned message)
{
    std::vector<RecordedNotification> out;
    for (const auto& n : all)
        if (n.message == message) out.push_back(n);
    return out;
}

TEST(Win32SerialOpen, AnAbsentPortIsRefusedQuietlyAndSaysAbsent)
{
    TestOwner owner;
    CSerialPort port;
    EXPECT_FALSE(OpenChannel(port, owner, kAbsentCom));
    EXPECT_FALSE(port.IsPortHeld());
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    EXPECT_TRUE(owner.Reports().empty());
}

TEST(Win32SerialOpen, AppliesTheLineSettingsWithRtsRaised)
{
    struct Case {
        int baud;
        char parity;
    };
    // Each case has its own channel, destroyed before the next case opens the same COM number. The
    // owner is declared first, so it outlives the channel that holds its address.
    for (const Case c : {Case{9600, 'N'}, Case{19200, 'O'}, Case{115200, 'E'}}) {
        TestOwner owner;
        CSerialPort port;
        ASSERT_TRUE(OpenChannel(port, owner, kChannelCom, c.baud, c.parity));
        const LineState dcb = port.GetDCB();
        EXPECT_EQ(dcb.baud, static_cast<uint32_t>(c.baud));
        EXPECT_EQ(dcb.parity, c.parity);
        EXPECT_EQ(dcb.dataBits, 8);
        EXPECT_EQ(dcb.stopBits, 1);
        EXPECT_TRUE(dcb.rtsEnable);
        EXPECT_EQ(port.GetEventMask(), static_cast<uint32_t>(EV_RXCHAR | EV_CTS));
        // The text after << is evaluated only when the check fails, and then there is at least one
        // report for front() to return.
        EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
    }
}

// 'X' stands for no parity, so building the settings fails; the open must still return true and
// leave exactly one report.
TEST(Win32SerialOpen, ARefusedSettingIsReportedWithTheSystemsTextAndTheOpenStillSucceeds)
{
    TestOwner owner;
    CSerialPort port;
    EXPECT_TRUE(OpenChannel(port, owner, kChannelCom, 9600, 'X'));
    const auto reports = owner.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks a prefix and not a text
    // somewhere in the report.
    EXPECT_EQ(reports[0].rfind("WARNING:  BuildCommDCB() Failed with the following error: \n", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find("\nPort: " + std::to_string(kChannelCom) + "\n"), std::string::npos);
}

TEST(Win32SerialOpen, APortHeldByAnotherHandleIsRefusedAsBusy)
{
    // Windows opens a COM device for one handle at a time; Wine does not enforce it for the
    // Unix devices behind its COM ports.
    if (UnderWine()) GTEST_SKIP() << "Wine shares its COM devices between handles";
    TestOwner owner;
    CSerialPort first, second;
    ASSERT_TRUE(OpenChannel(first, owner, kChannelCom));
    EXPECT_FALSE(OpenChannel(second, owner, kChannelCom));
    EXPECT_EQ(second.LastOpenError(), EBUSY);
    // Port 65 closes: the number is free again.
    first.OpenPort(&owner, MaxSerialPortNum, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512);
    EXPECT_TRUE(OpenChannel(second, owner, kChannelCom));
}

TEST(Win32SerialOpen, ClosingThroughPort65NeverOpensADevice)
{
    // COM<CLOSE> (65 in the test prefix) leads to the same line as the peer's COM<B>: had the
    // close opened it, it would have set that line to 9600 baud.
    const unsigned closeCom = ComFromEnvironment("VELMOR_TEST_COM_CLOSE", 0);
    // The check means something only when a device really exists under the closing number; without
    // one, a close that tried to open it would fail unnoticed.
    if (closeCom != MaxSerialPortNum) GTEST_SKIP() << "no COM65 linked (VELMOR_TEST_COM_CLOSE)";
    const std::string name = "\\\\.\\COM" + std::to_string(kPeerCom);
    HANDLE peer = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(peer, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that SetCommState changes the speed alone and leaves the
    // other settings as they were.
    ASSERT_TRUE(::GetCommState(peer, &dcb));
    // 38400 differs both from the 9600 passed to the close and from the 19200 that OpenChannel
    // uses, so a speed set by either would show in the last reading.
    dcb.BaudRate = 38400;
    ASSERT_TRUE(::SetCommState(peer, &dcb));
    TestOwner owner;
    CSerialPort port;
    ASSERT_TRUE(OpenChannel(port, owner, kChannelCom));
    // A close through this number returns false and leaves ENOENT as the open error, as a refused
    // open of an absent port does.
    EXPECT_FALSE(port.OpenPort(&owner, MaxSerialPortNum, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512));
    EXPECT_FALSE(port.IsPortHeld());
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    ASSERT_TRUE(::GetCommState(peer, &dcb));
    EXPECT_EQ(dcb.BaudRate, 38400u);
    EXPECT_TRUE(owner.Reports().empty());
    ::CloseHandle(peer);
}

// Opens the peer first, then the channel, then starts the monitor. A failed ASSERT in SetUp makes
// GoogleTest skip the test's body, so the bodies can rely on a running monitor.
class Win32SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.Valid()) << "COM" << kPeerCom << " is not linked";
        ASSERT_TRUE(OpenChannel(port, owner, kChannelCom));
        ASSERT_TRUE(port.StartMonitor());
    }

    // Members are destroyed in reverse order: the port goes first, while the owner it was given
    // still exists.
    TestOwner owner;
    ComPeer peer{kPeerCom};
    CSerialPort port;
};

TEST_F(Win32SerialLine, ABlockWithZeroBytesReachesTheLineWhole)
{
    std::vector<std::string> traces;
    // The sink holds a reference to a local vector, so it must be taken out before the function
    // returns. The checks in between are EXPECTs, which do not leave early.
    SetTraceSink([&traces](const std::string& t) { traces.push_back(t); });
    // The zeros start at the third byte: a write that took the block for text would send only 01
    // 03.
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
    port.WriteBytes(request.data(), static_cast<int>(request.size()));
    EXPECT_EQ(peer.Read(8), request);
    EXPECT_TRUE(peer.Read(1).empty());
    SetTraceSink(nullptr);
    for (const std::string& t : traces) EXPECT_EQ(t.find("WARNING: WriteFile()"), std::string::npos) << t;
}

TEST_F(Win32SerialLine, WriteTextSendsTheTextWithoutItsEnd)
{
    port.WriteText("HELLO");
    // Asks for six bytes though five are expected, so that a terminating zero sent along would
    // turn up as the sixth.
    EXPECT_EQ(peer.Read(6), (Bytes{'H', 'E', 'L', 'L', 'O'}));
}

TEST_F(Win32SerialLine, AReplyArrivesAsOneNotificationPerByteInOrderAfterCts)
{
    const Bytes reply = {0x01, 0x03, 0x08, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x3A};
    peer.Write(reply);
    // Waits for all 13 byte notifications before taking the copy that the checks below use.
    ASSERT_TRUE(WaitFor([&] { return OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR).size() >= reply.size(); }));
    const auto all = owner.Notifications();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().message, WM_SERIAL_CTS);
    EXPECT_EQ(all.front().wParam, 0u);
    Bytes got;
    for (const auto& n : OfMessage(all, WM_SERIAL_RXCHAR)) {
        got.push_back(static_cast<uint8_t>(n.wParam));
        EXPECT_EQ(n.lParam, static_cast<intptr_t>(kChannelCom));
    }
    EXPECT_EQ(got, reply);
}

TEST_F(Win32SerialLine, ABurstTravelsInFewJobsWithEveryByteInLineOrder)
{
    Bytes burst(3000);
    // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one, so a lost or doubled
    // block shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in eight bits.
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 7 + i / 256);
    // The slowed handler lets bytes gather while earlier ones are being handled, which gives the
    // channel something to put together.
    owner.SetHandlerDelay(20us);
    const size_t jobsBefore = owner.PostedJobs();
    peer.Write(burst);
    ASSERT_TRUE(WaitFor(
        [&] { return OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR).size() >= burst.size(); }, 10000ms));
    Bytes got;
    for (const auto& n : OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR)) got.push_back(static_cast<uint8_t>(n.wParam));
    EXPECT_EQ(got, burst);
    // 3000 bytes in fewer than 300 jobs means more than ten bytes a job on average; one job per
    // byte would need 3000.
    EXPECT_LT(owner.PostedJobs() - jobsBefore, 300u);
}

TEST_F(Win32SerialLine, AStopDuringABatchAbandonsTheBytesNotYetHandled)
{
    owner.SetHandlerDelay(20ms);
    peer.Write(Bytes(100, 0x5A));
    // The stop has to fall inside the batch, so it waits until the first byte has been handled.
    ASSERT_TRUE(WaitFor([&] { return !OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR).empty(); }));
    // The stop comes from another thread while the owner's thread works through the batch.
    const auto start = std::chrono::steady_clock::now();
    port.OpenPort(&owner, MaxSerialPortNum, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s); // the whole batch would take 2 s
    EXPECT_FALSE(port.IsMonitorAlive());
    std::this_thread::sleep_for(200ms);
    // The count is taken twice, 200 ms apart. At 20 ms a byte, a batch still running would add
    // about ten in that time, so equal counts show that it has ended.
    const size_t handled = OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR).size();
    EXPECT_LT(handled, 20u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(OfMessage(owner.Notifications(), WM_SERIAL_RXCHAR).size(), handled);
}

TEST_F(Win32SerialLine, CloseReturnsAtOnceWhileTheMonitorWaitsForTheLine)
{
    // Nothing on the line: the monitor sits in its wait (a comm-event wait, or a pending read).
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    port.OpenPort(&owner, MaxSerialPortNum, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(port.IsMonitorAlive());
}

// The block is written while the channel is closed, then the port is opened again with its
// monitor: a block kept over from the closed time would now reach the peer.
TEST_F(Win32SerialLine, ABlockQueuedAfterACloseIsNeverSent)
{
    port.OpenPort(&owner, MaxSerialPortNum, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512);
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
    port.WriteBytes(request.data(), static_cast<int>(request.size()));
    ASSERT_TRUE(OpenChannel(port, owner, kChannelCom));
    ASSERT_TRUE(port.StartMonitor());
    EXPECT_TRUE(peer.Read(8).empty());
}

} // namespace
