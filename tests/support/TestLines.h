#pragma once
// The serial lines of the channel's tests, one fixture for both platforms: the channel opens
// COM<Com(i)>, the test plays the line's other end with Write/Read.
//  - Linux: pseudo-terminal pairs, fresh for each fixture, installed as the process's ports
//    (the channel opens the slave, the test holds the master).
//  - Windows (under Wine): the ends of two null-modem pairs of pseudo-terminals that the test
//    prefix links as COM ports (scripts/test-windows.sh); the test opens the far end as a COM
//    port of its own.
// What a platform cannot show is asked with a Why...() that returns the reason (a test skips
// with it) or nullptr.

#include "LineState.h"
#include "PortMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "windows/ComPeer.h"
#else
#include "TtyDevice.h"
#include "support/PtyPair.h"

#include <termios.h>
#include <unistd.h>
#endif

class TestLines {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr int kCount = 2;
    // A number that names no device on either platform.
    static constexpr unsigned kAbsentCom = 40;

    TestLines()
    {
#ifdef _WIN32
        const char* ends[kCount][2] = {{"VELMOR_TEST_COM_A", "VELMOR_TEST_COM_B"},
                                       {"VELMOR_TEST_COM_C", "VELMOR_TEST_COM_D"}};
        const unsigned fallback[kCount][2] = {{7, 8}, {10, 11}};
        for (int i = 0; i < kCount; ++i) {
            m_com[i] = ComFromEnvironment(ends[i][0], fallback[i][0]);
            m_peers[i] = std::make_unique<ComPeer>(ComFromEnvironment(ends[i][1], fallback[i][1]));
        }
#else
        m_com[0] = 3;
        m_com[1] = 12;
        for (int i = 0; i < kCount; ++i) m_ptys[i] = std::make_unique<PtyPair>();
        m_com65 = std::make_unique<PtyPair>();
        Install();
#endif
    }

    unsigned Com(int i) const { return m_com[i]; }
    // Whether the far end of line `i` is there to play (a missing link in the prefix).
    bool Ready(int i) const
    {
#ifdef _WIN32
        return m_peers[i]->Valid();
#else
        return m_ptys[i] != nullptr;
#endif
    }

    void Write(int i, const Bytes& bytes)
    {
#ifdef _WIN32
        m_peers[i]->Write(bytes);
#else
        m_ptys[i]->Write(bytes);
#endif
    }
    // Writes what the line takes now, without waiting for room; returns the count written.
    size_t WriteSome(int i, const Bytes& bytes)
    {
#ifdef _WIN32
        return m_peers[i]->Write(bytes);
#else
        const ssize_t n = ::write(m_ptys[i]->Master(), bytes.data(), bytes.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
#endif
    }
    // Reads until `count` bytes came or the line stayed quiet for a while (on Linux
    // `timeoutMs`; the Windows peer's reads wait up to 300 ms).
    Bytes Read(int i, size_t count, int timeoutMs = 2000)
    {
#ifdef _WIN32
        (void)timeoutMs;
        return m_peers[i]->Read(count);
#else
        return m_ptys[i]->Read(count, timeoutMs);
#endif
    }
    // The baud rate the channel set on line `i`, as its far end sees it (under Wine the null
    // modem hands it on with the bytes sent at it); 0 when it cannot be told.
    uint32_t LineBaud(int i)
    {
#ifdef _WIN32
        return m_peers[i]->Baud();
#else
        termios t{};
        if (tcgetattr(m_ptys[i]->Master(), &t) != 0) return 0;
        return SpeedToBaud(cfgetospeed(&t));
#endif
    }
    // Whatever arrives before the line is quiet (to show that nothing was sent).
    Bytes Drain(int i, int quietMs) { return Read(i, 1 << 20, quietMs); }

    // The settings that the device of line `i` holds, as the system reports them to another
    // opener, compared with what the channel was asked to set.
    void ExpectDeviceAt(int i, int baud, char parity)
    {
#ifdef _WIN32
        // Wine lets a second handle read the device's state; Windows would refuse it.
        if (!UnderWine()) return;
        const std::string name = "\\\\.\\COM" + std::to_string(m_com[i]);
        HANDLE device = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        EXPECT_TRUE(::GetCommState(device, &dcb));
        ::CloseHandle(device);
        EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(baud));
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        (void)parity; // a pseudo-terminal has no parity bit to report
#else
        termios t{};
        ASSERT_EQ(tcgetattr(m_ptys[i]->Master(), &t), 0); // the master reports the slave's settings
        speed_t speed;
        ASSERT_TRUE(BaudToSpeed(static_cast<uint32_t>(baud), speed));
        EXPECT_EQ(cfgetospeed(&t), speed);
        EXPECT_EQ(cfgetispeed(&t), speed);
        // A pseudo-terminal keeps the odd/even choice but its driver clears the parity enable
        // bit (it has no line).
        EXPECT_EQ((t.c_cflag & PARODD) != 0, parity == 'O');
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
#endif
    }

