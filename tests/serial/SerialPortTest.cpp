// The serial channel against a real line on each platform (tests/support/TestLines.h): a
// pseudo-terminal pair on Linux, a null-modem pair of COM ports under Wine.
#include "SerialPort.h"
#include "SystemErrorText.h"
#include "Trace.h"
#include "support/FailingDevice.h"
#include "support/TestLines.h"
#include "support/TestOwner.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The default mask of Open(): a wake-up of the monitor then gives a CTS notification and the
// bytes. Tests that want other events, or no bytes delivered, pass their own mask.
constexpr uint32_t kDialogMask = EV_CTS | EV_RXCHAR;

// Traces recorded for one test.
class TraceRecorder {
public:
    // The sink holds a pointer to this recorder, so the destructor has to take it out before
    // m_lines goes. Traces may come from a thread other than the test's, hence the lock around the
    // push.
    TraceRecorder()
    {
        SetTraceSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(text);
        });
    }
    // Tests declare the recorder before the port. Locals are destroyed in reverse order, so
    // whatever the port traces in its destructor still finds a living recorder.
    ~TraceRecorder() { SetTraceSink({}); }
    // Counts traces equal to the whole text, so the caller must include the line break, as in
    // "Thread ended\n".
    int Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), text));
    }
    // Counts traces that hold the part anywhere. It suits messages whose tail varies, such as an
    // error text.
    int CountContaining(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

private:
    // One lock for every recorder (there is one at a time), never at an address another test's
    // channel lock had: a std::mutex is not destroyed as far as ThreadSanitizer can see, and
    // one at a reused address would join the two in a lock order that never was.
    static inline std::mutex m_lock;
    // Guarded by m_lock, in the sink as well as in both counts.
    std::vector<std::string> m_lines;
};

// Two lines (line 0 at COM3 on Linux, COM7 under Wine; line 1 at COM12 or COM10).
class SerialChannel : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a line
    // whose far end is missing.
    void SetUp() override
    {
        for (int i = 0; i < TestLines::kCount; ++i) ASSERT_TRUE(lines.Ready(i)) << "line " << i << " has no far end";
    }
    // Runs OpenPort() through the owner and hands back its result. Data bits and stop bits are
    // fixed at 8 and 1. The size is the limit for one written block: with 16, a block of 600 bytes
    // goes out as its first 16.
    bool Open(CSerialPort& port, unsigned number, int baud = 9600, char parity = 'N', uint32_t mask = kDialogMask,
              unsigned size = 512)
    {
        return owner.Run([&] { return port.OpenPort(&owner, number, baud, parity, 8, 1, mask, size); });
    }
    // Asking for port 65 stops the monitor and releases the device held. That open returns false
    // by design, so the result is dropped here.
    void Close(CSerialPort& port) { Open(port, 65); }

    // Must stay ahead of com and otherCom: members are initialised in the order of declaration,
    // and both numbers are read from it.
    TestLines lines;
    const unsigned com = lines.Com(0);
    const unsigned otherCom = lines.Com(1);
    TestOwner owner;
};

struct LineCase {
    int baud;
    char parity;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SerialLineSettings : public SerialChannel, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialLineSettings, DeviceEndsUpAtTheAskedSettingsWithRtsRaised)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com, GetParam().baud, GetParam().parity));
    // Asks the device itself, so a setting that was only stored in the channel and never applied
    // would show up here.
    lines.ExpectDeviceAt(0, GetParam().baud, GetParam().parity);
    // The channel's own state holds the whole setting (a pseudo-terminal keeps no parity bit).
    const LineState dcb = port.GetDCB();
    EXPECT_EQ(dcb.baud, static_cast<uint32_t>(GetParam().baud));
    EXPECT_EQ(dcb.parity, GetParam().parity);
    EXPECT_EQ(dcb.dataBits, 8);
    EXPECT_EQ(dcb.stopBits, 1);
    EXPECT_TRUE(dcb.rtsEnable);
    EXPECT_EQ(port.GetEventMask(), kDialogMask);
    // gtest evaluates the streamed part only when the check fails, which means there is at least
    // one report, so front() is not called on an empty list.
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
}

INSTANTIATE_TEST_SUITE_P(Table, SerialLineSettings,
                         ::testing::Values(LineCase{9600, 'N'}, LineCase{19200, 'E'}, LineCase{1200, 'O'},
                                           LineCase{115200, 'N'}));

