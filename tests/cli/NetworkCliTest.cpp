// velmor through a real serial device server (ser2net, raw TCP and RFC 2217) in front of the
// velmor-sim program's pseudo-terminal.
#include "support/FreePort.h"
#include "support/RunProgram.h"
#include "support/Ser2Net.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include "SimulatedModule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>

namespace {

// One run of the parameterized tests. The name becomes the suffix of the test's name, so gtest
// needs it unique and free of spaces or punctuation.
struct ServerCase {
    Ser2Net::Kind kind;
    const char* name;
};

// Each case gets its own simulator and its own ser2net in front of it, so a test that changes a
// module leaves nothing behind for the next. The simulator answers as ID 7, given here, and as ID
// 1, which the scan below finds too.
class VelmorThroughAServer : public ::testing::TestWithParam<ServerCase> {
protected:
    // A fatal failure here makes gtest skip the test body, so the bodies can use both pointers
    // unchecked.
    void SetUp() override
    {
        ASSERT_FALSE(Ser2Net::Program().empty()) << "no ser2net: scripts/setup.sh takes it out of its package";
        sim = std::make_unique<SimProcess>(5, std::vector<std::string>{"--module", "id=7"});
        server = std::make_unique<Ser2Net>(sim->LinkPath(), GetParam().kind);
    }
    // Members are destroyed in reverse order, so the server goes before the simulator whose
    // terminal it has. Keep this order.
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
    // One CSV header line plus 3 rounds of 2 IDs, so 7 newlines in all.
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1 + 6) << o.out;
    o = Velmor({"scan", "--port", server->Url(), "--bauds", "9600,19200", "--ids", "1-8"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 1, 9600 baud"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ID 7, 9600 baud"), std::string::npos) << o.out;
    // A raw port carries no serial settings, so of the two baud rates asked for the scan can try
    // just the server's own. With RFC 2217 the rate can be changed, and no such notice is looked
    // for.
    if (GetParam().kind == Ser2Net::Kind::Raw)
        EXPECT_NE(o.err.find("a raw TCP port has its server's one setting: asking at 9600 baud, parity none"),
                  std::string::npos)
            << o.err;
}

// A server whose port another client has answers a connection with "Port already in use" and
// closes it: waited for within the open's time, then said so; taken once the other lets go.
TEST_P(VelmorThroughAServer, APortAnotherClientHasIsWaitedForThenSaidBusy)
{
    // A second server on the same simulated line. The fixture's own server gets no client in this
    // test, so the two do not compete for the terminal.
    Ser2Net busy(sim->LinkPath(), GetParam().kind, "9600n81", false);
    const std::string host = "127.0.0.1";
    // Connects as the rival client and returns the open descriptor, which the caller must close to
    // give the port up.
    const auto hold = [&] {
        // Not inherited by velmor: its end would hold the connection open.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(busy.Port());
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server has given it the port
        return fd;
    };
    int other = hold();
    auto o = Velmor({"get", "--port", busy.Url(), "--id", "7"});
    // Exit code 4 stands for a port that could not be opened, here because the first client kept
    // its connection for the whole run.
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_NE(o.err.find(busy.Url() + ": the server's port is busy (another client?)"), std::string::npos) << o.err;
    // The other client lets go while velmor waits.
    std::thread letGo([&] {
        // The second starts counting before velmor does. Velmor's open has to last longer than
        // what is left of it, or this run would end with code 4 like the one before.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ::close(other);
    });
    o = Velmor({"get", "--port", busy.Url(), "--id", "7"});
    letGo.join();
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 7, 9600 baud"), std::string::npos) << o.out;
}

