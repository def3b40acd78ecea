// velmor read --modbus-server: the last readings shared over Modbus TCP, against real clients
// (libmodbus's and mbpoll), with velmor polling velmor-sim on a pseudo-terminal.
#include "support/FreePort.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A libmodbus client of the server; each read says the registers or the exception it drew.
class Client {
public:
    explicit Client(uint16_t port) : m_ctx(modbus_new_tcp("127.0.0.1", port))
    {
        modbus_set_response_timeout(m_ctx, 2, 0);
    }
    ~Client()
    {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }
    bool Connect()
    {
        for (int i = 0; i < 200; ++i) {
            if (modbus_connect(m_ctx) == 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The registers read, or empty with `exception` the code drawn (-1: no answer at all).
    std::vector<uint16_t> Read(int unit, int address, int count, int& exception)
    {
        modbus_set_slave(m_ctx, unit);
        std::vector<uint16_t> regs(static_cast<size_t>(count));
        exception = 0;
        if (modbus_read_registers(m_ctx, address, count, regs.data()) == count) return regs;
        exception = errno > MODBUS_ENOBASE && errno < MODBUS_ENOBASE + 20 ? errno - MODBUS_ENOBASE : -1;
        return {};
    }
    int Write(int unit)
    {
        modbus_set_slave(m_ctx, unit);
        if (modbus_write_register(m_ctx, 0xA0, 9) == 1) return 0;
        return errno > MODBUS_ENOBASE ? errno - MODBUS_ENOBASE : -1;
    }
    int WriteMany(int unit)
    {
        modbus_set_slave(m_ctx, unit);
        const uint16_t values[2] = {9, 4};
        if (modbus_write_registers(m_ctx, 0xA0, 2, values) == 2) return 0;
        return errno > MODBUS_ENOBASE ? errno - MODBUS_ENOBASE : -1;
    }

private:
    modbus_t* m_ctx;
};

class VelmorModbusServer : public ::testing::Test {
protected:
    // `output`: where velmor's standard output goes ("": out.txt in the folder).
    void Begin(std::vector<std::string> simOptions, const std::string& ids, std::vector<std::string> more = {},
               std::string output = "")
    {
        folder = fs::temp_directory_path() / ("velmor-modbus-server-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        simOptions.push_back("--verbose");
        sim = std::make_unique<SimProcess>(5, simOptions, (folder / "sim.log").string());
        port = FreeLocalPort();
        std::vector<std::string> args = {"read", "--port", sim->LinkPath(), "--ids", ids, "--interval", "50",
                                         "--count", "100000", "--modbus-server", "127.0.0.1:" + std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        pid = SpawnVelmor(args, output.empty() ? (folder / "out.txt").string() : output, -1, (folder / "err.txt").string());
        ASSERT_GT(pid, 0);
    }
    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        sim.reset();
        fs::remove_all(folder);
    }
    // Samples read so far (velmor prints one line a sample).
    size_t Samples() { return Lines(FileText(folder / "out.txt")).size(); }

    fs::path folder;
    std::unique_ptr<SimProcess> sim;
    uint16_t port = 0;
    pid_t pid = -1;
};

TEST_F(VelmorModbusServer, EachPolledModuleAnswersWithItsOwnRegistersAndTheRestIsRefusedAsAGatewayWould)
{
    Begin({"--inputs", "1000,2000,3000,4000", "--module", "id=7,model=V10,baud=9600"}, "1,7");
    Client client(port);
    ASSERT_TRUE(client.Connect()) << FileText(folder / "err.txt");
    int exception = 0;
    std::vector<uint16_t> inputs;
    for (int i = 0; i < 100 && inputs.empty(); ++i, std::this_thread::sleep_for(50ms)) inputs = client.Read(1, 0, 4, exception);
    EXPECT_EQ(inputs, (std::vector<uint16_t>{1000, 2000, 3000, 4000}));
    EXPECT_EQ(client.Read(1, 0xA0, 4, exception), (std::vector<uint16_t>{1, 3, 0, 0})); // ID, 9600, none, 0-20mA
    EXPECT_EQ(client.Read(1, 0x02, 1, exception), (std::vector<uint16_t>{3000}));
    // The V10's own map: three parameter registers.
    std::vector<uint16_t> seven;
    for (int i = 0; i < 100 && seven.empty(); ++i, std::this_thread::sleep_for(50ms)) seven = client.Read(7, 0, 4, exception);
    EXPECT_EQ(seven, (std::vector<uint16_t>{1000, 2000, 3000, 4000}));
    EXPECT_EQ(client.Read(7, 0xA0, 3, exception), (std::vector<uint16_t>{7, 3, 0}));
    EXPECT_TRUE(client.Read(7, 0xA0, 4, exception).empty());
    EXPECT_EQ(exception, 2);
    EXPECT_TRUE(client.Read(1, 0x10, 2, exception).empty());
    EXPECT_EQ(exception, 2);
    // An ID not polled: the gateway's path to it is unavailable.
    EXPECT_TRUE(client.Read(5, 0, 4, exception).empty());
    EXPECT_EQ(exception, 0x0A);
    // Writes go nowhere: refused, and the line never carries one.
    EXPECT_EQ(client.Write(1), 1);
    EXPECT_EQ(client.WriteMany(7), 1);
    std::this_thread::sleep_for(200ms);
    const std::string line = FileText(folder / "sim.log");
    EXPECT_NE(line.find("rx 01 03"), std::string::npos);
    EXPECT_EQ(line.find("rx 01 06"), std::string::npos);
    EXPECT_EQ(line.find("rx 07 10"), std::string::npos);
    EXPECT_EQ(line.find(" 06 00 A0"), std::string::npos) << "no write of any module's parameters";

    // mbpoll reads the same (holding registers, references from 1).
    const ProgramOutcome mbpoll = RunProgram("/usr/bin/mbpoll", {"-m", "tcp", "-p", std::to_string(port), "-a", "1",
                                                                 "-r", "1", "-c", "4", "-t", "4", "-1", "127.0.0.1"},
                                             {HomeEntry()});
    EXPECT_EQ(mbpoll.code, 0) << mbpoll.out << mbpoll.err;
    for (const char* value : {"[1]: \t1000", "[2]: \t2000", "[3]: \t3000", "[4]: \t4000"})
        EXPECT_NE(mbpoll.out.find(value), std::string::npos) << mbpoll.out;
}

TEST_F(VelmorModbusServer, AModuleThatFallsSilentIsTargetFailedUntilItAnswersAgain)
{
    // Module 7 answers 10 requests, then ignores 30, then answers again.
    Begin({"--module", "id=7,pause=10:30"}, "1,7", {"--offline-after", "1"});
    Client client(port);
    ASSERT_TRUE(client.Connect());
    std::vector<std::string> seen; // "ok" and "0B" as they change
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && seen.size() < 3) {
        int exception = 0;
        const bool ok = !client.Read(7, 0, 4, exception).empty();
        const std::string now = ok ? "ok" : exception == 0x0B ? "0B" : "other " + std::to_string(exception);
        if (seen.empty() ? ok : seen.back() != now) seen.push_back(now);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "0B", "ok"}));
}

TEST_F(VelmorModbusServer, TenClientsAtOnceAndOneThatNeverReadsLeaveEveryoneAnsweredAndPollingGoingOn)
{
    Begin({}, "1");
    // A client that connects and sends half a request; another that asks and never reads.
    Client first(port);
    ASSERT_TRUE(first.Connect());
    int exception = 0;
    for (int i = 0; i < 100 && first.Read(1, 0, 4, exception).empty(); ++i) std::this_thread::sleep_for(50ms);
    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const uint8_t half[4] = {0, 1, 0, 0};
    ASSERT_EQ(::send(stuck, half, sizeof half, 0), 4);
    const int deaf = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(deaf, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const uint8_t ask[12] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 4};
    for (int i = 0; i < 2000; ++i)
        if (::send(deaf, ask, sizeof ask, MSG_DONTWAIT) < 0) break;

    const size_t before = Samples();
    std::atomic<int> answered{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 10; ++c)
        clients.emplace_back([&] {
            Client client(port);
            if (!client.Connect()) return void(++failed);
            for (int i = 0; i < 20; ++i) {
                int exception = 0;
                if (client.Read(1, 0, 4, exception).size() == 4) ++answered;
                else ++failed;
            }
        });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(answered.load(), 200);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(first.Read(1, 0, 4, exception).size(), 4u) << exception;
    // Polling went on meanwhile.
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(Samples(), before + 3);
    ::close(stuck);
    ::close(deaf);
}

// A client on a bare socket: what it sends goes as it is, whatever a Modbus library would make of it.
class RawClient {
public:
    explicit RawClient(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const timeval wait{3, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawClient() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    bool Send(const std::vector<uint8_t>& bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
    // One reply (its MBAP header says how long), or empty: closed, or nothing within 3 s.
    std::vector<uint8_t> Reply()
    {
        std::vector<uint8_t> reply(7);
        if (!ReadExactly(reply.data(), 7)) return {};
        reply.resize(6 + (reply[4] << 8 | reply[5]));
        if (!ReadExactly(reply.data() + 7, reply.size() - 7)) return {};
        return reply;
    }
    // Whether the server closed the connection (rather than answering, or saying nothing).
    bool Closed()
    {
        uint8_t byte = 0;
        return ::recv(m_fd, &byte, 1, 0) == 0;
    }

private:
    bool ReadExactly(uint8_t* to, size_t n)
    {
        for (size_t got = 0; got < n;) {
            const ssize_t r = ::recv(m_fd, to + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }
    int m_fd;
    bool m_connected = false;
};

const std::vector<uint8_t> kReadInputs = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x04};

// Waits until the server answers unit 1's inputs (velmor has read the module).
bool Serving(uint16_t port)
{
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
        RawClient c(port);
        const std::vector<uint8_t> reply = c.Connected() && c.Send(kReadInputs) ? c.Reply() : std::vector<uint8_t>{};
        if (reply.size() == 17) return true;
    }
    return false;
}

TEST_F(VelmorModbusServer, RequestsAreFramedByTheirHeaderAndAStreamThatIsNotModbusIsClosed)
{
    Begin({}, "1");
    ASSERT_TRUE(Serving(port)) << FileText(folder / "err.txt");
    // Read Device Identification before a read, in one segment: both answered, in order.
    RawClient client(port);
    const std::vector<uint8_t> deviceId = {0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01, 0x2B, 0x0E, 0x01, 0x00};
    std::vector<uint8_t> both = deviceId;
    both.insert(both.end(), kReadInputs.begin(), kReadInputs.end());
    ASSERT_TRUE(client.Send(both));
    EXPECT_EQ(client.Reply(), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x01, 0xAB, 0x01}));
    const std::vector<uint8_t> inputs = client.Reply();
    ASSERT_EQ(inputs.size(), 17u);
    EXPECT_EQ(inputs[1], 0x01); // the read's own transaction
    // Another protocol identifier: not answered as Modbus, and the connection goes.
    RawClient other(port);
    ASSERT_TRUE(other.Send({0x00, 0x03, 0x12, 0x34, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_TRUE(other.Closed());
    EXPECT_NE(FileText(folder / "err.txt").find("closed: protocol identifier 4660, not Modbus"), std::string::npos);
}

TEST_F(VelmorModbusServer, AClientThatDripsItsRequestHoldsNobodyUpAndIsClosedAfter2s)
{
    Begin({}, "1");
    ASSERT_TRUE(Serving(port));
    RawClient drip(port);
    std::atomic<bool> done{false};
    std::thread dripping([&] {
        for (size_t i = 0; i < kReadInputs.size() && !done; ++i) {
            drip.Send({kReadInputs[i]});
            std::this_thread::sleep_for(250ms);
        }
    });
    RawClient honest(port);
    double worstMs = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(honest.Send(kReadInputs));
        ASSERT_EQ(honest.Reply().size(), 17u) << i;
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(worstMs, 100.0);
    // Its twelve bytes would take 2.75 s: at 2 s the server closes it.
    EXPECT_TRUE(drip.Closed());
    done = true;
    dripping.join();
    EXPECT_NE(FileText(folder / "err.txt").find("closed: a request not whole within 2 s"), std::string::npos)
        << FileText(folder / "err.txt");
}

TEST_F(VelmorModbusServer, TheLongestIdleClientMakesRoomAndWhenNoneIsIdleTheNewOneIsToldBusy)
{
    Begin({}, "1", {"--client-idle", "30"});
    ASSERT_TRUE(Serving(port));
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->Send(kReadInputs));
        ASSERT_EQ(held.back()->Reply().size(), 17u) << i;
        if (i == 0) std::this_thread::sleep_for(1200ms); // the first is the idlest by far
    }
    // A 17th: the first client, idle for more than a second, makes room.
    RawClient seventeenth(port);
    ASSERT_TRUE(seventeenth.Send(kReadInputs));
    EXPECT_EQ(seventeenth.Reply().size(), 17u);
    EXPECT_TRUE(held[0]->Closed());
    EXPECT_NE(FileText(folder / "err.txt").find("all 16 connections taken;"), std::string::npos);
    // Every slot busy now: the next is answered busy (exception 06), then closed.
    held.erase(held.begin());
    for (auto& c : held) {
        ASSERT_TRUE(c->Send(kReadInputs));
        ASSERT_EQ(c->Reply().size(), 17u);
    }
    RawClient busy(port);
    ASSERT_TRUE(busy.Send(kReadInputs));
    EXPECT_EQ(busy.Reply(), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x06}));
    EXPECT_TRUE(busy.Closed());
}

TEST_F(VelmorModbusServer, AClientIdleForClientIdleIsClosed)
{
    Begin({}, "1", {"--client-idle", "1"});
    ASSERT_TRUE(Serving(port));
    RawClient client(port);
    ASSERT_TRUE(client.Send(kReadInputs));
    ASSERT_EQ(client.Reply().size(), 17u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.Closed());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(s, 0.8);
    EXPECT_LT(s, 2.5);
    EXPECT_NE(FileText(folder / "err.txt").find("closed: idle for 1 s"), std::string::npos);
}

TEST_F(VelmorModbusServer, ThePollGoesOnAndTheReadingsStayCurrentWhileNobodyReadsVelmorsOutput)
{
    // velmor's standard output a pipe of one page that nobody reads: full within a second.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    Begin({"--waveform"}, "1", {"--json"}, "/proc/self/fd/" + std::to_string(out[1]));
    ::close(out[1]);
    ASSERT_TRUE(Serving(port));
    std::this_thread::sleep_for(3s); // some sixty samples of a hundred bytes and more
    RawClient client(port);
    std::vector<uint16_t> firstValues;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.Send(kReadInputs));
        const std::vector<uint8_t> reply = client.Reply();
        ASSERT_EQ(reply.size(), 17u) << "the reading went stale: the poll stopped";
        if (i == 0) firstValues = {static_cast<uint16_t>(reply[9] << 8 | reply[10])};
        else EXPECT_NE(static_cast<uint16_t>(reply[9] << 8 | reply[10]), firstValues[0]) << "the waveform stood still";
        std::this_thread::sleep_for(500ms);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    ::close(out[0]);
    EXPECT_NE(FileText(folder / "err.txt").find("standard output was not read:"), std::string::npos)
        << FileText(folder / "err.txt");
}

