// velmor under faults: replies that come late, a line that vanishes, stops asked for while
// waiting, and an output nobody reads any more. Every printed value must be the answer to its
// own request; the simulator's --numbered inputs name the request each reply answers.

#include "support/ProgramPaths.h"
#include "support/TestJson.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The request numbers the samples read answer (AI0 of a --numbered simulator); a failed read's
// object has no values.
std::vector<int> AnsweredRequests(const std::string& jsonLines)
{
    std::vector<int> numbers;
    for (const std::string& line : Lines(jsonLines)) {
        const Json sample = Json::parse(line);
        if (sample["status"] != "ok") {
            EXPECT_TRUE(sample["values"].is_null() && sample["raw"].is_null()) << line;
            continue;
        }
        const int n = static_cast<int>(sample["raw"][0].get<double>());
        for (int k = 1; k < 4; ++k) EXPECT_EQ(sample["raw"][k].get<double>(), n) << line;
        numbers.push_back(n);
    }
    return numbers;
}

std::string Summary(const std::string& err)
{
    const auto lines = Lines(err);
    return lines.empty() ? "" : lines.back();
}

TEST(VelmorLateReplies, AReplyThatCameAfterItsRunIsNotTakenByTheNextRun)
{
    SimProcess sim(5, {"--delay", "300", "--numbered"});
    auto o = Velmor({"get", "--port", sim.LinkPath(), "--timeout", "100"});
    EXPECT_EQ(o.code, 1);
    std::this_thread::sleep_for(400ms); // the late parameter reply waits in the line's queue now
    o = Velmor({"read", "--port", sim.LinkPath(), "--timeout", "1000", "--interval", "50", "--count", "3", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Request 1 was the timed-out get, 2 this run's parameter read, 3..5 its samples.
    EXPECT_EQ(AnsweredRequests(o.out), (std::vector<int>{3, 4, 5})) << o.out;
    EXPECT_NE(Summary(o.err).find("discarded 13 stale bytes, 0 stray replies"), std::string::npos) << o.err;
}

TEST(VelmorLateReplies, ATimedOutSampleDoesNotShiftTheSamplesAfterIt)
{
    // Every third reply comes 250 ms late, after its 100 ms time-out and before the next slot.
    SimProcess sim(5, {"--delay", "250", "--delay-every", "3", "--numbered"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--timeout", "100", "--interval", "400", "--count", "6",
                           "--json"});
    EXPECT_EQ(o.code, 1) << o.err;
    // Request 1 is the parameter read; samples 1..6 are requests 2..7, and 3 and 6 time out.
    EXPECT_EQ(AnsweredRequests(o.out), (std::vector<int>{2, 4, 5, 7})) << o.out;
    // Every sample has its object, a failed one (requests 3 and 6: samples 2 and 5) its status.
    std::vector<std::string> statuses;
    for (const std::string& line : Lines(o.out)) statuses.push_back(Json::parse(line)["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "no response", "ok", "ok", "no response", "ok"})) << o.out;
    EXPECT_NE(Summary(o.err).find("time-outs 2"), std::string::npos) << o.err;
    EXPECT_NE(Summary(o.err).find("discarded 26 stale bytes"), std::string::npos) << o.err;
}

TEST(VelmorLateReplies, TheReadmesLateModuleTranscriptHoldsWithNoPauseBetweenTheCommands)
{
    // The README's example as written: the second command starts the moment the first ends,
    // while the first one's reply is still on its way.
    SimProcess sim(5, {"--delay", "300"});
    const auto get = Velmor({"get", "--port", sim.LinkPath(), "--timeout", "100"});
    EXPECT_EQ(get.code, 1);
    EXPECT_EQ(get.err, "velmor: ID 1, 9600 baud, parity none: no answer (time-out)\n");
    const auto read = Velmor({"read", "--port", sim.LinkPath(), "--timeout", "1000", "--count", "3"});
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out, "AI0 4 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA\n"
                        "AI0 4 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA\n"
                        "AI0 4 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA\n");
    EXPECT_EQ(Summary(read.err), "velmor: samples 3 (3 read, 0 failed: time-outs 0, check-byte errors 0, exceptions 0, "
                                 "I/O errors 0, other 0); discarded 13 stale bytes, 0 stray replies; slots skipped 0");
}

TEST(VelmorLateReplies, ARequestAfterATimeOutWaitsForTheLateReplyEvenBackToBack)
{
    // Every third reply comes 150 ms late, 50 ms after its time-out; with --interval 0 the next
    // request would go out while it is on its way, and take it for its own.
    SimProcess sim(5, {"--delay", "150", "--delay-every", "3", "--numbered"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--timeout", "100", "--interval", "0", "--count", "6",
                           "--json"});
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(AnsweredRequests(o.out), (std::vector<int>{2, 4, 5, 7})) << o.out;
    EXPECT_NE(Summary(o.err).find("time-outs 2"), std::string::npos) << o.err;
    EXPECT_NE(Summary(o.err).find("discarded 26 stale bytes"), std::string::npos) << o.err;
}

TEST(VelmorLateReplies, GarbageBeforeAReplyIsDiscardedAndCounted)
{
    SimProcess sim(5, {"--garbage", "5", "--numbered"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "2", "--interval", "10", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(AnsweredRequests(o.out), (std::vector<int>{2, 3}));
    // Three replies, the parameter read's among them, each behind five bytes that make no frame.
    EXPECT_NE(Summary(o.err).find("0 stale bytes, 3 stray replies"), std::string::npos) << o.err;
}

TEST(VelmorStops, ALineThatVanishesEndsPollingWithExit4AndEveryFailureCounted)
{
    SimProcess sim(5, {});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "20"}, [&](pid_t) {
        std::this_thread::sleep_for(300ms);
        sim.Stop(); // the simulator's end of the line closes
    });
    EXPECT_EQ(o.code, 4) << o.err;
    const std::string summary = Summary(o.err);
    EXPECT_NE(summary.find("I/O errors 3"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("is gone; stopping"), std::string::npos) << o.err;
}

TEST(VelmorStops, AStopEndsALongWaitAtOnce)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    SimProcess sim(5, {"--silent"});
    for (const Case& c : {Case{{"get", "--port", sim.LinkPath(), "--timeout", "20000"}, 130},
                          Case{{"read", "--port", sim.LinkPath(), "--timeout", "20000"}, 130},
                          Case{{"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none",
                                "--timeout", "20000"},
                               130}}) {
        Clock::time_point signalled;
        const auto o = Velmor(c.args, [&](pid_t pid) {
            std::this_thread::sleep_for(300ms);
            signalled = Clock::now();
            ::kill(pid, SIGINT);
        });
        const auto took = Clock::now() - signalled;
        EXPECT_EQ(o.code, c.code) << c.args[0] << ": " << o.err;
        // Generous for a loaded machine; the wait it ends is 20 s.
        EXPECT_LT(took, 2s) << c.args[0];
    }
}

TEST(VelmorStops, EachStopSignalEndsARunWithItsOwnStatusAfterTheSummary)
{
    SimProcess sim(5, {"--module", "id=3"});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto read = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "50"}, [&](pid_t pid) {
            WaitUntilCatches(pid, signal);
            std::this_thread::sleep_for(400ms);
            ::kill(pid, signal);
        });
        EXPECT_EQ(read.code, 128 + signal) << read.err;
        EXPECT_NE(Summary(read.err).find("velmor: samples "), std::string::npos) << read.err;
        // A scan cut short lists what it found and says so; "no module found" would be a claim.
        const auto scan = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none"},
                                 [&](pid_t pid) {
                                     WaitUntilCatches(pid, signal);
                                     std::this_thread::sleep_for(1000ms);
                                     ::kill(pid, signal);
                                 });
        EXPECT_EQ(scan.code, 128 + signal) << scan.err;
        EXPECT_EQ(scan.out, "ID 1, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n"
                            "ID 3, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20\n");
        EXPECT_NE(scan.err.find("velmor: scan interrupted after "), std::string::npos) << scan.err;
        EXPECT_NE(scan.err.find(" of 254 questions; 2 module(s) found"), std::string::npos) << scan.err;
    }
}

