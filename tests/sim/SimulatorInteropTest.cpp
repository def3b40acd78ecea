// The simulator against libmodbus's RTU client, an independent Modbus implementation.

#include "support/ProgramPaths.h"
#include "support/ReplySpread.h"
#include "support/SimProcess.h"

#include <modbus/modbus.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

class SimulatorWithLibmodbus : public ::testing::Test {
protected:
    void Start(std::vector<std::string> options, int baud = 9600)
    {
        sim = std::make_unique<SimProcess>(7, std::move(options));
        Connect(baud);
    }
    // The client's line at `baud` (a module hears only what is sent at its own speed).
    void Connect(int baud, int id = 1)
    {
        Disconnect();
        ctx = modbus_new_rtu(sim->LinkPath().c_str(), baud, 'N', 8, 1);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
        modbus_set_response_timeout(ctx, 1, 0);
        modbus_set_slave(ctx, id);
    }
    void Disconnect()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
        ctx = nullptr;
    }
    void TearDown() override { Disconnect(); }
    std::vector<uint16_t> Read(int address, int count)
    {
        std::vector<uint16_t> regs(count);
        const int n = modbus_read_registers(ctx, address, count, regs.data());
        if (n != count) return {};
        return regs;
    }
    // The exception code of a failed call, as libmodbus reports it.
    static int ExceptionOf(int result) { return result == -1 ? errno : 0; }

    std::unique_ptr<SimProcess> sim;
    modbus_t* ctx = nullptr;
};

TEST_F(SimulatorWithLibmodbus, ReadsBothRegisterBlocks)
{
    Start({"--inputs", "4000,1234,65535,1", "--baud-index", "5", "--parity-index", "2", "--mode", "1"}, 38400);
    EXPECT_EQ(Read(0x00A0, 4), (std::vector<uint16_t>{1, 5, 2, 1}));
    EXPECT_EQ(Read(0x0000, 4), (std::vector<uint16_t>{4000, 1234, 65535, 1}));
}

TEST_F(SimulatorWithLibmodbus, EveryWriteIsEchoedAndKept)
{
    Start({});
    EXPECT_EQ(modbus_write_register(ctx, 0x00A2, 1), 1);
    EXPECT_EQ(modbus_write_register(ctx, 0x00A3, 1), 1);
    EXPECT_EQ(modbus_write_register(ctx, 0x00A1, 7), 1); // echoed at 9600, then the module runs at 115200
    Connect(115200);
    EXPECT_EQ(Read(0x00A0, 4), (std::vector<uint16_t>{1, 7, 1, 1}));
    EXPECT_EQ(modbus_write_register(ctx, 0x00A0, 9), 1);
    modbus_set_slave(ctx, 9); // the new ID answers from now on
    EXPECT_EQ(Read(0x00A0, 1), (std::vector<uint16_t>{9}));
}

TEST_F(SimulatorWithLibmodbus, AfterABaudChangeOnlyTheNewSpeedIsHeard)
{
    Start({});
    EXPECT_EQ(modbus_write_register(ctx, 0x00A1, 4), 1); // 19200
    modbus_set_response_timeout(ctx, 0, 200000);
    EXPECT_TRUE(Read(0x00A0, 4).empty()); // still at 9600: noise to the module
    EXPECT_EQ(errno, ETIMEDOUT);
    Connect(19200);
    EXPECT_EQ(Read(0x00A0, 4), (std::vector<uint16_t>{1, 4, 0, 0}));
}

TEST_F(SimulatorWithLibmodbus, ModulesOnOneLineAnswerOnlyTheirIdAtTheirSpeed)
{
    Start({"--module", "id=5,model=V10,baud=19200,parity=even", "--module", "id=9,baud-index=3,mode=1"});
    EXPECT_EQ(Read(0x00A0, 4), (std::vector<uint16_t>{1, 3, 0, 0}));
    modbus_set_slave(ctx, 9);
    EXPECT_EQ(Read(0x00A0, 4), (std::vector<uint16_t>{9, 3, 0, 1}));
    modbus_set_response_timeout(ctx, 0, 200000);
    modbus_set_slave(ctx, 5);
    EXPECT_TRUE(Read(0x00A0, 3).empty()); // ID 5 runs at 19200
    Connect(19200, 5);
    EXPECT_EQ(Read(0x00A0, 3), (std::vector<uint16_t>{5, 4, 2}));
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 200000);
    EXPECT_TRUE(Read(0x00A0, 4).empty()); // ID 1 runs at 9600
}

