// velmor through a real serial device server (ser2net, raw TCP and RFC 2217) in front of the
// velmor-sim program's pseudo-terminal.
#include "support/RunProgram.h"
#include "support/Ser2Net.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <string>

namespace {

struct ServerCase {
    Ser2Net::Kind kind;
    const char* name;
};

class VelmorThroughAServer : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Ser2Net::Program().empty()) << "no ser2net: scripts/setup.sh takes it out of its package";
        sim = std::make_unique<SimProcess>(5, std::vector<std::string>{"--module", "id=7"});
        server = std::make_unique<Ser2Net>(sim->LinkPath(), GetParam().kind);
    }
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Ser2Net> server;
};

TEST_P(VelmorThroughAServer, GetReadAndScanReachTheModulesBehindIt)
{
    auto o = Velmor({"get", "--port", server->Url(), "--id", "7"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 7, 9600 baud"), std::string::npos) << o.out;
    o = Velmor({"read", "--port", server->Url(), "--ids", "1,7", "--count", "3", "--interval", "0", "--csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1 + 6) << o.out;
    o = Velmor({"scan", "--port", server->Url(), "--bauds", "9600,19200", "--ids", "1-8"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 1, 9600 baud"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ID 7, 9600 baud"), std::string::npos) << o.out;
    if (GetParam().kind == Ser2Net::Kind::Raw)
        EXPECT_NE(o.err.find("a raw TCP port has its server's one setting: asking at 9600 baud, parity none"),
                  std::string::npos)
            << o.err;
}

INSTANTIATE_TEST_SUITE_P(Ser2Net, VelmorThroughAServer,
                         ::testing::Values(ServerCase{Ser2Net::Kind::Raw, "Raw"}, ServerCase{Ser2Net::Kind::Rfc2217, "Rfc2217"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorThroughAServer, SetMovesTheModuleAndTheRfc2217ServersSerialSideWithIt)
{
    ASSERT_FALSE(Ser2Net::Program().empty());
    SimProcess sim(5, {});
    Ser2Net server(sim.LinkPath(), Ser2Net::Kind::Rfc2217);
    auto o = Velmor({"set", "--port", server.Url(), "--new-baud", "19200", "--new-parity", "even", "--new-id", "9"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 9, 19200 baud, parity even"), std::string::npos) << o.out;
    // The server's side of the line was set to follow: its terminal reads back 19200 baud.
    const int fd = ::open(sim.LinkPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    o = Velmor({"get", "--port", server.Url(), "--baud", "19200", "--parity", "even", "--id", "9"});
    EXPECT_EQ(o.code, 0) << o.err;
}

TEST(VelmorThroughAServer, ANewBaudRateThroughARawServerIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_FALSE(Ser2Net::Program().empty());
    SimProcess sim(5, {});
    Ser2Net server(sim.LinkPath(), Ser2Net::Kind::Raw);
    for (const char* change : {"--new-baud", "--new-parity"}) {
        const auto o = Velmor({"set", "--port", server.Url(), change, change[6] == 'b' ? "19200" : "even"});
        EXPECT_EQ(o.code, 2) << change;
        EXPECT_NE(o.err.find("a raw TCP port cannot change the server's serial settings: use rfc2217:// or set the server"),
                  std::string::npos)
            << o.err;
    }
    // Untouched: the module still answers at its old setting, and an ID alone may change.
    EXPECT_EQ(Velmor({"get", "--port", server.Url()}).code, 0);
    const auto o = Velmor({"set", "--port", server.Url(), "--new-id", "4"});
    EXPECT_EQ(o.code, 0) << o.err;
}

TEST(VelmorThroughAServer, AServerThatIsNotThereIsAPortThatCannotBeOpened)
{
    const auto o = Velmor({"get", "--port", "tcp://127.0.0.1:1"});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("tcp://127.0.0.1:1: Connection refused"), std::string::npos) << o.err;
    EXPECT_EQ(Velmor({"get", "--port", "tcp://127.0.0.1"}).code, 4);
}

} // namespace