// A failed settings step is a warning and not a failed open: the call returns true, the owner gets
// one report and the port stays held.
TEST_F(SerialChannel, UnsupportedBaudIsReportedAsSetCommStateAndTheOpenStillSucceeds)
{
    if (const char* why = TestLines::WhyNoRefusedBaud()) GTEST_SKIP() << why;
    CSerialPort port;
    EXPECT_TRUE(Open(port, com, 12345));
    const auto reports = owner.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // rfind() with start position 0 can match only at the very beginning, so this is a prefix
    // test. The system's own error text follows and differs by platform.
    EXPECT_EQ(reports[0].rfind("WARNING:  SetCommState() Failed with the following error: \n", 0), 0u) << reports[0];
    // The line breaks on both sides pin the whole number: "Port: 3" does not match a report for
    // port 30.
    EXPECT_NE(reports[0].find("\nPort: " + std::to_string(com) + "\n"), std::string::npos);
    EXPECT_TRUE(port.IsPortHeld());
}

TEST_F(SerialChannel, BadParityLetterIsReportedAsBuildCommDcb)
{
    CSerialPort port;
    EXPECT_TRUE(Open(port, com, 9600, 'X'));
    const auto reports = owner.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("WARNING:  BuildCommDCB() Failed with the following error: \n", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find("\nPort: " + std::to_string(com) + "\n"), std::string::npos);
    EXPECT_TRUE(port.IsPortHeld());
}

TEST_F(SerialChannel, InvalidEventMaskIsReportedAsSetCommMaskAndLaterStepsSkipped)
{
    CSerialPort port;
    // Two arguments are bad on purpose, the mask and the baud rate 12345. If the open went on
    // after the failed mask, the bad rate could add a second report; exactly one shows that it
    // stopped there.
    EXPECT_TRUE(Open(port, com, 12345, 'N', 0x80000000u));
    ASSERT_EQ(owner.Reports().size(), 1u); // no SetCommState report for the bad baud after it
    EXPECT_NE(owner.Reports()[0].find("SetCommMask()"), std::string::npos);
}

// A port that cannot be opened is told through the return value and LastOpenError() alone, as an
// errno value on both platforms. The owner gets no report, so the caller has to look at the
// result.
TEST_F(SerialChannel, AbsentPortFailsSilentlyAndKeepsTheNumberTried)
{
    CSerialPort port;
    EXPECT_FALSE(Open(port, TestLines::kAbsentCom));
    EXPECT_EQ(port.GetPortNumber(), TestLines::kAbsentCom);
    EXPECT_FALSE(port.IsPortHeld());
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    EXPECT_TRUE(owner.Reports().empty());
}

TEST_F(SerialChannel, OccupiedPortIsRefusedAsBusyUntilItsHolderCloses)
{
    if (const char* why = TestLines::WhyNoExclusiveOpen()) GTEST_SKIP() << why;
    CSerialPort first, second;
    ASSERT_TRUE(Open(first, com));
    EXPECT_FALSE(Open(second, com));
    EXPECT_EQ(second.LastOpenError(), EBUSY);
    EXPECT_TRUE(owner.Reports().empty());
    Close(first);
    // The same object that was refused before can try again; a failed open leaves nothing behind
    // that blocks the next one.
    EXPECT_TRUE(Open(second, com));
}

TEST_F(SerialChannel, ReopeningTheOpenPortSucceeds)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    // A port held by another object is refused as busy, but the object's own hold must not count
    // against it. The new open also brings new settings, here 19200 baud and even parity.
    EXPECT_TRUE(Open(port, com, 19200, 'E'));
    EXPECT_FALSE(port.IsMonitorAlive()); // the open stops the monitor and does not restart it
    EXPECT_TRUE(port.IsPortHeld());
}

TEST_F(SerialChannel, Port65ClosesWhenItNamesNoDevice)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    EXPECT_FALSE(Open(port, 65));
    EXPECT_FALSE(port.IsPortHeld());
    EXPECT_FALSE(port.IsMonitorAlive());
    CSerialPort other;
    // IsPortHeld() tells only what the first object believes. A second object opening the same
    // line shows that the device was let go.
    EXPECT_TRUE(Open(other, com)); // really released
}

TEST_F(SerialChannel, ClosingThroughPort65NeverOpensADevice)
{
    // Port 65 is how the dialog closes: even where COM65 names a device, nothing is opened.
    if (const char* why = lines.WhyNoCom65Witness()) GTEST_SKIP() << why;
    // Armed before the first open, so that the witness covers everything this port does.
    lines.ArmCom65Witness();
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    EXPECT_FALSE(Open(port, 65));
    // The result is the same as for an absent port, although COM65 names something here: the
    // number is turned down before a device is looked for.
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    EXPECT_FALSE(port.IsPortHeld());
    EXPECT_TRUE(owner.Reports().empty());
    EXPECT_TRUE(lines.Com65Untouched());
}

