#include "OpenFailure.h"
#include "TtyDevice.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// In a refused row the fields after ok are not compared, because the test returns once errno has
// been checked.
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

// Each refused row has a single fault: an unknown parity letter, nine data bits, three stop bits,
// a zero rate, a missing stop setting or a trailing word. The row with a small "o" expects 'O', so
// that letter is accepted and stored as a capital.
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
    // The object that was refused can be used again, and gets the device once the first holder has
    // closed it.
    EXPECT_TRUE(second.Open(pty.SlavePath()));

    TtyDevice absent;
    errno = 0;
    EXPECT_FALSE(absent.Open("/dev/velmor-no-such-device"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(TtyDevice, APseudoTerminalTakesEverySettingInAnyOrderAcrossReopens)
{
    // The Panel window's line check and commissioning reopen the port at each planned setting:
    // a parity at the baud rate the last open left (19200 none, then 19200 even) was refused.
    PtyPair pty;
    TtyDevice dev;
    const char* const sequence[] = {"baud=9600 parity=N", "baud=19200 parity=N", "reopen", "baud=19200 parity=E",
                                    "reopen", "baud=19200 parity=O", "baud=19200 parity=E", "reopen",
                                    "baud=19200 parity=E", "baud=9600 parity=N", "baud=9600 parity=E"};
    ASSERT_TRUE(dev.Open(pty.SlavePath()));
    for (const char* step : sequence) {
        SCOPED_TRACE(step);
        if (std::string(step) == "reopen") {
            dev.Close();
            ASSERT_TRUE(dev.Open(pty.SlavePath()));
            continue;
        }
        LineState state;
        ASSERT_TRUE(TtyDevice::BuildState(std::string(step) + " data=8 stop=1", state));
        EXPECT_TRUE(dev.SetState(state)) << std::strerror(errno);
        LineState now;
        ASSERT_TRUE(dev.GetState(now));
        EXPECT_EQ(now.baud, state.baud);
    }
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
    // Delivery may lag behind the write, so this looks about once a millisecond, up to 200 times,
    // and stops early when all three bytes are there.
    for (int i = 0; i < 200 && dev.QueueCount() < 3; ++i) usleep(1000);
    EXPECT_EQ(dev.QueueCount(), 3);
    // Starts as 0xFF so that reading the zero byte proves that b was written.
    uint8_t b = 0xFF;
    ASSERT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Byte);
    EXPECT_EQ(b, 0x00);
    ASSERT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Byte);
    EXPECT_EQ(b, 0x0A); // raw: no newline translation
    // The 0x0D is still queued here, so the purge has one byte to drop.
    EXPECT_TRUE(dev.Purge());
    EXPECT_EQ(dev.QueueCount(), 0);
    EXPECT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Empty);
    pty.CloseMaster();
    EXPECT_EQ(dev.ReadByte(b), TtyDevice::ReadResult::Gone);
}

} // namespace

namespace {

// A UUCP lock file for the pseudo-terminal in a lock folder of the test's own.
class UucpLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("velmor-locks-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        TtyDevice::SetLockDirectories({dir.string()});
        // For /dev/pts/7 the name becomes pts/7 and then pts_7, giving the lock file LCK..pts_7; a
        // slash left in would point into a subfolder.
        std::string name = pty.SlavePath().substr(5); // "pts/N"
        for (char& c : name)
            if (c == '/') c = '_';
        lockFile = dir / ("LCK.." + name);
    }
    void TearDown() override
    {
        // The folder list belongs to the class, not to the fixture, so it would otherwise still
        // name the removed folder in later tests.
        TtyDevice::SetLockDirectories({"/run/lock", "/var/lock"});
        std::filesystem::remove_all(dir);
    }
    void WriteLock(long pid)
    {
        std::ofstream out(lockFile);
        char text[16];
        // Right-aligned in ten columns: PID 1234 becomes six spaces, four digits and a newline.
        // Opening the stream truncates the file, so a second call replaces the first PID.
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        out << text;
    }
    PtyPair pty;
    std::filesystem::path dir, lockFile;
};

TEST_F(UucpLocks, ALiveLockMeansBusyAStaleOneIsIgnoredAndKept)
{
    WriteLock(::getpid()); // a running process holds it
    TtyDevice dev;
    EXPECT_FALSE(dev.Open(pty.SlavePath()));
    EXPECT_EQ(errno, EBUSY);

    const pid_t child = ::fork();
    // _exit skips the exit handlers the child inherited from the test process. The parent then
    // waits, because an unreaped child still counts as an existing process and its PID would look
    // alive.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    WriteLock(child); // its process has ended
    EXPECT_TRUE(dev.Open(pty.SlavePath()));
    EXPECT_TRUE(std::filesystem::exists(lockFile)); // not ours to remove
}