    // A second opener of a held port is refused only where the system makes COM ports exclusive.
    static const char* WhyNoExclusiveOpen() { return UnderWineOnly("Wine shares its COM devices between handles"); }
    // A baud rate that the device refuses (12345).
    static const char* WhyNoRefusedBaud() { return UnderWineOnly("Wine sets any baud rate on a pseudo-terminal"); }
    // A device that goes away under the channel (a USB adapter pulled out): the Windows tests'
    // lines are links in the prefix, which nothing can pull out.
    static const char* WhyNoPull() { return WindowsOnly("a COM port of the test prefix cannot be pulled out"); }
    void Pull(int i)
    {
#ifndef _WIN32
        m_ptys[i]->CloseMaster();
#else
        (void)i;
#endif
    }
    // A new device behind the same number (the adapter plugged in again).
    void Replug(int i)
    {
#ifndef _WIN32
        m_ptys[i] = std::make_unique<PtyPair>();
        Install();
#else
        (void)i;
#endif
    }

    // COM65 names a device here too, one the test watches: the line set to 38400 baud by the
    // test, so that an open that touched it shows (Linux: a pseudo-terminal of its own;
    // Windows: the prefix's COM65 leads to line 0's far end).
    const char* WhyNoCom65Witness() const
    {
#ifdef _WIN32
        return ComFromEnvironment("VELMOR_TEST_COM_CLOSE", 0) == 65 ? nullptr : "no COM65 linked (VELMOR_TEST_COM_CLOSE)";
#else
        return nullptr;
#endif
    }
    void ArmCom65Witness()
    {
#ifdef _WIN32
        SetPeerBaud(38400);
#else
        termios t{};
        ASSERT_EQ(tcgetattr(m_com65->Master(), &t), 0);
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        ASSERT_EQ(tcsetattr(m_com65->Master(), TCSANOW, &t), 0);
#endif
    }
    // Whether the device behind COM65 was left as armed (not set, not held).
    bool Com65Untouched()
    {
#ifdef _WIN32
        return PeerBaud() == 38400;
#else
        termios t{};
        if (tcgetattr(m_com65->Master(), &t) != 0 || cfgetospeed(&t) != B38400) return false;
        TtyDevice probe;
        return probe.Open(m_com65->SlavePath());
#endif
    }

private:
    // `reason` where the tests run under Wine / on Windows, else nullptr (nothing in the way).
    static const char* UnderWineOnly(const char* reason)
    {
#ifdef _WIN32
        return UnderWine() ? reason : nullptr;
#else
        (void)reason;
        return nullptr;
#endif
    }
    static const char* WindowsOnly(const char* reason)
    {
#ifdef _WIN32
        return reason;
#else
        (void)reason;
        return nullptr;
#endif
    }

#ifdef _WIN32
    void SetPeerBaud(DWORD baud) { m_peers[0]->SetBaud(baud); }
    DWORD PeerBaud() { return m_peers[0]->Baud(); }

    std::unique_ptr<ComPeer> m_peers[kCount];
#else
    void Install()
    {
        PortMap map;
        for (int i = 0; i < kCount; ++i) map.Assign(m_com[i], m_ptys[i]->SlavePath());
        map.Assign(65, m_com65->SlavePath());
        PortMap::InstallForProcess(map);
    }

    std::unique_ptr<PtyPair> m_ptys[kCount];
    std::unique_ptr<PtyPair> m_com65;
#endif
    unsigned m_com[kCount] = {};
};