TEST_F(SerialChannel, CloseReturnsAtOnceWhileTheMonitorWaitsForTheLine)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(owner.Run([&] { return port.StartMonitor(); }));
    std::this_thread::sleep_for(100ms); // nothing on the line: the monitor sits in its wait
    const auto start = std::chrono::steady_clock::now();
    Close(port);
    // The port's read time-outs are 1 s. A close that merely waited for the monitor's current wait
    // to run out could take that long, so the 500 ms limit demands that the wait is woken.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(port.IsMonitorAlive());
}

TEST_F(SerialChannel, ThirteenByteReplyGivesThirteenNotificationsInOrderAfterCts)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(port.StartMonitor());
    const std::vector<uint8_t> reply = {0x01, 0x03, 0x08, 0x0F, 0xA0, 0x04, 0xD2, 0xFF, 0xFF, 0x00, 0x01, 0x0D, 0xEF};
    lines.Write(0, reply);
    // The notifications are made on other threads, so the test first waits for the full count and
    // only then looks at their order.
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == reply.size(); }));
    const auto notes = owner.Notifications();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().message, WM_SERIAL_CTS);
    for (const auto& n : notes) {
        EXPECT_TRUE(n.message == WM_SERIAL_CTS || n.message == WM_SERIAL_RXCHAR) << n.message;
        // Each notification carries the number of its port in lParam, which lets one owner tell
        // several ports apart. A CTS notification has no value of its own, so its wParam is 0.
        EXPECT_EQ(n.lParam, static_cast<intptr_t>(com));
        if (n.message == WM_SERIAL_CTS) EXPECT_EQ(n.wParam, 0u);
    }
    EXPECT_EQ(owner.ReceivedBytes(), reply);
}

TEST_F(SerialChannel, ABurstTravelsInFewJobsWithEveryByteNotifiedInLineOrder)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(port.StartMonitor());
    owner.SetHandlerDelay(50us); // the owner is slower than the line: bytes queue up meanwhile
    // Taken after the open and the start of the monitor, so that jobs posted for those are not
    // counted against the burst.
    const size_t postedBefore = owner.PostedJobs();
    std::vector<uint8_t> burst(3000);
    // i * 13 alone repeats every 256 bytes, and a lost stretch of 256 would go unseen. Adding i >>
    // 8 shifts each round by one: byte 0 is 0, byte 256 is 1, byte 512 is 2.
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    lines.Write(0, burst);
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == burst.size(); }, 20s));
    EXPECT_EQ(owner.ReceivedBytes(), burst);
    // Each wake-up is one job: its line event first, then the bytes it found queued.
    const size_t jobs = owner.PostedJobs() - postedBefore;
    // With 3000 bytes the limit is 300 jobs. One job for each byte would flood an owner that is
    // slower than the line.
    EXPECT_LT(jobs, burst.size() / 10);
    const auto notes = owner.Notifications();
    size_t cts = 0;
    ASSERT_EQ(notes.front().message, WM_SERIAL_CTS);
    for (size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].message != WM_SERIAL_CTS) continue;
        ++cts;
        // Guards the look at the next entry, and is a check itself: a CTS notification with no
        // byte after it would be a wake-up that brought nothing.
        ASSERT_LT(i + 1, notes.size());
        EXPECT_EQ(notes[i + 1].message, WM_SERIAL_RXCHAR) << "a wake-up's event comes right before its bytes";
    }
    EXPECT_LE(cts, jobs);
}

TEST_F(SerialChannel, AStopDuringABatchAbandonsTheBytesNotYetHandled)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(port.StartMonitor());
    owner.SetHandlerDelay(20ms);
    std::vector<uint8_t> burst(100, 0x5A);
    lines.Write(0, burst);
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return !o.ReceivedBytes().empty(); }));
    // The stop comes from another thread while the owner's thread works through the batch.
    const auto start = std::chrono::steady_clock::now();
    // Called straight from the test's thread. Close() goes through owner.Run(), and that thread is
    // busy with the batch, so the stop would have to queue behind the very bytes it should cut
    // off.
    port.OpenPort(&owner, 65, 9600, 'N', 8, 1, kDialogMask, 512);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s); // the whole batch would take 2 s
    std::this_thread::sleep_for(200ms);
    const size_t handled = owner.ReceivedBytes().size();
    // At 20 ms a byte, 20 bytes would take 400 ms. Fewer means that the batch ended with the stop,
    // and the second count 200 ms later shows that nothing trickles in afterwards.
    EXPECT_LT(handled, 20u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner.ReceivedBytes().size(), handled);
    EXPECT_FALSE(port.IsMonitorAlive());
}

