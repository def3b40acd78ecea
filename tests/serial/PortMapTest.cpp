#include "PortMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fake /sys/class/tty, /dev and links directory in a temporary folder.
class PortMapFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("velmor-portmap-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "links");
        fs::permissions(root / "links", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root / "lasting");
        fs::permissions(root / "lasting", fs::perms::owner_all, fs::perm_options::replace);
        sources.sysClassTty = (root / "sys").string();
        sources.devDir = (root / "dev").string();
        sources.linksDir = (root / "links").string();
        sources.lastingLinksDir = (root / "lasting").string();
        sources.consoleActive = (root / "console-active").string();
        Write(sources.consoleActive, "ttyS0");
    }
    void TearDown() override { fs::remove_all(root); }

    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text << "\n"; }
    void Tty(const std::string& name, bool hardware, const char* uartType = nullptr)
    {
        fs::create_directories(root / "sys" / name);
        if (hardware) fs::create_directories(root / "sys" / name / "device");
        if (uartType) Write(root / "sys" / name / "type", uartType);
        Device(name);
    }
    // A character device at dev/<name> (the fake devices all stand on /dev/null).
    void Device(const std::string& name) { fs::create_symlink("/dev/null", root / "dev" / name); }
    void Link(const std::string& name, const fs::path& target) { fs::create_symlink(target, root / "links" / name); }

    fs::path root;
    PortMap::Sources sources;
};

TEST_F(PortMapFixture, LinksFirstThenHardwareInNaturalOrderNeverTheConsole)
{
    Tty("ttyS0", true, "4"); // the console
    Tty("ttyS1", true, "4");
    Tty("ttyS2", true, "0"); // no UART behind it
    Tty("ttyUSB10", true);
    Tty("ttyUSB2", true);
    Tty("ttyACM0", true);
    Tty("tty5", false); // a virtual terminal
    Tty("ttyUSB9", false); // a name without hardware
    Device("pts-a");
    Link("com1", root / "dev" / "ttyUSB2");
    Link("com3", root / "dev" / "pts-a");

    const PortMap map = PortMap::Build(sources);
    std::map<unsigned, std::string> expected = {
        {1, (root / "links" / "com1").string()},  {2, (root / "dev" / "ttyACM0").string()},
        {3, (root / "links" / "com3").string()},  {4, (root / "dev" / "ttyS1").string()},
        {5, (root / "dev" / "ttyUSB2").string()}, {6, (root / "dev" / "ttyUSB10").string()},
    };
    EXPECT_EQ(map.Entries(), expected);
    EXPECT_EQ(map.DisplayPathOf(1), fs::canonical(root / "dev" / "ttyUSB2").string());
}

TEST_F(PortMapFixture, ALinkToTheConsoleIsLeftOutWhateverItsName)
{
    // The console is the device numbered 1:5 here; /dev/zero carries that number.
    fs::create_directories(root / "sys" / "ttyS0");
    Write(root / "sys" / "ttyS0" / "dev", "1:5");
    Link("com5", "/dev/zero");
    Link("com6", "/dev/null");
    const PortMap map = PortMap::Build(sources);
    EXPECT_FALSE(map.PathOf(5));
    EXPECT_TRUE(map.PathOf(6));
}

TEST_F(PortMapFixture, ConsoleTerminalsAndWhatIsNoCharacterDeviceAreNeverMapped)
{
    unsigned number = 1;
    for (const char* console : {"/dev/console", "/dev/tty", "/dev/tty0"})
        Link("com" + std::to_string(number++), console); // left out whether or not they exist here
    Write(root / "regular-file", "");
    Link("com10", root / "regular-file");
    Link("com11", root);
    Link("com12", root / "missing");
    Link("com13", "/dev/null");
    const PortMap map = PortMap::Build(sources);
    EXPECT_EQ(map.Entries().size(), 1u);
    EXPECT_TRUE(map.PathOf(13));
}

TEST_F(PortMapFixture, LinksInADirectoryOthersCanWriteAreIgnored)
{
    Device("pts-a");
    Link("com3", root / "dev" / "pts-a");
    fs::permissions(root / "links", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(PortMap::Build(sources).Entries().empty());
}

TEST_F(PortMapFixture, OnlyComNamesWithNumbersUpTo64Count)
{
    // 65 is the number the dialog closes with: a device there would stay held.
    for (const char* name : {"com0", "com66", "com007", "comx", "COM4", "com65", "com64", "com12"})
        Link(name, "/dev/null");
    const PortMap map = PortMap::Build(sources);
    EXPECT_EQ(map.Entries().size(), 2u);
    EXPECT_TRUE(map.PathOf(64));
    EXPECT_TRUE(map.PathOf(12));
    EXPECT_FALSE(map.PathOf(65));
}

TEST_F(PortMapFixture, ConsoleOnTty0FollowsTheActiveTerminal)
{
    Write(sources.consoleActive, "tty0 ttyS1");
    fs::create_directories(root / "sys" / "tty0");
    Write(root / "sys" / "tty0" / "active", "tty3");
    EXPECT_EQ(PortMap::ConsoleNames(sources), (std::vector<std::string>{"tty0", "tty3", "ttyS1"}));
}

TEST_F(PortMapFixture, LastingLinksCountAndTheTemporaryFolderWinsANumberLinkedInBoth)
{
    fs::create_symlink("/dev/null", root / "lasting" / "com5");
    fs::create_symlink("/dev/zero", root / "lasting" / "com7");
    Link("com7", "/dev/null");
    const PortMap map = PortMap::Build(sources);
    EXPECT_EQ(map.PathOf(5), (root / "lasting" / "com5").string());
    EXPECT_EQ(map.PathOf(7), (root / "links" / "com7").string());
}

TEST_F(PortMapFixture, NotesSayWhatWasLeftOutAndWhy)
{
    fs::create_symlink("/dev/null", root / "lasting" / "com5");
    fs::permissions(root / "lasting", fs::perms::group_write, fs::perm_options::add);
    Write(root / "regular-file", "");
    Link("com2", root / "regular-file");
    Link("com3", root / "missing");
    std::vector<std::string> notes;
    const PortMap map = PortMap::Build(sources, &notes);
    EXPECT_TRUE(map.Entries().empty());
    const std::vector<std::string> expected = {
        "COM2 " + (root / "regular-file").string() + ": not a character device, left out",
        "COM3 " + (root / "missing").string() + ": absent, left out",
        "links folder " + (root / "lasting").string() + " ignored: writable by group",
    };
    EXPECT_EQ(notes, expected);
}

TEST(PortMapFolders, LastingLinksLiveInTheUsersConfigFolder)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(PortMap::DefaultLastingLinksDirectory(), "/somewhere/config/velmor-config/ports");
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(PortMap::DefaultLastingLinksDirectory(), std::string(home ? home : "/nonexistent") + "/.config/velmor-config/ports");
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST(PortMapProcess, InstalledMapIsWhatTheProcessUses)
{
    PortMap map;
    map.Assign(3, "/dev/pts/999");
    PortMap::InstallForProcess(map);
    EXPECT_EQ(PortMap::Process().PathOf(3), "/dev/pts/999");
    EXPECT_FALSE(PortMap::Process().PathOf(4));
}

} // namespace