// --line-access: the line itself, between the poll's own requests.
class VelmorLineAccess : public VelmorModbusServer {
protected:
    void BeginAccess(std::vector<std::string> more = {})
    {
        accessPort = FreeLocalPort();
        more.insert(more.begin(), {"--line-access", "127.0.0.1:" + std::to_string(accessPort)});
        Begin({"--module", "id=7,model=V10,baud=9600"}, "1,7", more);
        ASSERT_TRUE(Serving(port)) << FileText(folder / "err.txt");
    }
    uint16_t accessPort = 0;
};

TEST_F(VelmorLineAccess, AClientReadsTheModuleItselfAndWhatIsNotThereIsSaidAsAGatewayWould)
{
    BeginAccess();
    Client client(accessPort);
    ASSERT_TRUE(client.Connect());
    int exception = 0;
    // The V10's own parameters, read from it now: ID, baud index, parity index.
    EXPECT_EQ(client.Read(7, 0xA0, 3, exception), (std::vector<uint16_t>{7, 3, 0})) << exception;
    // Past its map: the module's own refusal.
    EXPECT_TRUE(client.Read(7, 0xA3, 1, exception).empty());
    EXPECT_EQ(exception, 2);
    // No module at 9: nobody answers.
    EXPECT_TRUE(client.Read(9, 0, 4, exception).empty());
    EXPECT_EQ(exception, 0x0B);
    // Writes are off unless asked for.
    EXPECT_EQ(client.Write(7), 1);
    // mbpoll, a client nobody here wrote: module 1's inputs (holding registers 1..4 in its count).
    const ProgramOutcome mb = RunProgram("/usr/bin/mbpoll", {"-m", "tcp", "-p", std::to_string(accessPort), "-a", "1",
                                                             "-r", "1", "-c", "4", "-1", "127.0.0.1"}, {});
    EXPECT_EQ(mb.code, 0) << mb.out << mb.err;
    EXPECT_NE(mb.out.find("[1]: \t4000"), std::string::npos) << mb.out;
    const std::string err = FileText(folder / "err.txt");
    EXPECT_NE(err.find(": unit 7 function 03 register 0x00A0 (3): ok"), std::string::npos) << err;
    EXPECT_NE(err.find(": unit 9 function 03 register 0x0000 (4): no answer (time-out)"), std::string::npos) << err;
    EXPECT_NE(err.find(": unit 7 function 06 register 0x00A0 = 9: refused (writes are off: --line-access-writes)"),
              std::string::npos)
        << err;
}