TEST_F(SerialChannel, CloseReturnsAtOnceWhileAWriteIsStalled)
{
    // A block far larger than the pseudo-terminal holds, and nobody reads the other end: the
    // write waits for room (its time limit is 1 s + 1 ms per byte, over five minutes here).
    CSerialPort port;
    constexpr unsigned kSize = 300000;
    // The buffer has to be as large as the block. With the default of 512 the block would be cut,
    // and the short rest might fit into the line without stalling.
    ASSERT_TRUE(Open(port, com, 9600, 'N', kDialogMask, kSize));
    ASSERT_TRUE(owner.Run([&] { return port.StartMonitor(); }));
    std::vector<uint8_t> block(kSize, 0x55);
    owner.Run([&] { port.WriteBytes(block.data(), static_cast<int>(block.size())); });
    // Gives the monitor time to pick up the block and get stuck in the write; closing earlier
    // would test only a block that is still queued.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    Close(port);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(port.IsMonitorAlive());
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front(); // a stop is no write failure
}

TEST_F(SerialChannel, NoBlockIsEverSentTwice)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(owner.Run([&] { return port.StartMonitor(); }));
    std::atomic<bool> reading{true};
    // Touched by the reader thread alone until join(), after which the test's thread may use it
    // without a lock.
    std::vector<uint8_t> line;
    std::thread reader([&] {
        while (reading) {
            const auto got = lines.Read(0, 512, 5);
            line.insert(line.end(), got.begin(), got.end());
        }
    });
    // Blocks queued as fast as the owner can, so some land while the monitor takes the last.
    for (uint32_t i = 0; i < 3000; ++i) {
        // The number travels high byte first between mirrored markers: block 300 is A5 5A 00 00 01
        // 2C 5A A5. The markers let the scan below find whole blocks among cut ones.
        const uint8_t block[8] = {0xA5, 0x5A, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                                  static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x5A, 0xA5};
        owner.Run([&] { port.WriteBytes(block, 8); });
    }
    std::this_thread::sleep_for(200ms);
    reading = false;
    reader.join();
    std::set<uint32_t> seen;
    size_t blocks = 0;
    // Moves on byte by byte until both markers fit, so the remains of a cut block are passed over.
    // Numbers may be missing, because a newer block replaces one still queued; only a number seen
    // twice is an error.
    for (size_t i = 0; i + 8 <= line.size(); ++i) {
        if (line[i] != 0xA5 || line[i + 1] != 0x5A || line[i + 6] != 0x5A || line[i + 7] != 0xA5) continue;
        const uint32_t n = (uint32_t{line[i + 2]} << 24) | (uint32_t{line[i + 3]} << 16) | (uint32_t{line[i + 4]} << 8) |
                           line[i + 5];
        EXPECT_TRUE(seen.insert(n).second) << "block " << n << " sent twice";
        ++blocks;
        // With the loop's own ++i this makes 8, the length of a block.
        i += 7;
    }
    // Without this, a line on which nothing arrived would pass the test.
    EXPECT_GT(blocks, 0u);
}

#ifndef _WIN32
// Leaves exactly `spare` descriptors free for the duration of its life.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        // The listing includes the descriptor that the iterator itself uses. It is closed after
        // the loop and leaves a hole, which the filling below closes like the others.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        // Fill the holes below the highest descriptor, so that the limit counts what is free.
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            // open() returns the lowest free number, so the first one above the highest means that
            // no hole is left. That one is given back, as it would use up a spare.
            if (fd > highest) {
                ::close(fd);
                break;
            }
            m_fillers.push_back(fd);
        }
        rlimit low = m_saved;
        // The limit is one more than the largest number allowed. With highest 9 and spare 2 it
        // becomes 12, which leaves 10 and 11 free.
        low.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~DescriptorLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
        for (int fd : m_fillers) ::close(fd);
    }

private:
    rlimit m_saved{};
    // Owned here and held until the destructor, because a filler closed early would be one more
    // free descriptor.
    std::vector<int> m_fillers;
};

// User and system time of the whole process, all threads together, in seconds. A sleeping monitor
// adds next to nothing, while one that spins adds about a second of it for each second that
// passes.
double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(SerialChannel, WithDescriptorsRunningOutTheOpenFailsOrWorksButNeverSpins)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks open descriptors (a pipe to test a pointer's memory) and
    // report false faults without them; the plain build runs this test.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    // Each round leaves one descriptor more, so the shortage can strike at a different step of the
    // open or of the monitor's start.
    for (int spare = 0; spare <= 6; ++spare) {
        SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
        owner.Clear();
        auto port = std::make_unique<CSerialPort>();
        bool opened = false;
        {
            // The limit covers only the open and the start, and is lifted at the end of this
            // block. The port object is built before it, and the checks afterwards have
            // descriptors again.
            DescriptorLimit limit(spare);
            opened = Open(*port, com);
            // From here on, opened means that both steps worked; only then can the three bytes be
            // expected to arrive.
            if (opened) opened = owner.Run([&] { return port->StartMonitor(); });
        }
        for (const std::string& report : owner.Reports())
            EXPECT_NE(report.find("CreateEvent()"), std::string::npos) << report;
        const double cpuBefore = ProcessCpuSeconds();
        lines.Write(0, {0x01, 0x02, 0x03});
        if (opened) EXPECT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes().size() == 3; }));
        std::this_thread::sleep_for(300ms);
        // The sleep alone lasts 0.3 s, so a spinning monitor would use about twice the limit.
        EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.15) << "the monitor spins";
        Close(*port);
        port.reset();
        lines.Drain(0, 10);
    }
}

