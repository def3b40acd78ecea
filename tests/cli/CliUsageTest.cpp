// velmor's manners: what it says to a command line that is wrong, the ports it lists and
// refuses, the progress of a scan on a terminal, and registers outside the module's tables.

#include "Crc16.h"
#include "support/ProgramPaths.h"
#include "support/PtyPair.h"
#include "support/TestJson.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct UsageCase {
    std::vector<std::string> args;
    std::string says;
};

TEST(VelmorUsage, AWrongCommandLineIsExit2AndSaysWhatIsWrong)
{
    for (const UsageCase& c : std::vector<UsageCase>{
             {{"get", "--port"}, "velmor: option '--port' needs a value"},
             {{"get", "--port", "x", "--timeout", "0"}, "velmor: bad --timeout (1..600000 ms): '0'"},
             {{"get", "--port", "x", "--retries", "101"}, "velmor: bad --retries (0..100): '101'"},
             {{"read", "--port", "x", "--interval", "-1"}, "velmor: bad --interval (0..86400000 ms; 0: back to back)"},
             {{"read", "--port", "x", "--id", "3", "--ids", "3,4"}, "velmor: --id and --ids cannot go together"},
             {{"get", "--port", "x", "--ids", "3,4"}, "velmor: '--ids' is an option of 'velmor scan', 'velmor read' and 'velmor commission', not of 'get'"},
             {{"read", "--port", "x", "--retry-absent", "0"}, "velmor: bad --retry-absent (1..86400 s)"},
             {{"read", "--port", "x", "--mqtt", "tcp://host"}, "velmor: bad --mqtt: 'tcp://host'"},
             {{"read", "--port", "x", "--mqtt", "mqtt://"}, "velmor: bad --mqtt: 'mqtt://' (no host)"},
             {{"read", "--port", "x", "--mqtt", "mqtt://host:"}, "velmor: bad --mqtt: 'mqtt://host:' (a port after ':')"},
             {{"read", "--port", "x", "--mqtt", "mqtt://host:70000"}, "velmor: bad --mqtt: 'mqtt://host:70000' (the port"},
             {{"read", "--port", "x", "--mqtt", "mqtt://host/x"}, "velmor: bad --mqtt: 'mqtt://host/x' (HOST[:PORT])"},
             {{"read", "--port", "x", "--mqtt", "mqtt://[::1"}, "velmor: bad --mqtt: 'mqtt://[::1' (an IPv6"},
             {{"read", "--port", "x", "--mqtt", "mqtt://bob:secret@host"}, "velmor: bad --mqtt: 'mqtt://bob:secret@host' (no credentials"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--topic-prefix", "plant/+/x"}, "velmor: bad --topic-prefix: 'plant/+/x' (no wildcard"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--topic-prefix", "plant/#"}, "velmor: bad --topic-prefix: 'plant/#' (no wildcard"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--topic-prefix", "plant/"}, "velmor: bad --topic-prefix: 'plant/' (no '/'"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--topic-prefix", "plant\tx"}, "velmor: bad --topic-prefix: 'plant\tx' (no control characters)"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--topic-prefix", std::string(33000, 'p')},
              "velmor: bad --topic-prefix: '" + std::string(80, 'p') + "...' (at most 1024 bytes"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--mqtt-cafile", "ca.pem"}, "velmor: --mqtt-cafile goes with an mqtts:// broker"},
             {{"read", "--port", "x", "--mqtt-user", "bob"}, "velmor: --mqtt-cafile, --topic-prefix, --mqtt-user"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--mqtt-password-file", "f"}, "velmor: --mqtt-password-file goes with --mqtt-user"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--mqtt-queue", "0"}, "velmor: bad --mqtt-queue (1..10000000 samples)"},
             {{"get", "--port", "x", "--mqtt", "mqtt://h"}, "velmor: '--mqtt' is an option of 'velmor read', not of 'get'"},
             {{"read", "--port", "x", "--ha-discovery"}, "velmor: --ha-discovery and --ha-discovery-remove go with --mqtt"},
             {{"read", "--port", "x", "--mqtt", "mqtt://h", "--ha-discovery=ha/#"}, "velmor: bad --ha-discovery (a topic prefix"},
             {{"read", "--port", "x", "--ids", "3,4", "--tag", "PANEL3"}, "velmor: --tag with --ids names each module: ID=NAME,..."},
             {{"read", "--port", "x", "--tag", "0=PANEL3"}, "velmor: bad --tag (a name, or ID=NAME,..., for example 3=PANEL3-07)"},
             {{"get", "--port", "x", "--baud", "9601"}, "velmor: bad --baud (1200, 2400, 4800, 9600, 19200, 38400"},
             {{"read", "--port", "x", "--new-id", "3"}, "velmor: '--new-id' is an option of 'velmor set', not of 'read'"},
             {{"get", "--port", "x", "--first"}, "velmor: '--first' is an option of 'velmor scan', not of 'get'"},
             {{"scan", "--port", "x", "--count=3"}, "velmor: '--count' is an option of 'velmor read', not of 'scan'"},
             {{"set", "--port", "x", "--csv", "--new-id", "2"}, "velmor: '--csv' is an option of 'velmor read'"},
             {{"get", "--port", "COM0"}, "velmor: bad --port: 'COM0' (COM1..COM64)"},
             {{"get", "--port", "COM65"}, "velmor: bad --port: 'COM65' (COM1..COM64)"},
             {{"set", "--port", "x"}, "velmor: set needs --new-id, --new-baud, --new-parity or --new-mode"},
             {{"scan", "--port", "x", "--ids", "9-3"}, "velmor: bad --ids (1..254, for example 1-20,37): '9-3'"},
             {{"frobnicate", "--port", "x"}, "velmor: unknown command 'frobnicate'"},
         }) {
        const auto o = Velmor(c.args);
        EXPECT_EQ(o.code, 2) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(o.err.rfind(c.says, 0), 0u) << o.err;
        // The one line that says what is wrong, and where the rest is said: not the whole help.
        const auto said = Lines(o.err);
        ASSERT_EQ(said.size(), 2u) << o.err;
        const std::string command =
            std::string(c.args[0]) == "frobnicate" ? std::string() : std::string(c.args[0]) + " ";
        EXPECT_EQ(said[1], "see velmor " + command + "--help") << o.err;
    }
}