TEST_F(VelmorLineAccess, AWriteOfAModulesIdMovesItInThePollAndTheLinesSettingIsNeverWritten)
{
    BeginAccess({"--line-access-writes"});
    Client client(accessPort);
    ASSERT_TRUE(client.Connect());
    // A baud rate or parity would take the module off every other's line.
    int exception = 0;
    RawClient c(accessPort);
    ASSERT_TRUE(c.Send({0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x07, 0x06, 0x00, 0xA1, 0x00, 0x04}));
    EXPECT_EQ(c.Reply(), (std::vector<uint8_t>{0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x07, 0x86, 0x01}));
    // ID 7 to 9: the module echoes it, and the poll follows it there.
    EXPECT_EQ(client.Write(7), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(client.Read(9, 0xA0, 1, exception), (std::vector<uint16_t>{9})) << exception;
    const std::string err = FileText(folder / "err.txt");
    EXPECT_NE(err.find("velmor: line access moved ID 7 to 9: polled there from now on"), std::string::npos) << err;
    EXPECT_NE(err.find("the line's baud rate and parity are every module's on it"), std::string::npos) << err;
    // Its samples come under its new ID, and the server of the last readings serves it there.
    Client readings(port);
    ASSERT_TRUE(readings.Connect());
    std::vector<uint16_t> inputs;
    for (int i = 0; i < 40 && inputs.empty(); ++i, std::this_thread::sleep_for(50ms)) inputs = readings.Read(9, 0, 4, exception);
    EXPECT_EQ(inputs.size(), 4u) << exception;
    EXPECT_NE(FileText(folder / "out.txt").find("ID 9  "), std::string::npos);
}

// pymodbus's TCP client, which pymodbus-based SCADA and Home Assistant's integration use: the
// last readings, the engineering block, and the module itself through line access.
TEST_F(VelmorLineAccess, PymodbussTcpClientReadsTheServerAndTheLine)
{
    BeginAccess();
    const char* const script = "import sys, struct\n"
                               "from pymodbus.client import ModbusTcpClient\n"
                               "for port, unit, address, count in ((sys.argv[1], 1, 0, 4), (sys.argv[1], 1, 0x100, 2),\n"
                               "                                   (sys.argv[2], 7, 0xA0, 3)):\n"
                               "    c = ModbusTcpClient('127.0.0.1', port=int(port), timeout=3)\n"
                               "    c.connect()\n"
                               "    r = c.read_holding_registers(address, count, slave=unit)\n"
                               "    print(r.registers if not r.isError() else 'error %s' % r)\n"
                               "    c.close()\n";
    const ProgramOutcome o = RunProgram("/usr/bin/python3", {"-c", script, std::to_string(port), std::to_string(accessPort)},
                                        {"PYTHONDONTWRITEBYTECODE=1"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Module 1's inputs as last read (0-20 mA: 4 mA is 4000); AI0 as float32, high word first
    // (4.0 = 0x40800000); module 7's parameters, read from it now.
    EXPECT_EQ(o.out, "[4000, 8000, 12000, 20000]\n[16512, 0]\n[7, 3, 0]\n") << o.err;
}

} // namespace
