// The serial channel over a line behind a real serial device server (ser2net, raw TCP and
// RFC 2217), the test playing the module on the far end of the server's pseudo-terminal.
#include "PortMap.h"
#include "SerialPort.h"
#include "support/PtyPair.h"
#include "support/Ser2Net.h"
#include "support/TestOwner.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr unsigned kCom = 5;
constexpr uint32_t kDialogMask = EV_CTS | EV_RXCHAR;
const Bytes kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x44, 0x09};
// A reply with 0xFF bytes in it: Telnet must carry them as they are.
const Bytes kReply = {0x01, 0x03, 0x08, 0xFF, 0xFF, 0x04, 0xD2, 0x00, 0x00, 0x00, 0x01, 0x0D, 0xEF};

class NetworkLine : public ::testing::TestWithParam<Ser2Net::Kind> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Ser2Net::Program().empty()) << "no ser2net: scripts/setup.sh takes it out of its package";
        server = std::make_unique<Ser2Net>(module.SlavePath(), GetParam());
        PortMap map;
        map.Assign(kCom, server->Url());
        PortMap::InstallForProcess(map);
    }
    bool Open(int baud = 9600, char parity = 'N')
    {
        return owner.Run([&] { return port.OpenPort(&owner, kCom, baud, parity, 8, 1, kDialogMask, 512); });
    }
    void Send(const Bytes& block)
    {
        owner.Run([&] { port.WriteBytes(block.data(), static_cast<int>(block.size())); });
    }

    PtyPair module;
    std::unique_ptr<Ser2Net> server;
    TestOwner owner;
    CSerialPort port;
};

TEST_P(NetworkLine, ARequestReachesTheModuleAndItsReplyCutAcrossSegmentsArrivesWhole)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.StartMonitor());
    Send(kRequest);
    EXPECT_EQ(module.Read(kRequest.size()), kRequest);
    // The reply in two pieces far apart, then two replies at once.
    module.Write(Bytes(kReply.begin(), kReply.begin() + 5));
    std::this_thread::sleep_for(50ms);
    module.Write(Bytes(kReply.begin() + 5, kReply.end()));
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == kReply.size(); }));
    EXPECT_EQ(owner.ReceivedBytes(), kReply);
    Bytes two = kReply;
    two.insert(two.end(), kReply.begin(), kReply.end());
    owner.Clear();
    module.Write(two);
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return o.ReceivedBytes().size() == two.size(); }));
    EXPECT_EQ(owner.ReceivedBytes(), two);
    EXPECT_TRUE(owner.Reports().empty());
}

TEST_P(NetworkLine, AConnectionThatDropsIsReportedOnceLikeAPulledAdapterAndTheServerIsOpenedAgain)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.StartMonitor());
    server->Stop();
    ASSERT_TRUE(owner.WaitFor([&](TestOwner& o) { return !o.Reports().empty(); }));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(owner.Reports().size(), 1u);
    EXPECT_NE(owner.Reports()[0].find("Port: 5"), std::string::npos) << owner.Reports()[0];
    // Nothing is sent to a connection that is gone; the server back, the port opens again.
    Send(kRequest);
    EXPECT_FALSE(port.IsMonitorAlive() && owner.Reports().size() > 1);
    server->Start();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(port.StartMonitor());
    Send(kRequest);
    EXPECT_EQ(module.Read(kRequest.size()), kRequest);
}

INSTANTIATE_TEST_SUITE_P(Ser2Net, NetworkLine, ::testing::Values(Ser2Net::Kind::Raw, Ser2Net::Kind::Rfc2217),
                         [](const auto& info) { return info.param == Ser2Net::Kind::Raw ? "Raw" : "Rfc2217"; });

class Rfc2217Line : public NetworkLine {};

TEST_P(Rfc2217Line, TheServersSerialSideFollowsTheOpensBaudRate)
{
    ASSERT_TRUE(Open(19200, 'E'));
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
    termios t{};
    // A pseudo-terminal's master reads its slave's settings: the server's side of the line.
    ASSERT_EQ(::tcgetattr(module.Master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B19200);
    ASSERT_TRUE(Open(115200, 'N'));
    ASSERT_EQ(::tcgetattr(module.Master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B115200);
    EXPECT_TRUE(owner.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Ser2Net, Rfc2217Line, ::testing::Values(Ser2Net::Kind::Rfc2217),
                         [](const auto&) { return "Rfc2217"; });

TEST(NetworkLineOpen, AServerThatIsNotThereFailsTheOpenAsAnAbsentPortWould)
{
    PortMap map;
    map.Assign(kCom, "tcp://127.0.0.1:1");
    PortMap::InstallForProcess(map);
    TestOwner owner;
    CSerialPort port;
    EXPECT_FALSE(owner.Run([&] { return port.OpenPort(&owner, kCom, 9600, 'N', 8, 1, kDialogMask, 512); }));
    EXPECT_EQ(port.LastOpenError(), ECONNREFUSED);
    EXPECT_TRUE(owner.Reports().empty());
}

} // namespace