#endif // descriptors are a POSIX limit

TEST_F(SerialChannel, MaskWithoutCtsSendsOnlyBytes)
{
    CSerialPort port;
    // Uses the second line, so that the port number in lParam is seen to follow the port opened.
    // One byte gives three notifications with this mask: break, ring, then the byte, and no CTS.
    ASSERT_TRUE(Open(port, otherCom, 9600, 'N', EV_RXCHAR | EV_BREAK | EV_RING));
    port.StartMonitor();
    lines.Write(1, {0x42});
    ASSERT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes().size() == 1; }));
    const auto notes = owner.Notifications();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].message, WM_SERIAL_BREAK);
    EXPECT_EQ(notes[1].message, WM_SERIAL_RING);
    EXPECT_EQ(notes[2].message, WM_SERIAL_RXCHAR);
    EXPECT_EQ(notes[2].lParam, static_cast<intptr_t>(otherCom));
}

TEST_F(SerialChannel, BlockWithZeroBytesIsSentWhole)
{
    TraceRecorder traces;
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    // Holds three zero bytes. A length measured as for a C string would end after 01 03, so the
    // count passed to WriteBytes() has to decide.
    const std::vector<uint8_t> frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
    owner.Run([&] { port.WriteBytes(frame.data(), 8); });
    EXPECT_EQ(lines.Read(0, 8), frame);
    EXPECT_TRUE(lines.Drain(0, 100).empty());
    EXPECT_EQ(traces.CountContaining("WriteFile() error"), 0);
}

TEST_F(SerialChannel, WriteTextSendsTheTextWithoutItsTerminator)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    owner.Run([&] { port.WriteText("hello"); });
    const auto got = lines.Read(0, 5);
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    // A terminator sent along would be a sixth byte on the line, and this is where it would turn
    // up.
    EXPECT_TRUE(lines.Drain(0, 100).empty());
}

TEST_F(SerialChannel, AnIdleLineIsNoFailureAndBytesStillArriveAfterIt)
{
    // Longer than the port's read time-outs (1 s): a wait that runs out with nothing is no fault.
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(owner.Run([&] { return port.StartMonitor(); }));
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
    lines.Write(0, {0x01, 0x83, 0x02});
    EXPECT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes() == std::vector<uint8_t>{0x01, 0x83, 0x02}; }));
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
}

TEST_F(SerialChannel, SendPurgesUnreadInput)
{
    CSerialPort port;
    // A mask without EV_RXCHAR leaves received bytes in the queue.
    ASSERT_TRUE(Open(port, com, 9600, 'N', EV_CTS));
    port.StartMonitor();
    lines.Write(0, {0xAA, 0xBB, 0xCC});
    // Purging is proven only if something was there to purge, so the test waits until the three
    // bytes are in the queue before it sends.
    ASSERT_TRUE(owner.WaitFor([&](TestOwner&) { return port.InputQueueCount() == 3; }));
    const uint8_t frame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    owner.Run([&] { port.WriteBytes(frame, 8); });
    EXPECT_EQ(lines.Read(0, 8).size(), 8u);
    // Read only after the whole frame has come out at the far end, so the send, and its purge,
    // have surely taken place.
    EXPECT_EQ(port.InputQueueCount(), 0);
}