TEST(VelmorUsage, RepeatedIdsAndBaudsInAListAreAskedOnce)
{
    SimProcess sim(5, {"--id", "3"});
    const auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600,9600", "--parities", "none,none",
                           "--ids", "3,3,1-3"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "ID 3, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n");
}

TEST(VelmorUsage, TheHelpOfReadSaysHowValuesAreScaled)
{
    const auto o = Velmor({"read", "--help"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("4 + raw x 16 / 20000 mA"), std::string::npos) << o.out;
}

// A module whose registers hold what no KVT-6150 holds (ID 0, baud index 9): a small peer on
// the other end of a pseudo-terminal answers every read of four registers with them.
TEST(VelmorGet, RegistersOutsideTheModulesTablesAreAnError)
{
    PtyPair line;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        while (!done) {
            const auto request = line.Read(8, 50);
            if (request.size() != 8) continue;
            std::vector<uint8_t> reply = {request[0], 0x03, 8, 0, 0, 0, 9, 0, 0, 0, 0};
            const uint16_t check = Crc16OfBlock(reply.data(), reply.size());
            reply.push_back(static_cast<uint8_t>(check >> 8));
            reply.push_back(static_cast<uint8_t>(check & 0xFF));
            line.Write(reply);
        }
    });
    const auto o = Velmor({"get", "--port", line.SlavePath()});
    done = true;
    peer.join();
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("outside the module's tables (ID 0, baud index 9, parity index 0, mode 0)"), std::string::npos)
        << o.err;
}