// The generator replaces gtest's numeric suffixes, giving names such as
// Ser2Net/VelmorThroughAServer.GetReadAndScanReachTheModulesBehindIt/Raw. The prefix also keeps
// these apart from the plain TESTs below that share the suite name.
INSTANTIATE_TEST_SUITE_P(Ser2Net, VelmorThroughAServer,
                         ::testing::Values(ServerCase{Ser2Net::Kind::Raw, "Raw"}, ServerCase{Ser2Net::Kind::Rfc2217, "Rfc2217"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorThroughAServer, SetMovesTheModuleAndTheRfc2217ServersSerialSideWithIt)
{
    // A plain TEST does not run the fixture's SetUp, so the check for ser2net is repeated here and
    // in the tests like it.
    ASSERT_FALSE(Ser2Net::Program().empty());
    SimProcess sim(5, {});
    Ser2Net server(sim.LinkPath(), Ser2Net::Kind::Rfc2217);
    auto o = Velmor({"set", "--port", server.Url(), "--new-baud", "19200", "--new-parity", "even", "--new-id", "9"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 9, 19200 baud, parity even"), std::string::npos) << o.out;
    // At the module's new setting, the server's side of the line follows: while velmor reads, its
    // terminal reads back 19200 baud (the server may set it back once the client has gone).
    speed_t speed = 0;
    // Ten samples 100 ms apart keep velmor connected for about 900 ms, so the look at the terminal
    // after 400 ms falls inside the run. Shortening the count or the interval could move it past
    // the end.
    o = Velmor({"read", "--port", server.Url(), "--baud", "19200", "--parity", "even", "--id", "9", "--count", "10",
                "--interval", "100"},
               [&](pid_t) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(400));
                   // O_NOCTTY keeps the terminal from becoming the test's controlling one, and
                   // O_NONBLOCK keeps the open from waiting for a carrier.
                   const int fd = ::open(sim.LinkPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
                   termios t{};
                   // If the open or tcgetattr fails, speed stays 0 and the comparison with B19200
                   // below fails, so a missed look cannot pass unnoticed.
                   if (fd >= 0 && ::tcgetattr(fd, &t) == 0) speed = ::cfgetospeed(&t);
                   if (fd >= 0) ::close(fd);
               });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(speed, static_cast<speed_t>(B19200));
}

TEST(VelmorThroughAServer, ANewBaudRateThroughARawServerIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_FALSE(Ser2Net::Program().empty());
    SimProcess sim(5, {});
    Ser2Net server(sim.LinkPath(), Ser2Net::Kind::Raw);
    for (const char* change : {"--new-baud", "--new-parity"}) {
        // The character at index 6 follows "--new-": 'b' for the baud rate, which gets 19200, and
        // 'p' for parity, which gets even.
        const auto o = Velmor({"set", "--port", server.Url(), change, change[6] == 'b' ? "19200" : "even"});
        // Code 2 marks a request that is refused, as against 4 for a port that does not open and 1
        // for a module that does not answer.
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
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once and no server is needed.
    const auto o = Velmor({"get", "--port", "tcp://127.0.0.1:1"});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("tcp://127.0.0.1:1: Connection refused"), std::string::npos) << o.err;
    // A URL without a port number ends with the same code as a refused connection.
    EXPECT_EQ(Velmor({"get", "--port", "tcp://127.0.0.1"}).code, 4);
}

TEST(VelmorThroughAServer, WithWaitForPortAServerThatGoesAndComesBackIsWaitedForAndPollingGoesOn)
{
    ASSERT_FALSE(Ser2Net::Program().empty());
    SimProcess sim(5, {});
    Ser2Net server(sim.LinkPath(), Ser2Net::Kind::Rfc2217);
    // The callback runs while velmor polls: the server stops after 800 ms and returns 1500 ms
    // later, at about 2.3 s. The 30 samples at 100 ms need about 2.9 s, so the gap falls inside
    // the run.
    const auto o = Velmor({"read", "--port", server.Url(), "--wait-for-port", "--count", "30", "--interval", "100"},
                          [&](pid_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(800));
                              server.Stop(); // the connection drops
                              std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                              server.Start();
                          });
    EXPECT_NE(o.err.find("velmor: " + server.Url() + " is gone\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Connection refused; waiting for it\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("velmor: " + server.Url() + " is back; polling goes on\n"), std::string::npos) << o.err;
    const size_t summary = o.err.find("velmor: samples 30 (");
    // This has to be fatal: the position is used in the substr below, which would make no sense
    // with npos.
    ASSERT_NE(summary, std::string::npos) << o.err;
    // stol stops at the first character that is not a digit, so the rest of the summary after the
    // count of samples read does not matter.
    const long read = std::stol(o.err.substr(summary + std::string("velmor: samples 30 (").size()));
    // At 100 ms a sample, the 800 ms before the stop have room for about 8, so 15 can be reached
    // only if polling really went on afterwards. Fewer than 30 shows that the gap cost some.
    EXPECT_GE(read, 15) << o.err;
    EXPECT_LT(read, 30) << o.err;
}

// The simulator offering its line on TCP itself, for trials without a server.
TEST(VelmorThroughTheSimulatorsListener, GetAndSetReachTheModuleRawAndThroughRfc2217)
{
    // The port is chosen beforehand because the simulator and velmor must be given the same URL.
    const std::string raw = "tcp://127.0.0.1:" + std::to_string(FreeLocalPort());
    SimProcess plain(5, {"--listen", raw});
    auto o = Velmor({"get", "--port", raw});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 1, 9600 baud, parity none"), std::string::npos) << o.out;

    const std::string telnet = "rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort());
    SimProcess sim(6, {"--listen", telnet});
    o = Velmor({"set", "--port", telnet, "--new-baud", "19200", "--new-parity", "even"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("ID 1, 19200 baud, parity even"), std::string::npos) << o.out;
    o = Velmor({"get", "--port", telnet, "--baud", "19200", "--parity", "even"});
    EXPECT_EQ(o.code, 0) << o.err;
    // At the old setting the line's speed differs: the module does not hear it.
    EXPECT_EQ(Velmor({"get", "--port", telnet, "--timeout", "200"}).code, 1);
}

TEST(VelmorThroughTheSimulatorsListener, PyserialsRfc2217ClientOpensItAndReadsTheModule)
{
    // An RFC 2217 client nobody here wrote (pyserial's, which pymodbus uses) waits for the
    // answer to each setting it makes, SET-CONTROL (flow control) among them.
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort());
    SimProcess sim(5, {"--listen", url});
    // The literals join into one -c argument, and the URL reaches it as sys.argv[1]. The request
    // is a Modbus read (function 3) of 4 registers from 0x00A0 at ID 1, ending in its CRC. Its
    // answer has 1 + 1 + 1 + 8 + 2 = 13 bytes. On a timeout read() returns what it has, so a
    // missing answer shows as a short line, not as a hang.
    const char* const script = "import serial, sys\n"
                               "s = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=3)\n"
                               "s.write(bytes.fromhex('010300A00004442B'))\n"
                               "print(s.read(13).hex())\n"
                               "s.close()\n";
    const ProgramOutcome o = RunProgram("/usr/bin/python3", {"-c", script, url}, {"PYTHONDONTWRITEBYTECODE=1"});
    ASSERT_EQ(o.code, 0) << o.err;
    // ID 01, function 03, 08 data bytes, the registers 0001 0003 0000 0000 and the CRC c117.
    EXPECT_EQ(o.out, "0103080001000300000000c117\n") << "ID 1, 9600 baud, no parity, 0~20mA";
}

TEST(VelmorThroughAServer, ATelnetServerWithoutRfc2217IsSaidSo)
{
    // A Telnet server that refuses the COM-PORT-OPTION (a plain Telnet console, a raw port's
    // device that speaks Telnet): velmor says what it is, not that a setting was not taken.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Address port 0 lets the system pick a free one, which getsockname reads back for the URL.
    // The fatal checks stand before the thread starts, since returning with a joinable std::thread
    // would end the whole program.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    // Listening before velmor starts means its connection is queued even if the thread has not yet
    // reached accept.
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread server([listener] {
        pollfd p{listener, POLLIN, 0};
        // The time limit lets the thread end, and the join below return, even if velmor never
        // connects.
        if (::poll(&p, 1, 5000) <= 0) return;
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        const uint8_t dont[] = {255, 254, 44}; // IAC DONT COM-PORT-OPTION
        ::send(c, dont, sizeof dont, MSG_NOSIGNAL);
        // Reads and discards what velmor sends until it closes or is silent for 3 s. Closing at
        // once, with its bytes unread, could reset the connection and lose the DONT, and velmor
        // would see a drop instead of a refusal.
        for (pollfd q{c, POLLIN, 0}; ::poll(&q, 1, 3000) > 0;) {
            uint8_t buffer[256];
            if (::read(c, buffer, sizeof buffer) <= 0) break;
        }
        ::close(c);
    });
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const auto o = Velmor({"get", "--port", url});
    server.join();
    ::close(listener);
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.err.find(url + ": the server does not offer RFC 2217 (it refused the COM-PORT-OPTION; a raw TCP port "
                               "is tcp://)"),
              std::string::npos)
        << o.err;
}

// A Modbus RTU-over-TCP gateway of the test's own with one module behind it (ID 3): every other
// ID gets exception 0x0B (the target failed to respond), as such gateways answer. Its replies
// are cut across two segments, or sent with the exception for the next request in one.
class RtuGateway {
public:
    // Binds to a port the system picks and starts the thread last, once the socket and port it
    // depends on are set.
    RtuGateway() : m_module(ModuleSettings{Model::I20, 3}, FixedInputs({4000, 8000, 12000, 16000}))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    // The flag is set first, then the shutdown wakes a poll on the listener. The descriptor is
    // closed only after the join, so the thread cannot use a number that has been given to
    // something else.
    ~RtuGateway()
    {
        m_quit = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    int Exceptions() const { return m_exceptions; }

private:
    // Serves one client at a time, and further connections wait in the listen queue. Both polls
    // give up after 50 ms to look at m_quit, which bounds how long the destructor waits.
    void Serve()
    {
        while (!m_quit) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Without TCP_NODELAY the second part of a cut reply could be held back until the
            // first is acknowledged, and the timing of the cut would no longer be the test's own.
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<uint8_t> held;
            // Replies are counted per connection: the first goes out whole, the second cut, the
            // third whole, and so on.
            for (int n = 0; !m_quit;) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) continue;
                uint8_t buffer[256];
                const ssize_t got = ::read(c, buffer, sizeof buffer);
                if (got <= 0) break;
                held.insert(held.end(), buffer, buffer + got);
                // TCP keeps no message boundaries, so bytes are collected and cut into requests of
                // 8: ID, function, two bytes of address, two of count, two of CRC. That suits
                // register reads; a request of another length would put the cutting out of step.
                while (held.size() >= 8) {
                    const std::vector<uint8_t> request(held.begin(), held.begin() + 8);
                    held.erase(held.begin(), held.begin() + 8);
                    std::vector<uint8_t> reply;
                    if (request[0] == 3) {
                        // If the module gives no answer, the reply stays empty and nothing goes
                        // out, as on a silent line.
                        reply = m_module.Answer(request, 0).value_or(std::vector<uint8_t>());
                    } else {
                        // The function with its top bit set marks an exception: a read of ID 5 is
                        // answered 05 83 0B, followed by the check.
                        reply = {request[0], static_cast<uint8_t>(request[1] | 0x80), 0x0B};
                        AppendCheck(reply);
                        ++m_exceptions;
                    }
                    // The size test keeps an empty reply out of this branch, where size() - 3
                    // would wrap around to a huge length.
                    if (++n % 2 == 0 && reply.size() > 4) { // across two segments
                        ::send(c, reply.data(), 3, MSG_NOSIGNAL);
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        ::send(c, reply.data() + 3, reply.size() - 3, MSG_NOSIGNAL);
                    } else {
                        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                    }
                }
            }
            ::close(c);
        }
    }

    // Used by the serving thread alone once that has started, so it needs no lock.
    SimulatedModule m_module;
    int m_listen = -1;
    uint16_t m_port = 0;
    // Atomic because the destructor sets it while the serving thread reads it; the exception count
    // crosses threads the other way.
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_exceptions{0};
    std::thread m_thread;
};

TEST(VelmorThroughAGateway, IdsTheGatewaySaysNoModuleForAreNoModulesInScanAndOfflineInRead)
{
    RtuGateway gateway;
    auto o = Velmor({"scan", "--port", gateway.Url(), "--ids", "1-6"});
    EXPECT_EQ(o.code, 0) << o.err;
    // The comparison is with the whole output, so an ID answered by an exception and wrongly
    // listed as a module would fail it.
    EXPECT_EQ(o.out, "ID 3, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n") << o.out;
    // IDs 1, 2, 4, 5 and 6 give one exception each. The bound is a minimum, so asking an ID again
    // does no harm.
    EXPECT_GE(gateway.Exceptions(), 5);
    o = Velmor({"get", "--port", gateway.Url(), "--id", "5"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("no answer (the gateway: target failed to respond)"), std::string::npos) << o.err;
    o = Velmor({"read", "--port", gateway.Url(), "--ids", "3,5", "--count", "4", "--interval", "0", "--json"});
    std::istringstream lines(o.out);
    int ok = 0, silent = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"id\": 3") != std::string::npos && line.find("\"status\": \"ok\"") != std::string::npos) ++ok;
        if (line.find("\"id\": 5") != std::string::npos && line.find("\"status\": \"no response\"") != std::string::npos)
            ++silent;
    }
    // Four rounds with ID 3 give four good lines. ID 5 is reported on stderr instead, with no "no
    // response" line among the samples.
    EXPECT_EQ(ok, 4) << o.out;
    EXPECT_EQ(silent, 0) << o.out;
    EXPECT_NE(o.err.find("target failed to respond"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("ID 5: never answered"), std::string::npos) << o.err;
    // The gateway's exception counts as a module that is absent, not as an exception from a
    // module.
    EXPECT_NE(o.err.find("exceptions 0"), std::string::npos) << o.err;
}

} // namespace