// A module still starting up, and one that is unplugged after a while: the others on the
// line are not touched by either.
TEST_F(SimulatorWithLibmodbus, AModuleCanBeLateOrFallSilentWhileTheOthersAnswer)
{
    Start({"--module", "id=5,late=2", "--module", "id=9,answers=2"});
    modbus_set_response_timeout(ctx, 0, 200000);
    auto answered = [&](int id) {
        modbus_set_slave(ctx, id);
        return !Read(0x00A0, 4).empty();
    };
    std::vector<bool> five, nine, one;
    for (int i = 0; i < 4; ++i) {
        five.push_back(answered(5));
        nine.push_back(answered(9));
        one.push_back(answered(1));
    }
    EXPECT_EQ(five, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(nine, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(one, (std::vector<bool>{true, true, true, true}));
}

TEST_F(SimulatorWithLibmodbus, AnswersWithTheStandardExceptions)
{
    Start({"--model", "V10"});
    EXPECT_EQ(Read(0x00A0, 3), (std::vector<uint16_t>{1, 3, 0}));
    uint16_t regs[4];
    EXPECT_EQ(ExceptionOf(modbus_read_registers(ctx, 0x00A0, 4, regs)), EMBXILADD);
    EXPECT_EQ(ExceptionOf(modbus_write_register(ctx, 0x00A1, 8)), EMBXILVAL);
    EXPECT_EQ(ExceptionOf(modbus_write_register(ctx, 0x00A0, 0)), EMBXILVAL);
    EXPECT_EQ(ExceptionOf(modbus_read_input_registers(ctx, 0, 1, regs)), EMBXILFUN);
    EXPECT_EQ(Read(0x00A0, 1), (std::vector<uint16_t>{1})); // still serving
}

TEST_F(SimulatorWithLibmodbus, OtherIdsAndDamagedFramesAreIgnored)
{
    Start({});
    modbus_set_slave(ctx, 2);
    modbus_set_response_timeout(ctx, 0, 200000);
    uint16_t reg;
    EXPECT_EQ(modbus_read_registers(ctx, 0x00A0, 1, &reg), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const uint8_t damaged[] = {0x01, 0x03, 0x00, 0xA0, 0x00, 0x01, 0x00, 0x00};
    modbus_send_raw_request(ctx, damaged, 6); // libmodbus adds a valid check; send garbage too
    modbus_flush(ctx);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    EXPECT_EQ(Read(0x00A0, 1), (std::vector<uint16_t>{1}));
    EXPECT_TRUE(sim->Running());
}

struct FaultCase {
    const char* option;
    int error; // what libmodbus makes of the reply
};

class SimulatorFaults : public SimulatorWithLibmodbus, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimulatorFaults, BreakTheReplyAsAsked)
{
    Start({GetParam().option});
    modbus_set_response_timeout(ctx, 0, 300000);
    uint16_t reg;
    EXPECT_EQ(modbus_read_registers(ctx, 0x00A0, 1, &reg), -1);
    EXPECT_EQ(errno, GetParam().error) << modbus_strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatorFaults,
                         ::testing::Values(FaultCase{"--corrupt-check", EMBBADCRC}, FaultCase{"--silent", ETIMEDOUT},
                                           FaultCase{"--truncate=5", ETIMEDOUT}, FaultCase{"--delay=600", ETIMEDOUT}));

} // namespace

namespace {

// Pacing puts each byte at its own deadline: never ahead of the line's byte rate. Counted from
// the request, since a first byte sent late shortens the span from the first byte on.
// (Only the lower bound is held here; how close it comes is measured by bench_transaction.)
TEST(SimulatorPacing, ReplyBytesFollowTheLinesByteRate)
{
    SimProcess sim(8, {"--pace"}); // 9600 baud, 8N1: 13 byte times of 1.0417 ms
    const std::vector<ReplyTiming> timings = ReplyTimings(sim.LinkPath(), B9600, 1);
    ASSERT_EQ(timings.size(), 1u); // the whole reply came
    const double ms = timings[0].requestToLastUs / 1000;
    EXPECT_GE(ms, 13.54);
    EXPECT_LT(ms, 13.54 * 4);
}

} // namespace

namespace {

// velmor-sim started by hand in a links folder of the test's own.
class SimLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("velmor-simlinks-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
    }
    void TearDown() override
    {
        for (pid_t pid : pids) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    pid_t Start(std::vector<std::string> options)
    {
        std::vector<std::string> args = {SimProgram(), "--links-dir", dir.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        pids.push_back(pid);
        return pid;
    }
    bool WaitForLink(const std::string& name)
    {
        for (int i = 0; i < 400; ++i) {
            if (std::filesystem::is_symlink(dir / name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    int ExitCode(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::path dir;
    std::vector<pid_t> pids;
};

TEST_F(SimLinks, AnExistingLinkIsRefusedAndLeftAsItWas)
{
    std::filesystem::create_symlink("/dev/null", dir / "com5"); // a user's adapter link
    const pid_t sim = Start({"--com", "5"});
    EXPECT_EQ(ExitCode(sim), 1);
    EXPECT_EQ(std::filesystem::read_symlink(dir / "com5"), "/dev/null");
}

TEST_F(SimLinks, TheLinkOfAKilledSimulatorIsReclaimedNeverAnotherOne)
{
    std::filesystem::create_symlink("/dev/null", dir / "com1"); // not a simulator's
    const pid_t first = Start({"--com", "4"});
    ASSERT_TRUE(WaitForLink("com4"));
    ::kill(first, SIGKILL);
    ExitCode(first);
    ASSERT_TRUE(std::filesystem::is_symlink(dir / "com4")); // left behind
    const pid_t second = Start({});
    ASSERT_TRUE(WaitForLink("com2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com4")));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "com1"), "/dev/null");
    ::kill(second, SIGTERM);
    EXPECT_EQ(ExitCode(second), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com2"))); // its own link goes
}

} // namespace