TEST(VelmorStops, SetInterruptedBeforeItsReadBackSaysWhatWasConfirmedAndWhereTheModuleIs)
{
    // The third reply (the read-back at the new baud rate) comes 1.5 s late; the stop comes
    // first. Before its first request velmor listens for 2 s (the time-out) of quiet.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SimProcess sim(5, {"--delay", "1500", "--delay-every", "3"});
        const auto o = Velmor({"set", "--port", sim.LinkPath(), "--new-baud", "19200", "--timeout", "2000"},
                              [&](pid_t pid) {
                                  std::this_thread::sleep_for(2700ms);
                                  ::kill(pid, signal);
                              });
        EXPECT_EQ(o.code, 128 + signal);
        EXPECT_EQ(o.err, "velmor: interrupted during the read-back at the new line setting\n"
                         "velmor: confirmed before: 19200 baud\n"
                         "velmor: the module is at ID 1, 19200 baud, parity none\n")
            << signal;
    }
}

TEST(VelmorStops, AnOutputNobodyReadsEndsTheRunWithItsOwnStatus)
{
    // Whether its caller left SIGPIPE ignored or not (`velmor read | head -2` from a shell),
    // writing into a closed pipe must end the run with its status and the line closed cleanly,
    // never kill it.
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
    SCOPED_TRACE(disposition == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE default");
    SimProcess sim(5, {});
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = disposition;
    ::sigaction(SIGPIPE, &ignore, &saved);
    std::vector<std::string> args = {VelmorProgram(), "read", "--port", sim.LinkPath(), "--count", "0", "--interval", "20"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    // Close-on-exec: the child must hold no read end of its own output.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    std::string home = HomeEntry();
    char* envp[] = {home.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::sigaction(SIGPIPE, &saved, nullptr);
    ::close(out[1]);
    ::close(err[1]);
    char first[64];
    EXPECT_GT(::read(out[0], first, sizeof first), 0); // one sample came, then nobody reads
    ::close(out[0]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 6) << said;
    EXPECT_NE(said.find("velmor: standard output: Broken pipe; stopping"), std::string::npos) << said;
    // The line is free again at once: the run closed it.
    const auto again = Velmor({"get", "--port", sim.LinkPath()});
    EXPECT_EQ(again.code, 0) << again.err;
    }
}

TEST(VelmorStops, AHolderKilledLeavesTheSimulatorsLineFree)
{
    // The terminal's exclusive flag outlives a holder that could not clear it, where another
    // program keeps the terminal open (the simulator does); its lock does not, and the
    // simulator clears such a stale flag within a tenth of a second.
    SimProcess sim(5, {});
    const auto killed = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "20"}, [](pid_t pid) {
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGKILL);
    });
    EXPECT_EQ(killed.code, 128 + SIGKILL);
    std::this_thread::sleep_for(300ms);
    const int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int exclusive = 1;
    EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(fd);
    const auto again = Velmor({"get", "--port", sim.LinkPath()});
    EXPECT_EQ(again.code, 0) << again.err;
}

} // namespace
