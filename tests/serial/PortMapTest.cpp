/*
 * Builds port maps from fake system folders and checks which COM number each device gets, what is
 * left out and what the notes say about it. The fixture points PortMap::Sources at a temporary
 * tree, and a pseudo-terminal stands behind the fake devices because only terminals are mapped. A
 * test lays out its devices and links first and then calls Build, which works from what it finds
 * at that moment. The last two tests do without the fixture and touch state of the whole process:
 * an environment variable and the installed map.
 */
#include "PortMap.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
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
        // The process number and the test's name keep tests that run side by side out of each
        // other's folders; remove_all clears what an earlier run with the same number may have
        // left.
        root = fs::temp_directory_path() / ("velmor-portmap-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "links");
        // A folder that group or others can write to is ignored, so the mode is set outright. Left
        // to a umask of 002, the new folder would be group-writable and its links would not count.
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
    // remove_all deletes links themselves and does not follow them, so targets such as /dev/null
    // or the pseudo-terminal are not touched.
    void TearDown() override { fs::remove_all(root); }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before Build reads it. An existing file is overwritten, which lets a test replace the
    // console set in SetUp.
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text << "\n"; }
    // The `device` entry is what makes a terminal count as hardware; a `type` of 0 then rules it
    // out again, as a serial port without a UART.
    void Tty(const std::string& name, bool hardware, const char* uartType = nullptr)
    {
        fs::create_directories(root / "sys" / name);
        if (hardware) fs::create_directories(root / "sys" / name / "device");
        if (uartType) Write(root / "sys" / name / "type", uartType);
        Device(name);
    }
    // A terminal at dev/<name> (the fake devices all stand on one pseudo-terminal).
    void Device(const std::string& name) { fs::create_symlink(terminal.SlavePath(), root / "dev" / name); }
    // The target is stored as given and need not exist, so a link can also hold a missing path or
    // the text of a network endpoint.
    void Link(const std::string& name, const fs::path& target) { fs::create_symlink(target, root / "links" / name); }

    fs::path root;
    PortMap::Sources sources;
    // Held for the whole test, since the slave's path must exist while Build looks at it.
    PtyPair terminal;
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

    // The links take 1 and 3, and the hardware fills the free numbers 2, 4, 5 and 6 in order.
    // ttyUSB2 comes before ttyUSB10 because the digits compare as a number. Being linked as com1
    // does not take ttyUSB2 out of the hardware: it gets 5 as well.
    const PortMap map = PortMap::Build(sources);
    std::map<unsigned, std::string> expected = {
        {1, (root / "links" / "com1").string()},  {2, (root / "dev" / "ttyACM0").string()},
        {3, (root / "links" / "com3").string()},  {4, (root / "dev" / "ttyS1").string()},
        {5, (root / "dev" / "ttyUSB2").string()}, {6, (root / "dev" / "ttyUSB10").string()},
    };
    EXPECT_EQ(map.Entries(), expected);
    // The map keeps the link's own path, while the display path follows com1 through dev/ttyUSB2
    // to the terminal at its end.
    EXPECT_EQ(map.DisplayPathOf(1), terminal.SlavePath());
}