// A master keeps the line's silence after a reply before its next request.
TEST_F(SerialChannel, WithASilenceSetABlockWaitsThatLongAfterTheLastByteReceived)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(port.StartMonitor());
    lines.Write(0, {0x01, 0x03, 0x08});
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == 3; }));
    const auto received = std::chrono::steady_clock::now();
    const uint8_t frame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    const uint8_t later[4] = {1, 2, 3, 4};
    owner.Run([&] {
        // The silence is in nanoseconds, here 300 ms. It is set in the same job as the write, so
        // the block cannot start without it.
        port.SetSendSilence(300'000'000);
        port.WriteBytes(frame, 8);
    });
    std::this_thread::sleep_for(50ms);
    // Queued while the first waits: it is the one written, after the same silence.
    owner.Run([&] { port.WriteBytes(later, 4); });
    EXPECT_EQ(lines.Read(0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Taken after the owner has handled the last byte, so slightly later than the byte's real
    // arrival. The limit is therefore 10 ms below the silence set.
    EXPECT_GE(std::chrono::steady_clock::now() - received, 290ms);
    EXPECT_TRUE(lines.Drain(0, 150).empty());
}

TEST_F(SerialChannel, ACloseDuringTheSilenceDropsTheBlockAndReturnsAtOnce)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    ASSERT_TRUE(port.StartMonitor());
    // The silence counts from the last byte received, so a byte has to arrive first for the block
    // to be held back.
    lines.Write(0, {0x01});
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == 1; }));
    const uint8_t frame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    owner.Run([&] {
        port.SetSendSilence(5'000'000'000);
        port.WriteBytes(frame, 8);
    });
    std::this_thread::sleep_for(50ms);
    const auto closing = std::chrono::steady_clock::now();
    Close(port);
    // Half of the 5 s silence: a close that sat it out would fail clearly, even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 2500ms);
    EXPECT_TRUE(lines.Drain(0, 200).empty());
}

TEST_F(SerialChannel, TwoBlocksQueuedBeforeTheSendGiveOneSendOfTheSecond)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    const uint8_t first[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const uint8_t second[4] = {1, 2, 3, 4};
    owner.Run([&] {
        port.WriteBytes(first, 10);
        port.WriteBytes(second, 4);
    });
    // Started only after both writes, so nothing can be taken in between. The channel keeps one
    // waiting block, and the second replaces the first, longer one completely, with none of its 9s
    // left at the end.
    port.StartMonitor();
    EXPECT_EQ(lines.Read(0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(lines.Drain(0, 150).empty());
}

TEST_F(SerialChannel, BlockQueuedAfterACloseIsNeverSent)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    Close(port);
    const uint8_t frame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    // Written while the port is closed. If the block were kept, the next open would send an old
    // request to whatever is connected then.
    owner.Run([&] { port.WriteBytes(frame, 8); });
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    EXPECT_TRUE(lines.Drain(0, 200).empty());
}

TEST_F(SerialChannel, BlockLongerThanTheBufferIsCutAtIt)
{
    CSerialPort port;
    ASSERT_TRUE(Open(port, com, 115200, 'N', kDialogMask, 16));
    port.StartMonitor();
    std::vector<uint8_t> block(600);
    // The first 16 bytes are 0 to 15, all different, so the comparison also shows that the cut
    // keeps the front of the block and its order.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    owner.Run([&] { port.WriteBytes(block.data(), static_cast<int>(block.size())); });
    EXPECT_EQ(lines.Read(0, 16), std::vector<uint8_t>(block.begin(), block.begin() + 16));
    EXPECT_TRUE(lines.Drain(0, 100).empty());
}

TEST_F(SerialChannel, BlockQueuedDuringAWriteDoesNotDisturbIt)
{
    constexpr int kSize = 1 << 16; // far more than the pseudo-terminal holds: the write waits
    CSerialPort port;
    ASSERT_TRUE(Open(port, com, 115200, 'N', kDialogMask, kSize));
    port.StartMonitor();
    std::vector<uint8_t> got;
    // The reader starts before the first write, because a block this large can only go out while
    // someone empties the line.
    std::thread reader([&] { got = lines.Read(0, 2 * kSize, 1000); });
    std::vector<uint8_t> first(kSize, 0x11), second(kSize, 0x22);
    owner.Run([&] { port.WriteBytes(first.data(), kSize); });
    // Long enough for the monitor to take the first block. Queued sooner, the second could replace
    // it instead of arriving during its write.
    std::this_thread::sleep_for(5ms);
    owner.Run([&] { port.WriteBytes(second.data(), kSize); });
    reader.join();
    // The first block goes out unmixed (its unread tail may be purged by the next send), then
    // the second one whole.
    const auto firstEnd = std::find(got.begin(), got.end(), 0x22);
    EXPECT_GT(firstEnd - got.begin(), 0);
    EXPECT_TRUE(std::all_of(got.begin(), firstEnd, [](uint8_t b) { return b == 0x11; }));
    EXPECT_EQ(got.end() - firstEnd, kSize);
    EXPECT_TRUE(std::all_of(firstEnd, got.end(), [](uint8_t b) { return b == 0x22; }));
}

TEST_F(SerialChannel, SuspendedMonitorHoldsBytesUntilResumed)
{
    TraceRecorder traces;
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    EXPECT_TRUE(port.SuspendMonitor());
    lines.Write(0, {0x11, 0x22});
    // A running monitor would have delivered both bytes well within this time, so an empty list
    // afterwards means that the monitor is held.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(owner.ReceivedBytes().empty());
    EXPECT_TRUE(port.ResumeMonitor());
    EXPECT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes() == std::vector<uint8_t>{0x11, 0x22}; }));
    EXPECT_EQ(traces.Count("Thread suspended\n"), 1);
    EXPECT_EQ(traces.Count("Thread resumed\n"), 1);
}

