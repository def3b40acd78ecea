// The Telnet side of an RFC 2217 server and the network endpoints a port map may name.
#include "NetworkEndpoint.h"
#include "TelnetComPort.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

struct EndpointCase {
    const char* text;
    bool ok;
    NetworkEndpoint::Kind kind;
    const char* host;
    uint16_t port;
};

TEST(NetworkEndpoint, TextsAreTakenAsEndpointsOrRefusedWithWhy)
{
    const EndpointCase cases[] = {
        {"tcp://127.0.0.1:4001", true, NetworkEndpoint::Kind::RawTcp, "127.0.0.1", 4001},
        {"rfc2217://10.0.0.5:4001", true, NetworkEndpoint::Kind::Rfc2217, "10.0.0.5", 4001},
        {"rfc2217://moxa-3.plant.local:950/", true, NetworkEndpoint::Kind::Rfc2217, "moxa-3.plant.local", 950},
        {"tcp://[fe80::1]:502", true, NetworkEndpoint::Kind::RawTcp, "fe80::1", 502},
        {"tcp://127.0.0.1", false, {}, "", 0},
        {"tcp://:4001", false, {}, "", 0},
        {"tcp://host:0", false, {}, "", 0},
        {"tcp://host:65536", false, {}, "", 0},
        {"tcp://host:40a1", false, {}, "", 0},
        {"tcp://fe80::1:502", false, {}, "", 0},
        {"tcp://a b:1", false, {}, "", 0},
        {"tcp://a;rm -rf:1", false, {}, "", 0},
        {"telnet://host:23", false, {}, "", 0},
        {"/dev/ttyUSB0", false, {}, "", 0},
    };
    for (const EndpointCase& c : cases) {
        NetworkEndpoint e;
        std::string error;
        EXPECT_EQ(ParseNetworkEndpoint(c.text, e, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.host, c.host) << c.text;
        EXPECT_EQ(e.port, c.port) << c.text;
    }
    {
        NetworkEndpoint e;
        std::string error;
        EXPECT_FALSE(ParseNetworkEndpoint("tcp://admin:s3cret@10.0.0.5:4001", e, error));
        EXPECT_EQ(error, "a serial device server's address holds no user or password: HOST:PORT");
        EXPECT_EQ(EndpointTextToSay("tcp://admin:s3cret@10.0.0.5:4001"), "tcp://***@10.0.0.5:4001");
        EXPECT_EQ(EndpointTextToSay("rfc2217://10.0.0.5:4001"), "rfc2217://10.0.0.5:4001");
    }
    NetworkEndpoint v6;
    std::string error;
    ASSERT_TRUE(ParseNetworkEndpoint("tcp://[::1]:4001", v6, error));
    EXPECT_EQ(v6.Text(), "tcp://[::1]:4001");
    EXPECT_TRUE(LooksLikeNetworkEndpoint("rfc2217://"));
    EXPECT_FALSE(LooksLikeNetworkEndpoint("/dev/pts/3"));
}

TEST(TelnetComPort, TheLinesBytesAndSettingsAreWrittenAsRfc2217NumbersThem)
{
    const Bytes frame = {0x01, 0x03, 0xFF, 0x00};
    EXPECT_EQ(TelnetEscape(frame.data(), frame.size()), (Bytes{0x01, 0x03, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(ComPortRequest(kSetBaudRate, ComPortBaud(19200)),
              (Bytes{kIac, kSb, kComPort, 1, 0x00, 0x00, 0x4B, 0x00, kIac, kSe}));
    // A value byte of 0xFF is doubled too (a baud rate of 255).
    EXPECT_EQ(ComPortRequest(kSetBaudRate, ComPortBaud(255)),
              (Bytes{kIac, kSb, kComPort, 1, 0, 0, 0, 0xFF, 0xFF, kIac, kSe}));
    EXPECT_EQ(ComPortParity('N'), 1);
    EXPECT_EQ(ComPortParity('O'), 2);
    EXPECT_EQ(ComPortParity('E'), 3);
    EXPECT_EQ(ComPortStopSize(1), 1);
    EXPECT_EQ(ComPortStopSize(2), 2);
}

// What a serial server sends on connect, an answer to a baud rate, a reply with a 0xFF byte.
const Bytes kServerStream = {
    kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill, 1 /* ECHO */, kIac, kDont, 1,
    kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPort,
    kIac, kSb, kComPort, 101, 0x00, 0x00, 0x4B, 0x00, kIac, kSe,
    0x01, 0x03, 0xFF, 0xFF, 0x0D,
    kIac, kSb, kComPort, 103, 3, kIac, kSe,
};

TEST(TelnetComPort, TheServersStreamCutAnywhereGivesTheSameBytesAnswersAndReplies)
{
    TelnetReader whole;
    whole.Opening();
    Bytes data, reply;
    whole.Feed(kServerStream.data(), kServerStream.size(), data, reply);
    EXPECT_EQ(data, (Bytes{0x01, 0x03, 0xFF, 0x0D}));
    // Only ECHO is refused: the rest was offered in the opening already.
    EXPECT_EQ(reply, (Bytes{kIac, kDont, 1}));
    const auto answers = whole.TakeAnswers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].command, kSetBaudRate);
    EXPECT_EQ(answers[0].value, ComPortBaud(19200));
    EXPECT_EQ(answers[1].command, kSetParity);
    EXPECT_EQ(answers[1].value, Bytes{3});
    EXPECT_FALSE(whole.ComPortRefused());

    for (size_t cut = 1; cut < kServerStream.size(); ++cut) {
        TelnetReader split;
        split.Opening();
        Bytes d, r;
        split.Feed(kServerStream.data(), cut, d, r);
        split.Feed(kServerStream.data() + cut, kServerStream.size() - cut, d, r);
        EXPECT_EQ(d, data) << "cut at " << cut;
        EXPECT_EQ(r, reply) << "cut at " << cut;
        EXPECT_EQ(split.TakeAnswers().size(), 2u) << "cut at " << cut;
    }
}

TEST(TelnetComPort, AServersNotificationsAreDroppedAndAnswersBoundedWhileNobodyAsks)
{
    // A server that notifies its modem lines while the line is polled (nothing set): a client
    // keeps none of that, and a server answering without end leaves it the newest answers only.
    TelnetReader reader;
    reader.Opening();
    const Bytes modem = ComPortRequest(kNotifyModemState + kServerOffset, {0x30});
    const Bytes lineState = ComPortRequest(kNotifyLineState + kServerOffset, {0x60});
    Bytes data, reply;
    for (int i = 0; i < 100000; ++i) {
        reader.Feed(modem.data(), modem.size(), data, reply);
        reader.Feed(lineState.data(), lineState.size(), data, reply);
    }
    EXPECT_TRUE(reader.TakeAnswers().empty());
    EXPECT_TRUE(data.empty());
    const Bytes baud = ComPortRequest(kSetBaudRate + kServerOffset, ComPortBaud(19200));
    for (int i = 0; i < 1000; ++i) reader.Feed(baud.data(), baud.size(), data, reply);
    reader.Feed(modem.data(), modem.size(), data, reply);
    const Bytes parity = ComPortRequest(kSetParity + kServerOffset, {3});
    reader.Feed(parity.data(), parity.size(), data, reply);
    const auto answers = reader.TakeAnswers();
    ASSERT_EQ(answers.size(), TelnetReader::kMaxAnswers);
    EXPECT_EQ(answers.back().command, kSetParity) << "the newest kept";
}

TEST(TelnetComPort, NegotiationIsAnsweredOnceAndARefusedComPortIsSaid)
{
    TelnetReader reader;
    reader.Opening();
    Bytes data, reply;
    const Bytes twice = {kIac, kDo, 24 /* TERMINAL-TYPE */, kIac, kDo, 24, kIac, kDont, kComPort, kIac, kDont, kComPort};
    reader.Feed(twice.data(), twice.size(), data, reply);
    EXPECT_EQ(reply, (Bytes{kIac, kWont, 24, kIac, kWont, kComPort}));
    EXPECT_TRUE(reader.ComPortRefused());
    EXPECT_TRUE(data.empty());
}

TEST(TelnetComPort, AnOverlongSubnegotiationIsDroppedWholeAndTheStreamGoesOn)
{
    TelnetReader reader;
    Bytes stream = {kIac, kSb, kComPort, 101};
    stream.insert(stream.end(), TelnetReader::kMaxSubnegotiation * 2, 0x55);
    stream.insert(stream.end(), {kIac, kSe, 0x42});
    Bytes data, reply;
    reader.Feed(stream.data(), stream.size(), data, reply);
    EXPECT_EQ(data, Bytes{0x42});
    EXPECT_TRUE(reader.TakeAnswers().empty());
}

TEST(TelnetComPort, AServerTakesTheClientsSettingsAsRequestsAndTheTwoOpeningsAgreeWithoutMore)
{
    TelnetReader client;
    TelnetReader server(TelnetReader::Side::Server);
    Bytes toServer = client.Opening();
    const Bytes baud = ComPortRequest(kSetBaudRate, ComPortBaud(19200));
    toServer.insert(toServer.end(), baud.begin(), baud.end());
    toServer.insert(toServer.end(), {0x01, 0xFF, 0xFF});
    const Bytes toClient = server.Opening();
    Bytes data, serverSays, clientSays;
    server.Feed(toServer.data(), toServer.size(), data, serverSays);
    EXPECT_EQ(data, (Bytes{0x01, 0xFF}));
    EXPECT_TRUE(serverSays.empty()) << "each side offered what the other asks for";
    const auto asked = server.TakeAnswers();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, kSetBaudRate);
    EXPECT_EQ(asked[0].value, ComPortBaud(19200));
    Bytes clientData;
    client.Feed(toClient.data(), toClient.size(), clientData, clientSays);
    EXPECT_TRUE(clientSays.empty());
    EXPECT_TRUE(client.TakeAnswers().empty()) << "a client takes no request for an answer";
    EXPECT_FALSE(client.ComPortRefused());
}

} // namespace
