// velmor run as a service: its options from a file (--config; a table of good and bad files,
// and a run where the file and the command line meet) and systemd's notify protocol.

#include "CliOptions.h"
#include "ConfigFile.h"
#include "support/ProgramPaths.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(ConfigFile, EachLineIsAnOptionAndABadLineIsNamedByItsNumber)
{
    struct Good {
        const char* text;
        std::vector<std::string> words;
    };
    const Good good[] = {
        {"# line 1 of the plant\n\nids = 3,7\ninterval=0\n  csv  \n", {"--ids", "3,7", "--interval", "0", "--csv"}},
        {"csv = true\njson = false\nrs485 = yes\n", {"--csv", "--rs485"}},
        {"topic-prefix = \"plant/line 1 \"\r\nmqtt = mqtt://127.0.0.1:1883\r\n",
         {"--topic-prefix", "plant/line 1 ", "--mqtt", "mqtt://127.0.0.1:1883"}},
        {"ha-discovery\nha-discovery = plant/ha\n", {"--ha-discovery", "--ha-discovery=plant/ha"}},
        {"\xEF\xBB\xBFids = 3\n", {"--ids", "3"}}, // an editor's byte-order mark
        {"", {}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        ConfigWords words;
        std::string error;
        ASSERT_TRUE(ParseConfigText(g.text, &IsLongOption, words, error)) << error;
        EXPECT_EQ(words.words, g.words);
    }
    struct Bad {
        const char* text;
        const char* error;
    };
    const Bad bad[] = {
        {"ids = 1\nintervall = 5\n", "line 2: unknown option 'intervall'"},
        {"ids\n", "line 1: 'ids' needs a value (ids = ...)"},
        {"ids =\n", "line 1: 'ids' needs a value"},
        {"csv = maybe\n", "line 1: 'csv' takes no value, or true or false"},
        {"= 5\n", "line 1: no option (key = value)"},
        {"IDs = 3\n", "line 1: no option (key = value)"},
        // A line that is no option is named, never shown: it may be a password written wrong.
        {"mqtt-password: s3cret\n", "line 1: no option (key = value)"},
        {"help\n", "line 1: 'help' belongs on the command line, not in a config file"},
        {"version = true\n", "line 1: 'version' belongs on the command line, not in a config file"},
        {"--ids = 3\n", "line 1: unknown option '--ids'"},
        {"config = other.conf\n", "line 1: unknown option 'config'"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        ConfigWords words;
        std::string error;
        EXPECT_FALSE(ParseConfigText(b.text, &IsLongOption, words, error));
        EXPECT_EQ(error, b.error);
    }
}

class VelmorConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = fs::temp_directory_path() / ("velmor-config-" + std::to_string(::getpid()) + ".conf");
    }
    void TearDown() override { fs::remove(file); }
    void Write(const std::string& text) const { std::ofstream(file, std::ios::trunc) << text; }
    fs::path file;
};