TEST(SerialChannelLifetime, DestroyingANeverOpenedObjectTracesThreadEndedOnce)
{
    TraceRecorder traces;
    { CSerialPort port; }
    EXPECT_EQ(traces.Count("Thread ended\n"), 1);
}

TEST_F(SerialChannel, OpenWhileTheMonitorRunsTracesThreadEnded)
{
    TraceRecorder traces;
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    EXPECT_EQ(traces.Count("Thread started\n"), 1);
    ASSERT_TRUE(Open(port, otherCom));
    // The port still exists here, so the single trace comes from the second open stopping the
    // monitor and not from the destructor.
    EXPECT_EQ(traces.Count("Thread ended\n"), 1);
    EXPECT_EQ(traces.Count("Initialisation for communicationport " + std::to_string(otherCom) +
                           " completed.\nUse Startmonitor to communicate.\n"),
              1);
}

TEST_F(SerialChannel, PulledDeviceIsReportedOnceAndThePortOpensAgain)
{
    if (const char* why = TestLines::WhyNoPull()) GTEST_SKIP() << why;
    CSerialPort port;
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    lines.Pull(0);
    ASSERT_TRUE(owner.WaitFor([](TestOwner& o) { return o.Reports().size() == 1; }));
    // Time for a second report to come in, should the monitor meet the lost device again on each
    // turn of its loop.
    std::this_thread::sleep_for(300ms);
    // Sends after the loss are dropped, not reported again.
    const uint8_t frame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    owner.Run([&] { port.WriteBytes(frame, 8); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(owner.Reports().size(), 1u);
    EXPECT_NE(owner.Reports()[0].find("Input/output error"), std::string::npos) << owner.Reports()[0];
    // Losing the device does not end the monitor's thread. IsMonitorAlive() therefore says nothing
    // about the line, and a fresh open is needed to use the port again.
    EXPECT_TRUE(port.IsMonitorAlive());

    lines.Replug(0);
    owner.Clear();
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    lines.Write(0, {0x5A});
    EXPECT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes() == std::vector<uint8_t>{0x5A}; }));
    owner.Run([&] { port.WriteBytes(frame, 8); });
    EXPECT_EQ(lines.Read(0, 8).size(), 8u);
    EXPECT_TRUE(owner.Reports().empty());
}

TEST_F(SerialChannel, StopFromTheOwnersThreadDuringDeliveriesNeverDeadlocks)
{
    CSerialPort port;
    // A slow handler keeps deliveries under way almost constantly, so that many of the stops below
    // land in the middle of one.
    owner.SetHandlerDelay(200us);
    std::atomic<bool> flooding{true};
    std::thread peer([&] {
        uint8_t counter = 0;
        while (flooding) {
            std::vector<uint8_t> chunk(64);
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(counter + i);
            const size_t n = lines.WriteSome(0, chunk);
            // The line may take only part of a chunk. If 40 of 64 bytes went in, the next chunk
            // starts 40 further on and not 64.
            counter = static_cast<uint8_t>(counter + n); // the sequence stays unbroken
            std::this_thread::sleep_for(200us);
        }
    });
    for (int cycle = 0; cycle < 300; ++cycle) {
        // Cleared on the owner's thread right after the open: nothing of the last open runs later.
        ASSERT_TRUE(owner.Run([&] {
            // The open stops the running monitor from the owner's own thread, the one the
            // deliveries also need. A stop that waited for a delivery to finish there would hang.
            const bool ok = port.OpenPort(&owner, com, cycle % 2 ? 19200 : 9600, 'N', 8, 1, kDialogMask, 512);
            owner.Clear();
            return ok;
        }));
        owner.Run([&] { return port.StartMonitor(); });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (cycle % 7)));
        // Every third cycle closes explicitly; in the others the next open has to stop the running
        // monitor. The pause runs from 0 to 600 µs, so the stop meets the monitor at different
        // points.
        if (cycle % 3 == 0) Close(port);
        // Within one open the bytes arrive in the order the peer wrote them.
        const auto bytes = owner.ReceivedBytes();
        for (size_t i = 1; i < bytes.size(); ++i) {
            // The difference is taken modulo 256, so the wrap is no break: from 250 to 3 is a step
            // of 9. A step of 0 is a byte delivered twice, and 128 or more counts as a step back;
            // smaller gaps are allowed.
            const uint8_t step = static_cast<uint8_t>(bytes[i] - bytes[i - 1]);
            ASSERT_NE(step, 0) << "cycle " << cycle;
            ASSERT_LT(step, 128) << "cycle " << cycle << " at " << i;
        }
    }
    flooding = false;
    peer.join();
    Close(port);
    EXPECT_FALSE(port.IsMonitorAlive());
    EXPECT_TRUE(owner.Reports().empty());
}

