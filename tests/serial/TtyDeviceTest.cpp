#include "TtyDevice.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct BuildCase {
    const char* text;
    bool ok;
    uint32_t baud;
    char parity;
    int data;
    int stop;
};

class LineSettingsText : public ::testing::TestWithParam<BuildCase> {};

TEST_P(LineSettingsText, ParsesOrRefuses)
{
    LineState state;
    errno = 0;
    const BuildCase& c = GetParam();
    ASSERT_EQ(TtyDevice::BuildState(c.text, state), c.ok) << c.text;
    if (!c.ok) {
        EXPECT_EQ(errno, EINVAL);
        return;
    }
    EXPECT_EQ(state.baud, c.baud);
    EXPECT_EQ(state.parity, c.parity);
    EXPECT_EQ(state.dataBits, c.data);
    EXPECT_EQ(state.stopBits, c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineSettingsText,
    ::testing::Values(BuildCase{"baud=9600 parity=N data=8 stop=1", true, 9600, 'N', 8, 1},
                      BuildCase{"baud=19200 parity=E data=8 stop=1", true, 19200, 'E', 8, 1},
                      BuildCase{"baud=1200 parity=o data=7 stop=2", true, 1200, 'O', 7, 2},
                      BuildCase{"baud=9600 parity=X data=8 stop=1", false, 0, 0, 0, 0},
                      BuildCase{"baud=9600 parity=N data=9 stop=1", false, 0, 0, 0, 0},
                      BuildCase{"baud=9600 parity=N data=8 stop=3", false, 0, 0, 0, 0},
                      BuildCase{"baud=0 parity=N data=8 stop=1", false, 0, 0, 0, 0},
                      BuildCase{"baud=9600 parity=N data=8", false, 0, 0, 0, 0},
                      BuildCase{"baud=9600 parity=N data=8 stop=1 extra", false, 0, 0, 0, 0}));

TEST(TtyDevice, EveryDialogBaudRateHasALineSpeed)
{
    speed_t speed;
    for (uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_TRUE(BaudToSpeed(baud, speed)) << baud;
    EXPECT_FALSE(BaudToSpeed(12345, speed));
}

TEST(TtyDevice, SecondOpenerIsRefusedWithEbusyAndAbsentDeviceWithEnoent)
{
    PtyPair pty;
    TtyDevice first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath()));
    errno = 0;
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(second.State(), TtyDevice::Handle::Invalid);
    first.Close();
    EXPECT_EQ(first.State(), TtyDevice::Handle::Null);
    EXPECT_TRUE(second.Open(pty.SlavePath()));

    TtyDevice absent;
    errno = 0;
    EXPECT_FALSE(absent.Open("/dev/velmor-no-such-device"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(TtyDevice, QueueCountReadAndPurge)
{
    PtyPair pty;
    TtyDevice dev;
    ASSERT_TRUE(dev.Open(pty.SlavePath()));
    LineState state;
    ASSERT_TRUE(dev.GetState(state));
    ASSERT_TRUE(TtyDevice::BuildState("baud=9600 parity=N data=8 stop=1", state));
    ASSERT_TRUE(dev.SetState(state));
    pty.Write({0x00, 0x0A, 0x0D});
    for (int i = 0; i < 200 && dev.QueueCount() < 3; ++i) usleep(1000);
    EXPECT_EQ(dev.QueueCount(), 3);
    uint8_t b = 0xFF;
    ASSERT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Byte);
    EXPECT_EQ(b, 0x00);
    ASSERT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Byte);
    EXPECT_EQ(b, 0x0A); // raw: no newline translation
    EXPECT_TRUE(dev.Purge());
    EXPECT_EQ(dev.QueueCount(), 0);
    EXPECT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Empty);
    pty.CloseMaster();
    EXPECT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Gone);
}

} // namespace