TEST_F(VelmorConfig, TheFilesOptionsRunAndTheCommandLineWins)
{
    SimProcess sim(5, {"--id", "3", "--module", "id=7"});
    Write("# line 1\nport = " + sim.LinkPath() + "\nids = 3,7\ncount = 5\ninterval = 0\ncsv\n");
    auto o = Velmor({"read", "--config", file.string(), "--count", "2"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Lines(o.out).size(), 1u + 2 * 2) << o.out; // the header, two rounds of two
    EXPECT_EQ(Lines(o.out)[0].rfind("time,port,id,", 0), 0u);

    // A bad value is named by its line; a file that is not there, by its name.
    Write("port = " + sim.LinkPath() + "\n\ninterval = -1\n");
    o = Velmor({"read", "--config=" + file.string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(Lines(o.err)[0], "velmor: " + file.string() + ":3: bad --interval (0..86400000 ms; 0: back to back): '-1'");
    o = Velmor({"read", "--config", file.string() + ".absent"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: --config " + file.string() + ".absent: cannot be read\n");
    Write("port = x\nretries = 3\nbaud = 9601\n");
    o = Velmor({"read", "--config", file.string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(Lines(o.err)[0].rfind("velmor: " + file.string() + ":3: bad --baud", 0), 0u) << o.err;
    // What is no regular file is refused at once: never read without end, never waited on.
    for (const char* special : {"/dev/zero", "/dev/null"}) {
        o = Velmor({"read", "--config", special});
        EXPECT_EQ(o.code, 2) << special;
        EXPECT_EQ(o.err, std::string("velmor: --config ") + special + ": is no regular file\n");
    }
}

TEST_F(VelmorConfig, ATextThatIsNotUtf8IsRefusedAtStartNamingItsOption)
{
    // A tag that is not UTF-8 would end in a discovery message, which cannot hold it.
    SimProcess sim(5, {});
    struct Case {
        std::vector<std::string> args;
        const char* option;
    };
    const Case cases[] = {
        {{"read", "--port", sim.LinkPath(), "--tag", "3=FT\xFF", "--count", "1"}, "--tag"},
        {{"read", "--port", sim.LinkPath(), "--count", "1", "--topic-prefix=plant\xC3"}, "--topic-prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const auto o = Velmor(c.args);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, std::string("velmor: the value of ") + c.option + " is not UTF-8 text\n");
    }
    Write("port = " + sim.LinkPath() + "\ntag = 1=\xFE\n");
    const auto o = Velmor({"read", "--config", file.string(), "--count", "1", "--ha-discovery"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: the value of --tag is not UTF-8 text\n");
}

} // namespace

namespace {

// systemd's side of a notify service: a datagram socket of the test's own as NOTIFY_SOCKET,
// read all along as systemd does (a full queue of datagrams would hold the service up).
struct NotifySocket {
    explicit NotifySocket(std::string where) : path(std::move(where))
    {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
        reader = std::thread([this] {
            char buffer[512];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> hold(lock);
                messages.emplace_back(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~NotifySocket()
    {
        stop = true;
        reader.join();
        ::close(fd);
        ::unlink(path.c_str());
    }
    // What the service said so far, a datagram each.
    std::vector<std::string> Messages() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the last ones read
        std::lock_guard<std::mutex> hold(lock);
        return messages;
    }
    std::string path;
    int fd = -1;
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    std::vector<std::string> messages;
    std::thread reader;
};

TEST_F(VelmorConfig, AsAServiceItSaysReadyPingsTheWatchdogEachRoundAndSaysStopping)
{
    SimProcess sim(5, {});
    const NotifySocket notify(file.string() + ".notify");
    Write("port = " + sim.LinkPath() + "\ninterval = 100\ncount = 8\n");
    const auto o = Velmor({"read", "--config", file.string()}, nullptr,
                          {HomeEntry(), "NOTIFY_SOCKET=" + notify.path, "WATCHDOG_USEC=200000"});
    EXPECT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> messages = notify.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), "READY=1\nSTATUS=polling 1 module on " + sim.LinkPath());
    EXPECT_EQ(messages.back(), "STOPPING=1");
    // Eight rounds 100 ms apart, a ping at most every 100 ms (half the watchdog's 200 ms).
    const long pings = std::count(messages.begin(), messages.end(), std::string("WATCHDOG=1"));
    EXPECT_GE(pings, 3);
    EXPECT_LE(pings, 8);
}

TEST_F(VelmorConfig, AnIntervalLongerThanHalfTheWatchdogIsSaidAndTheWatchdogIsPingedWhileWaiting)
{
    SimProcess sim(5, {});
    const NotifySocket notify(file.string() + ".notify");
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--interval", "1000", "--count", "2"}, nullptr,
                          {HomeEntry(), "NOTIFY_SOCKET=" + notify.path, "WATCHDOG_USEC=200000"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("velmor: --interval 1000 ms is more than half the watchdog's 200 ms"), std::string::npos)
        << o.err;
    const std::vector<std::string> messages = notify.Messages();
    // A second between the two rounds: pinged all along it, not once a round.
    const long pings = std::count(messages.begin(), messages.end(), std::string("WATCHDOG=1"));
    EXPECT_GE(pings, 8) << pings;
}

} // namespace


namespace {

// Standard error connected to the journal (JOURNAL_STREAM names it): each line with its
// priority; anywhere else the same lines without.
TEST_F(VelmorConfig, OnTheJournalEachLineBeginsWithItsPriority)
{
    SimProcess sim(5, {"--id", "3"});
    const std::string errors = file.string() + ".stderr";
    std::vector<std::string> args = {VelmorProgram(), "read", "--port", sim.LinkPath(), "--ids", "3,9",
                                     "--count", "2", "--interval", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The stream is made first, so that its device and inode can be named.
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    std::string stream = "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::string home = HomeEntry();
    char* env[] = {stream.data(), home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(errors);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(errors);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "ID 9 never answered";
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        ASSERT_GE(line.size(), 3u);
        EXPECT_TRUE(line.rfind("<3>velmor: ", 0) == 0 || line.rfind("<4>velmor: ", 0) == 0 ||
                    line.rfind("<6>velmor: ", 0) == 0);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<4>velmor: ID 9: no answer (time-out); asking again every 60 s"),
              lines.end());
    EXPECT_EQ(lines.back(), "<4>velmor: ID 9: never answered (asked once)");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("<6>velmor: samples 2 (2 read", 0) == 0; }),
              lines.end());
}

// An adapter pulled out and plugged back in (the simulator ended, and a new one behind the same
// port's name): with --wait-for-port the run waits for the port and goes on.
TEST_F(VelmorConfig, WithWaitForPortAnAdapterPulledOutAndPluggedBackInIsWaitedFor)
{
    const fs::path port = file.string() + ".port";
    auto sim = std::make_unique<SimProcess>(5, std::vector<std::string>{});
    fs::create_symlink(sim->LinkPath(), port);
    const auto o = Velmor({"read", "--port", port.string(), "--wait-for-port", "--count", "30", "--interval", "100"},
                          [&](pid_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(800));
                              sim.reset(); // pulled out
                              std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                              sim = std::make_unique<SimProcess>(5, std::vector<std::string>{});
                              fs::remove(port);
                              fs::create_symlink(sim->LinkPath(), port);
                          });
    fs::remove(port);
    EXPECT_NE(o.err.find("velmor: " + port.string() + " is gone\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("; waiting for it\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("velmor: " + port.string() + " is back; polling goes on\n"), std::string::npos) << o.err;
    // Every round was asked, the ones while the port was away failed, the rest were read.
    const size_t summary = o.err.find("velmor: samples 30 (");
    ASSERT_NE(summary, std::string::npos) << o.err;
    const long read = std::stol(o.err.substr(summary + std::string("velmor: samples 30 (").size()));
    EXPECT_GE(read, 15) << o.err;
    EXPECT_LT(read, 30) << o.err;
}

} // namespace

namespace {

TEST_F(VelmorConfig, WithWaitForPortAPortAbsentAtStartIsWaitedForAndAModuleBackFromAwayIsReadAgain)
{
    // The service is ready at once, saying what it waits for (else systemd's start time-out
    // fails the unit); the port comes, goes, and comes back with the module in another mode:
    // its parameters are read again, so its samples say the mode it is in now.
    const NotifySocket notify(file.string() + ".notify");
    const fs::path port = file.string() + ".port";
    std::unique_ptr<SimProcess> sim;
    const auto o = Velmor({"read", "--port", port.string(), "--wait-for-port", "--count", "24", "--interval", "100",
                           "--json"},
                          [&](pid_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                              sim = std::make_unique<SimProcess>(5, std::vector<std::string>{});
                              fs::create_symlink(sim->LinkPath(), port);
                              std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                              sim.reset(); // pulled out
                              std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                              sim = std::make_unique<SimProcess>(5, std::vector<std::string>{"--mode", "1"});
                              fs::remove(port);
                              fs::create_symlink(sim->LinkPath(), port);
                          },
                          {HomeEntry(), "NOTIFY_SOCKET=" + notify.path});
    fs::remove(port);
    const std::vector<std::string> messages = notify.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "READY=1\nSTATUS=waiting for " + port.string());
    EXPECT_NE(o.err.find("velmor: " + port.string() + " is there now; polling begins\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("velmor: " + port.string() + " is back; polling goes on\n"), std::string::npos) << o.err;
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_FALSE(lines.empty()) << o.err;
    EXPECT_NE(lines.front().find("\"mode\": \"0-20mA\""), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("\"mode\": \"4-20mA\""), std::string::npos) << lines.back();
}

} // namespace