TEST_F(PortMapFixture, ALinkToTheConsoleIsLeftOutWhateverItsName)
{
    // The console is another pseudo-terminal here, named by its device number.
    PtyPair console;
    struct stat st {};
    ASSERT_EQ(::stat(console.SlavePath().c_str(), &st), 0);
    fs::create_directories(root / "sys" / "ttyS0");
    // The `dev` file holds "major:minor". With the second terminal's numbers in it, ttyS0 and the
    // target of com5 are one device, though their names have nothing in common.
    Write(root / "sys" / "ttyS0" / "dev", std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    Link("com5", console.SlavePath());
    Link("com6", terminal.SlavePath());
    const PortMap map = PortMap::Build(sources);
    EXPECT_FALSE(map.PathOf(5));
    EXPECT_TRUE(map.PathOf(6));
}

TEST_F(PortMapFixture, OnlyTerminalsAreMappedAndTheRestIsNotedWithWhy)
{
    struct Case {
        const char* link;
        fs::path target;
        std::string why; // empty: mapped
    };
    // Two links that point at each other, so following either never arrives.
    fs::create_symlink(root / "loop-b", root / "loop-a");
    fs::create_symlink(root / "loop-a", root / "loop-b");
    Write(root / "regular-file", "");
    const std::vector<Case> cases = {
        {"com1", "/dev/null", "not a terminal"},
        {"com2", "/dev/zero", "not a terminal"},
        {"com3", "/dev/full", "not a terminal"},
        {"com4", "/dev/ptmx", "the pseudo-terminal multiplexer, not a port"},
        {"com5", root / "loop-a", "a link loop"},
        {"com6", root / "missing", "absent"},
        {"com7", root / "regular-file", "not a character device"},
        {"com8", root, "not a character device"},
        {"com9", terminal.SlavePath(), ""},
    };
    for (const Case& c : cases) Link(c.link, c.target);
    std::vector<std::string> notes;
    const PortMap map = PortMap::Build(sources, &notes);
    for (const Case& c : cases) {
        const unsigned number = static_cast<unsigned>(std::stoul(std::string(c.link).substr(3)));
        EXPECT_EQ(map.PathOf(number).has_value(), c.why.empty()) << c.link;
        if (c.why.empty()) continue;
        // The note names the target, not the link, as in "COM1 /dev/null: not a terminal, left
        // out".
        const std::string note = "COM" + std::to_string(number) + " " + c.target.string() + ": " + c.why + ", left out";
        EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << note;
    }
}

TEST_F(PortMapFixture, ALinkWhoseTextIsANetworkEndpointGivesItsNumberToThatServer)
{
    Link("com7", "rfc2217://127.0.0.1:4001");
    Link("com8", "tcp://10.0.0.5");
    // Endpoints count in the lasting folder as well.
    fs::create_symlink("tcp://10.0.0.6:4002", root / "lasting" / "com9");
    std::vector<std::string> notes;
    const PortMap map = PortMap::Build(sources, &notes);
    EXPECT_EQ(map.PathOf(7), "rfc2217://127.0.0.1:4001");
    EXPECT_EQ(map.DisplayPathOf(7), "rfc2217://127.0.0.1:4001");
    EXPECT_EQ(map.PathOf(9), "tcp://10.0.0.6:4002");
    EXPECT_FALSE(map.PathOf(8));
    EXPECT_NE(std::find(notes.begin(), notes.end(), "COM8 tcp://10.0.0.5: no port: HOST:PORT, left out"), notes.end());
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
    Link("com13", terminal.SlavePath());
    const PortMap map = PortMap::Build(sources);
    // Counting the entries also shows that none of the others came in under a different number.
    EXPECT_EQ(map.Entries().size(), 1u);
    EXPECT_TRUE(map.PathOf(13));
}

TEST_F(PortMapFixture, LinksInADirectoryOthersCanWriteAreIgnored)
{
    Device("pts-a");
    Link("com3", root / "dev" / "pts-a");
    // Write permission for others is added to the owner's rights alone, so the reason given is
    // "others" and not "group".
    fs::permissions(root / "links", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(PortMap::Build(sources).Entries().empty());
    EXPECT_EQ(PortMap::LinksFolderTrouble(sources.linksDir), "writable by others");
}

TEST_F(PortMapFixture, ALinksFolderThatIsALinkIsIgnored)
{
    // Whoever can change the link can point it at a folder of planted links.
    Device("pts-a");
    // A link that would be mapped in a proper folder, so an empty map can only come from the
    // folder itself.
    Link("com3", root / "dev" / "pts-a");
    fs::rename(root / "links", root / "real-links");
    fs::create_directory_symlink(root / "real-links", root / "links");
    std::vector<std::string> notes;
    EXPECT_TRUE(PortMap::Build(sources, &notes).Entries().empty());
    EXPECT_EQ(notes, std::vector<std::string>{"links folder " + sources.linksDir + " ignored: a link, not a folder"});
    EXPECT_EQ(PortMap::LinksFolderTrouble(sources.linksDir), "a link, not a folder");
    // The same folder under its real name gives an empty text, which means no trouble: the rename
    // kept its mode.
    EXPECT_EQ(PortMap::LinksFolderTrouble((root / "real-links").string()), "");
}

TEST_F(PortMapFixture, OnlyComNamesWithNumbersUpTo64Count)
{
    // 65 is the number the dialog closes with: a device there would stay held.
    for (const char* name : {"com0", "com66", "com007", "comx", "COM4", "com65", "com64", "com12"})
        Link(name, terminal.SlavePath());
    const PortMap map = PortMap::Build(sources);
    // Only com64 and com12 pass. The others have a number outside 1 to 64, leading zeros, no
    // number, or capital letters.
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
    // tty0 stands for whichever virtual terminal is active, so the name in its `active` file joins
    // the list right behind it, and both count as the console.
    EXPECT_EQ(PortMap::ConsoleNames(sources), (std::vector<std::string>{"tty0", "tty3", "ttyS1"}));
}

TEST_F(PortMapFixture, LastingLinksCountAndTheTemporaryFolderWinsANumberLinkedInBoth)
{
    // A second terminal makes the two com7 links differ in target as well as in folder.
    PtyPair other;
    fs::create_symlink(terminal.SlavePath(), root / "lasting" / "com5");
    fs::create_symlink(other.SlavePath(), root / "lasting" / "com7");
    Link("com7", terminal.SlavePath());
    const PortMap map = PortMap::Build(sources);
    EXPECT_EQ(map.PathOf(5), (root / "lasting" / "com5").string());
    EXPECT_EQ(map.PathOf(7), (root / "links" / "com7").string());
}

TEST_F(PortMapFixture, NotesSayWhatWasLeftOutAndWhy)
{
    // A good link, lost only because its folder becomes group-writable on the next line.
    fs::create_symlink(terminal.SlavePath(), root / "lasting" / "com5");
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
    // The whole list is compared, so order counts: the single links of the temporary folder first,
    // then the lasting folder as one note, without a line for com5.
    EXPECT_EQ(notes, expected);
}

TEST(PortMapFolders, LastingLinksLiveInTheUsersConfigFolder)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may make the pointer from getenv invalid.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(PortMap::DefaultLastingLinksDirectory(), "/somewhere/config/velmor-config/ports");
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(PortMap::DefaultLastingLinksDirectory(), std::string(home ? home : "/nonexistent") + "/.config/velmor-config/ports");
    // Puts the variable back for later tests. If it was not set before, the unsetenv above has
    // already restored that state.
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

TEST(PortMapProcess, InstalledMapIsWhatTheProcessUses)
{
    PortMap map;
    // Assign takes the path as text, so no such device has to exist.
    map.Assign(3, "/dev/pts/999");
    PortMap::InstallForProcess(map);
    EXPECT_EQ(PortMap::Process().PathOf(3), "/dev/pts/999");
    EXPECT_FALSE(PortMap::Process().PathOf(4));
}

} // namespace