// A private home for the port map: links, an empty tty list, and a console of our choosing.
class PortsHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("velmor-ports-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "rt" / "velmor-config" / "ports");
        fs::create_directories(root / "sys" / "console");
        fs::permissions(root / "rt", fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(root / "rt" / "velmor-config" / "ports", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(root); }
    std::vector<std::string> Env() const
    {
        return {"HOME=" + root.string(), "XDG_RUNTIME_DIR=" + (root / "rt").string(),
                "XDG_CONFIG_HOME=" + (root / "cfg").string(), "VELMOR_SYS_CLASS_TTY=" + (root / "sys").string()};
    }
    void Link(unsigned number, const fs::path& target)
    {
        fs::create_symlink(target, root / "rt" / "velmor-config" / "ports" / ("com" + std::to_string(number)));
    }
    // The machine's console is `device` from now on.
    void ConsoleIs(const std::string& device)
    {
        struct stat st {};
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        fs::create_directories(root / "sys" / "ttyFAKE");
        std::ofstream(root / "sys" / "ttyFAKE" / "dev") << major(st.st_rdev) << ":" << minor(st.st_rdev) << "\n";
        std::ofstream(root / "sys" / "console" / "active") << "ttyFAKE\n";
    }

    fs::path root;
};

// Whether every byte sequence in `text` is UTF-8.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST_F(PortsHome, OnlyTerminalsAreListedAndTheRestIsLeftOutWithWhy)
{
    PtyPair pty;
    Link(1, pty.SlavePath());
    Link(2, "/dev/null");
    Link(3, "/dev/ptmx");
    Link(4, root / "caf\xe9"); // a path that is no UTF-8, and absent
    auto o = Velmor({"ports", "--json"}, nullptr, Env());
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(IsUtf8(o.out)) << o.out;
    const Json doc = Json::parse(o.out);
    ASSERT_EQ(doc["ports"].size(), 1u) << o.out;
    EXPECT_EQ(doc["ports"][0]["path"].get<std::string>(), pty.SlavePath());
    EXPECT_EQ(doc["ports"][0]["state"].get<std::string>(), "free");
    ASSERT_EQ(doc["left_out"].size(), 3u) << o.out;
    EXPECT_EQ(doc["left_out"][0].get<std::string>(), "COM2 /dev/null: not a terminal, left out");
    EXPECT_EQ(doc["left_out"][1].get<std::string>(), "COM3 /dev/ptmx: the pseudo-terminal multiplexer, not a port, left out");
    EXPECT_NE(o.out.find("caf\\ufffd: absent, left out"), std::string::npos) << o.out;

    o = Velmor({"ports"}, nullptr, Env());
    EXPECT_NE(o.out.find("left out: COM2 /dev/null: not a terminal, left out"), std::string::npos) << o.out;
    o = Velmor({"get", "--port", "/dev/null"}, nullptr, Env());
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(o.err, "velmor: /dev/null: not a terminal (only serial lines are ports)\n");
}

TEST_F(PortsHome, TheConsoleIsRefusedByPathByVelmorAndTheSimulator)
{
    PtyPair console;
    ConsoleIs(console.SlavePath());
    auto o = Velmor({"get", "--port", console.SlavePath()}, nullptr, Env());
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(o.err, "velmor: " + console.SlavePath() + ": the machine's console (never opened as a port)\n");
    o = RunProgram(SimProgram(), {"--device", console.SlavePath()}, Env());
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "velmor-sim: cannot open " + console.SlavePath() + ": the machine's console (never opened as a port)\n");
    EXPECT_EQ(console.Drain(100).size(), 0u); // nothing reached it
}

struct FolderCase {
    const char* name;
    std::function<void(const fs::path&)> spoil; // makes the links folder untrustworthy
    const char* why;
};

class SimLinksFolder : public ::testing::TestWithParam<FolderCase> {};

// The simulator links its port only where the tools would trust the link, and changes no
// folder to make it so.
TEST_P(SimLinksFolder, AnUntrustedFolderIsRefusedAndLeftAsItWas)
{
    const fs::path root = fs::temp_directory_path() / ("velmor-simlinks-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "links");
    fs::permissions(root / "links", fs::perms::owner_all, fs::perm_options::replace);
    GetParam().spoil(root / "links");
    struct stat before {};
    ::lstat((root / "links").c_str(), &before);
    const auto o = RunProgram(SimProgram(), {"--links-dir", (root / "links").string()}, {HomeEntry()});
    struct stat after {};
    ::lstat((root / "links").c_str(), &after);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "velmor-sim: refusing the links folder " + (root / "links").string() + ": " + GetParam().why +
                         " (the tools would not trust its links)\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimLinksFolder,
    ::testing::Values(
        FolderCase{"WorldWritable",
                   [](const fs::path& d) { fs::permissions(d, fs::perms::all, fs::perm_options::replace); },
                   "writable by others"},
        FolderCase{"ALinkToAFolder",
                   [](const fs::path& d) {
                       fs::rename(d, d.string() + "-real");
                       fs::create_directory_symlink(d.string() + "-real", d);
                   },
                   "a link, not a folder"},
        FolderCase{"AnotherUsers",
                   [](const fs::path& d) {
                       // As root: a folder of nobody's. As another user the test cannot make one.
                       if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
                       ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
                   },
                   "not yours"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorScan, ShowsItsProgressOnATerminalAndNothingElsewhere)
{
    SimProcess sim(5, {"--id", "2"});
    const std::vector<std::string> args = {"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none",
                                           "--ids", "1-3"};
    auto o = Velmor(args);
    EXPECT_EQ(o.err, "") << "no progress into a pipe";
    EXPECT_EQ(o.out, "ID 2, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n");

    // Standard error on a terminal: the other end of a pseudo-terminal sees the progress.
    PtyPair terminal;
    std::vector<std::string> full = {VelmorProgram()};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int tty = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, tty, 2);
    std::string home = HomeEntry();
    char* envp[] = {home.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(devnull);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto shown = terminal.Drain(200);
    ::close(tty);
    const std::string text(shown.begin(), shown.end());
    EXPECT_NE(text.find("0/3"), std::string::npos) << text;
    EXPECT_NE(text.find("2/3    9600 none ID   3  found 1  about"), std::string::npos) << text;
    EXPECT_NE(text.find("s left"), std::string::npos) << text;
}

} // namespace
