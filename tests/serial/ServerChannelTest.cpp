// The serial channel on a COM number that the port map gives to a serial device server's port
// (raw TCP and RFC 2217), with a simulated module behind the server: on both platforms.
#include "PortMap.h"
#include "SerialPort.h"
#include "support/ServerLine.h"
#include "support/TestOwner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kServerCom = 20;

class ServerChannel : public ::testing::TestWithParam<ServerKind> {};

TEST_P(ServerChannel, AMappedComNumberOpensTheServersPortAndTheModuleAnswersThroughIt)
{
    ServerLine server(GetParam());
    ASSERT_FALSE(server.Url().empty()) << ServerLine::Missing();
    PortMap map;
    map.Assign(kServerCom, server.Url());
    PortMap::InstallForProcess(map);
    TestOwner owner;
    CSerialPort port;
    ASSERT_TRUE(owner.Run([&] { return port.OpenPort(&owner, kServerCom, 9600, 'N', 8, 1, EV_RXCHAR | EV_CTS, 512); }))
        << server.Url();
    EXPECT_TRUE(owner.Reports().empty()) << owner.Reports().front();
    ASSERT_TRUE(port.StartMonitor());
    // "Call module": the four parameter registers of ID 1.
    const Bytes request = {0x01, 0x03, 0x00, 0xA0, 0x00, 0x04, 0x44, 0x2B};
    owner.Run([&] { port.WriteBytes(request.data(), static_cast<int>(request.size())); });
    ASSERT_TRUE(owner.WaitFor([](TestOwner& o) { return o.ReceivedBytes().size() >= 13; })) << server.Url();
    const Bytes reply = owner.ReceivedBytes();
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0x01, 0x03, 0x08, 0x00, 0x01})) << server.Url();
    EXPECT_TRUE(owner.Reports().empty());
    owner.Run([&] { return port.OpenPort(&owner, 65); }); // closes
}

INSTANTIATE_TEST_SUITE_P(Server, ServerChannel, ::testing::Values(ServerKind::Raw, ServerKind::Rfc2217),
                         [](const auto& info) { return info.param == ServerKind::Raw ? "Raw" : "Rfc2217"; });

} // namespace