TEST(TtyDeviceLine, IsRawFromTheOpenOnEvenWhenNoSettingFollows)
{
    PtyPair pty;
    TtyDevice dev;
    ASSERT_TRUE(dev.Open(pty.SlavePath()));
    termios t{};
    // On Linux, asking the master returns the settings of the slave side, so this sees what Open
    // did without a second opener.
    ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    // The peer's bytes are neither echoed nor held back until a line end.
    pty.Write({0x41, 0x0A, 0x42});
    ::usleep(50000);
    uint8_t b[8];
    // The negative result shows that nothing came back as echo; it relies on a master whose reads
    // do not block.
    EXPECT_LT(::read(pty.Master(), b, sizeof b), 0);
    EXPECT_EQ(dev.QueueCount(), 3);
}

} // namespace

namespace {

// A fake /sys/class/tty whose console entry names `device`, for the process's lifetime of one
// test (the device layer reads it where the machine's own would be).
class FakeConsole {
public:
    explicit FakeConsole(const std::string& device)
    {
        namespace fs = std::filesystem;
        m_root = fs::temp_directory_path() / ("velmor-console-" + std::to_string(::getpid()));
        fs::create_directories(m_root / "console");
        fs::create_directories(m_root / "ttyFAKE");
        struct stat st {};
        ::stat(device.c_str(), &st);
        // These streams are temporaries, so each file is closed and complete at the end of its own
        // statement, before the variable is set.
        std::ofstream(m_root / "console" / "active") << "ttyFAKE\n";
        // Holds the numbers of the device node itself, for instance 136:7 for /dev/pts/7, so the
        // console can be recognised under another path.
        std::ofstream(m_root / "ttyFAKE" / "dev") << major(st.st_rdev) << ":" << minor(st.st_rdev) << "\n";
        ::setenv("VELMOR_SYS_CLASS_TTY", m_root.c_str(), 1);
    }
    ~FakeConsole()
    {
        ::unsetenv("VELMOR_SYS_CLASS_TTY");
        std::filesystem::remove_all(m_root);
    }

private:
    std::filesystem::path m_root;
};

} // namespace

TEST(TtyDeviceOpen, OnlyTerminalsOpenAndTheRestSaysWhy)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velmor-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The two links point at each other, so following either never ends and gives ELOOP.
    fs::create_symlink(dir / "b", dir / "a");
    fs::create_symlink(dir / "a", dir / "b");
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{"/dev/null", ENOTTY}, Case{"/dev/zero", ENOTTY}, Case{"/dev/full", ENOTTY},
                          Case{"/dev/ptmx", ENOTTY}, Case{(dir / "file").string(), ENOTTY},
                          Case{(dir / "a").string(), ELOOP}, Case{(dir / "missing").string(), ENOENT}}) {
        TtyDevice device;
        errno = 0;
        EXPECT_FALSE(device.Open(c.path)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(device.State(), TtyDevice::Handle::Invalid) << c.path;
    }
    fs::remove_all(dir);
}

TEST(TtyDeviceOpen, TheConsoleIsNeverOpenedWhateverItIsCalled)
{
    PtyPair console, other;
    FakeConsole fake(console.SlavePath());
    namespace fs = std::filesystem;
    const fs::path link = fs::temp_directory_path() / ("velmor-console-link-" + std::to_string(::getpid()));
    fs::remove(link);
    fs::create_symlink(console.SlavePath(), link);
    for (const std::string& path : {console.SlavePath(), link.string()}) {
        TtyDevice device;
        errno = 0;
        EXPECT_FALSE(device.Open(path)) << path;
        EXPECT_EQ(errno, ERROR_IS_CONSOLE) << path;
    }
    TtyDevice device;
    EXPECT_TRUE(device.Open(other.SlavePath()));
    fs::remove(link);
}

TEST(TtyDeviceOpen, ATerminalMadeExclusiveByAnotherOpenerIsBusyForRootToo)
{
    PtyPair pty;
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // TIOCEXCL makes later opens fail with EBUSY, but the kernel lets a privileged process
    // through. Run as root, the refusal therefore has to come from a check in Open.
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0); // as another program does, without flock
    TtyDevice device;
    errno = 0;
    EXPECT_FALSE(device.Open(pty.SlavePath()));
    EXPECT_EQ(errno, EBUSY);
    ::ioctl(holder, TIOCNXCL);
    EXPECT_TRUE(device.Open(pty.SlavePath()));
    ::close(holder);
}
