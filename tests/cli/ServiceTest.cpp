// velmor run as a service: its options from a file (--config; a table of good and bad files,
// and a run where the file and the command line meet) and systemd's notify protocol.

#include "CliOptions.h"
#include "ConfigFile.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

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
        {"= 5\n", "line 1: '= 5' is no option (key = value)"},
        {"IDs = 3\n", "line 1: 'IDs = 3' is no option (key = value)"},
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
}

} // namespace

namespace {

// systemd's side of a notify service: a datagram socket of the test's own as NOTIFY_SOCKET.
TEST_F(VelmorConfig, AsAServiceItSaysReadyPingsTheWatchdogEachRoundAndSaysStopping)
{
    SimProcess sim(5, {});
    const std::string socketPath = file.string() + ".notify";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Write("port = " + sim.LinkPath() + "\ninterval = 100\ncount = 8\n");
    const auto o = Velmor({"read", "--config", file.string()}, nullptr,
                          {HomeEntry(), "NOTIFY_SOCKET=" + socketPath, "WATCHDOG_USEC=200000"});
    EXPECT_EQ(o.code, 0) << o.err;
    std::vector<std::string> messages;
    char buffer[512];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) messages.emplace_back(buffer, n);
    ::close(fd);
    ::unlink(socketPath.c_str());
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), "READY=1\nSTATUS=polling 1 module on " + sim.LinkPath());
    EXPECT_EQ(messages.back(), "STOPPING=1");
    // Eight rounds 100 ms apart, a ping at most every 100 ms (half the watchdog's 200 ms).
    const long pings = std::count(messages.begin(), messages.end(), std::string("WATCHDOG=1"));
    EXPECT_GE(pings, 3);
    EXPECT_LE(pings, 8);
}

} // namespace