// The channel over a device that fails on demand (support/FailingDevice.h), on the real line:
// its failure paths on every platform, also where the line cannot be pulled out.
class SerialChannelFailures : public SerialChannel {
protected:
    // EIO on Linux, ERROR_ACCESS_DENIED on Windows: any code the system can describe.
    static constexpr int kError = 5;
    // Builds the complete text expected from the owner, so these tests compare the whole report,
    // including the system's description of the error and the port number.
    std::string Report(const char* step) const
    {
        return std::string("WARNING:  ") + step + " Failed with the following error: \n" + SystemErrorText(kError) +
               "\nPort: " + std::to_string(com) + "\n";
    }
    void Send() { owner.Run([&] { port.WriteBytes(kFrame, 8); }); }

    static constexpr uint8_t kFrame[8] = {1, 3, 0, 0, 0, 4, 0x44, 0x09};
    // Shared with the device, which the port owns: the test keeps this handle to arm failures
    // later. It must be declared before port, whose initialiser uses it.
    std::shared_ptr<FailingDevice::Switch> failures = std::make_shared<FailingDevice::Switch>();
    CSerialPort port{std::make_unique<FailingDevice>(failures)};
};

TEST_F(SerialChannelFailures, AReadThatFindsTheDeviceGoneIsReportedOnceAndTheNextOpenWorks)
{
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    // The last argument is true only here, where the device stays lost until the next open. The
    // write and wait tests pass false, for a failure that the channel gets over by itself.
    failures->Arm(FailingDevice::Op::Read, "ReadFile()", kError, true);
    lines.Write(0, {0x01});
    ASSERT_TRUE(owner.WaitFor([](TestOwner& o) { return o.Reports().size() == 1; }));
    EXPECT_EQ(owner.Reports()[0], Report("ReadFile()"));
    // The device is watched no longer: what comes is not read, sends are dropped, and nothing
    // is reported again.
    lines.Write(0, {0x02});
    Send();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(owner.Reports().size(), 1u);
    EXPECT_TRUE(owner.ReceivedBytes().empty());
    EXPECT_TRUE(lines.Read(0, 8, 200).empty());
    EXPECT_TRUE(port.IsMonitorAlive());

    owner.Clear();
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    lines.Write(0, {0x5A});
    EXPECT_TRUE(owner.WaitFor([](TestOwner& o) {
        const auto bytes = o.ReceivedBytes();
        // Looks only at the last byte: 0x01 and 0x02 were written but not read before, and may
        // still come in ahead of it after the new open.
        return !bytes.empty() && bytes.back() == 0x5A;
    }));
    Send();
    EXPECT_EQ(lines.Read(0, 8).size(), 8u);
    EXPECT_TRUE(owner.Reports().empty());
}

TEST_F(SerialChannelFailures, AFailedWriteIsReportedAndTheNextOneGoesOut)
{
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    failures->Arm(FailingDevice::Op::Write, "WriteFile()", kError, false);
    Send();
    ASSERT_TRUE(owner.WaitFor([](TestOwner& o) { return o.Reports().size() == 1; }));
    EXPECT_EQ(owner.Reports()[0], Report("WriteFile()"));
    // The failed block is not tried again by itself. The line stays empty until the next Send(),
    // which goes out once and without a new report.
    EXPECT_TRUE(lines.Read(0, 8, 200).empty());
    Send();
    const auto sent = lines.Read(0, 8);
    EXPECT_EQ(sent, (std::vector<uint8_t>(kFrame, kFrame + 8)));
    EXPECT_EQ(owner.Reports().size(), 1u);
}

TEST_F(SerialChannelFailures, AFailedWaitIsReportedAndTheBytesStillArrive)
{
    ASSERT_TRUE(Open(port, com));
    port.StartMonitor();
    failures->Arm(FailingDevice::Op::Wait, "WaitCommEvent()", kError, false);
    lines.Write(0, {0x33, 0x44});
    EXPECT_TRUE(owner.WaitFor([](TestOwner& o) {
        // Both conditions are in one wait because the report and the bytes may reach the owner in
        // either order.
        return o.Reports().size() == 1 && o.ReceivedBytes() == std::vector<uint8_t>{0x33, 0x44};
    }));
    // Shows that the armed failure really struck, and once only, so the bytes did arrive in spite
    // of it.
    EXPECT_EQ(failures->fired.load(), 1);
    EXPECT_EQ(owner.Reports()[0], Report("WaitCommEvent()"));
}

} // namespace
