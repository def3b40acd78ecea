// velmor read polling several modules of one line (the velmor-sim program with several
// modules on a pseudo-terminal): each sample names its module, in that module's units; a
// module that falls silent costs one time-out a round; one that is silent at start is asked
// again and joins.

#include "Crc16.h"
#include "support/TestJson.h"
#include "support/PtyPair.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <csignal>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The CSV fields of a row.
std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

TEST(VelmorLine, EachModuleInTurnInItsOwnUnits)
{
    SimProcess sim(5, {"--id", "3", "--mode", "1", "--module", "id=7,model=V10", "--module", "id=12"});
    auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7,12", "--count", "3", "--interval", "0", "--csv"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto rows = Lines(o.out);
    ASSERT_EQ(rows.size(), 10u) << o.out;
    EXPECT_EQ(rows[0], "time,port,id,model,mode,AI0_raw,AI1_raw,AI2_raw,AI3_raw,AI0,AI1,AI2,AI3,unit,marks,status\r");
    // id, model, mode, AI0..AI3 in their unit, unit, status.
    const auto shown = [](const std::vector<std::string>& f) {
        return std::vector<std::string>{f[2], f[3], f[4], f[9], f[10], f[11], f[12], f[13], f[15]};
    };
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto f = Fields(rows[i]);
        ASSERT_EQ(f.size(), 16u) << rows[i];
        EXPECT_EQ(f[1], sim.LinkPath());
        switch ((i - 1) % 3) {
        case 0: EXPECT_EQ(shown(f), (std::vector<std::string>{"3", "KVT-6150-I20", "4~20mA", "7.2", "10.4", "13.6", "20", "mA", "ok\r"})); break;
        case 1: EXPECT_EQ(shown(f), (std::vector<std::string>{"7", "KVT-6150-V10", "", "2", "4", "6", "8", "V", "ok\r"})); break;
        case 2: EXPECT_EQ(shown(f), (std::vector<std::string>{"12", "KVT-6150-I20", "0~20mA", "4", "8", "12", "20", "mA", "ok\r"})); break;
        }
    }
    const auto errors = Lines(o.err);
    ASSERT_EQ(errors.size(), 4u) << o.err;
    EXPECT_EQ(errors[1].rfind("velmor: ID 3: samples 3 (3 read, 0 failed", 0), 0u) << errors[1];

    o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "12,3", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto samples = Lines(o.out);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(Json::parse(samples[0])["id"].get<double>(), 12);
    EXPECT_EQ(Json::parse(samples[1])["id"].get<double>(), 3);
    EXPECT_EQ(Json::parse(samples[1])["mode"].get<std::string>(), "4-20mA");

    o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "7,12"});
    EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"ID 7  AI0 2 V  AI1 4 V  AI2 6 V  AI3 8 V",
                                                      "ID 12  AI0 4 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA"}));
}

// The requests the simulator heard for `id`: its --verbose lines "rx 07 03 ...".
int RequestsFor(const std::string& log, int id)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "rx %02X 03", id);
    int n = 0;
    for (const std::string& line : Lines(log)) n += line.rfind(prefix, 0) == 0;
    return n;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ID 7 answers its parameter read and then never again (an unplugged module): with retries
// asked for, a time-out still costs it one request a round, and ID 3 gets every sample.
TEST(VelmorLine, ASilentModuleCostsOneTimeOutARound)
{
    const std::string log = (std::filesystem::temp_directory_path() /
                             ("velmor-line-" + std::to_string(::getpid()) + ".log")).string();
    {
        SimProcess sim(5, {"--verbose", "--id", "3", "--module", "id=7,answers=1"}, log);
        const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "5", "--interval", "0",
                               "--retries", "2", "--timeout", "50", "--csv"});
        EXPECT_EQ(o.code, 1) << o.err;
        // A row for every read: ID 3's samples, and ID 7's time-outs with no values.
        const auto rows = Lines(o.out);
        ASSERT_EQ(rows.size(), 11u) << o.out;
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto f = Fields(rows[i]);
            ASSERT_EQ(f.size(), 16u) << rows[i];
            EXPECT_EQ(f[2], i % 2 ? "3" : "7") << rows[i];
            EXPECT_EQ(f[15], i % 2 ? "ok\r" : "no response\r") << rows[i];
            EXPECT_EQ(f[9].empty(), i % 2 == 0) << rows[i];
        }
        // Said when it began, not once a round.
        EXPECT_NE(o.err.find("ID 7 sample 1: no answer (time-out)"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("ID 7 sample 2:"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("velmor: ID 7: samples 5 (0 read, 5 failed: time-outs 5,"), std::string::npos) << o.err;
    }
    const std::string heard = ReadFile(log);
    std::filesystem::remove(log);
    EXPECT_EQ(RequestsFor(heard, 7), 1 + 5) << heard;
    EXPECT_EQ(RequestsFor(heard, 3), 1 + 5) << heard;
}

// ID 7 ignores its first two requests (still starting up): it is reported, asked again at
// --retry-absent, and polled from then on; ID 3 is polled all along.
TEST(VelmorLine, AModuleSilentAtStartIsAskedAgainAndJoins)
{
    SimProcess sim(5, {"--id", "3", "--module", "id=7,model=V10,late=2"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "16", "--interval", "200",
                           "--retry-absent", "1", "--timeout", "50", "--csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    // Samples read by ID, and the failed parameter reads of ID 7 before it answered: rows with
    // neither model nor values.
    std::map<std::string, int> samples;
    int unanswered = 0;
    for (const std::string& row : Lines(o.out)) {
        const auto f = Fields(row);
        if (f.back() == "ok\r") ++samples[f[2]];
        if (f.back() == "no response\r" && f[2] == "7" && f[3].empty() && f[9].empty()) ++unanswered;
    }
    EXPECT_EQ(samples["3"], 16) << o.out;
    EXPECT_GT(samples["7"], 0) << o.out;
    EXPECT_LT(samples["7"], 16) << o.out;
    EXPECT_GE(unanswered, 1) << o.out;
    EXPECT_NE(o.err.find("velmor: ID 7: no answer (time-out); asking again every 1 s"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("velmor: ID 7 answers now: ID 7, 9600 baud, parity none, mode none, KVT-6150-V10"),
              std::string::npos)
        << o.err;
}

// Milliseconds of the day of a CSV row's time ("2026-12-17T21:10:23.771Z").
long DayMs(const std::string& time)
{
    return std::stol(time.substr(11, 2)) * 3600000 + std::stol(time.substr(14, 2)) * 60000 +
           std::stol(time.substr(17, 2)) * 1000 + std::stol(time.substr(20, 3));
}

// A gateway polling a whole range where most IDs are absent: the questions to the absent ones
// are spread over the rounds, so that the modules that answer keep their pace from the start.
TEST(VelmorLine, AbsentIdsNeverHoldUpTheModulesThatAnswer)
{
    SimProcess sim(5, {"--id", "3", "--module", "id=7"});
    const auto started = std::chrono::system_clock::now();
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "1-60", "--count", "0", "--interval", "200",
                           "--timeout", "30", "--retry-absent", "2", "--csv"},
                          [](pid_t pid) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(4500));
                              ::kill(pid, SIGINT);
                          });
    EXPECT_EQ(o.code, 130) << o.err;
    const long startMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count() % 86400000;
    std::map<std::string, std::vector<long>> times;
    for (const std::string& row : Lines(o.out)) {
        const auto f = Fields(row);
        if (f.size() == 16 && f[15] == "ok\r") times[f[2]].push_back(DayMs(f[0]));
    }
    for (const char* id : {"3", "7"}) {
        SCOPED_TRACE(id);
        const auto& t = times[id];
        ASSERT_GE(t.size(), 15u) << o.out;
        // Found and sampled within the first rounds, not after 58 time-outs (2.2 s).
        EXPECT_LT(t.front() - startMs, 1000) << o.out;
        // Every retry period asks the 58 absent IDs again, a few a round: no hole in between.
        for (size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i] - t[i - 1], 450) << "after sample " << i;
    }
}

TEST(VelmorLine, ALongLineBackToBackIsReadWholeFromItsFirstRound)
{
    // Sixty modules at 115200 baud, paced as the line would be: back to back, each is asked in
    // the first round, not one more a round (which took two seconds and more for them all).
    std::vector<std::string> args = {"--baud", "115200", "--pace"};
    for (int id = 2; id <= 60; ++id) args.insert(args.end(), {"--module", "id=" + std::to_string(id) + ",baud=115200"});
    SimProcess sim(5, args);
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--baud", "115200", "--ids", "1-60", "--count", "0",
                           "--interval", "0", "--json"},
                          [](pid_t pid) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                              ::kill(pid, SIGINT);
                          });
    EXPECT_EQ(o.code, 130) << o.err;
    std::set<int> read;
    for (const std::string& row : Lines(o.out))
        if (!row.empty() && row[0] == '{') {
            const Json sample = Json::parse(row);
            if (sample["status"] == "ok") read.insert(sample["id"].get<int>());
        }
    EXPECT_EQ(read.size(), 60u) << o.err;
}

TEST(VelmorLine, NoModuleAnsweringEndsACountedRun)
{
    SimProcess sim(5, {"--id", "3"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "4-5", "--count", "3", "--timeout", "30"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("velmor: no module answered"), std::string::npos) << o.err;
}

// Between a reply and the next request the line stays quiet for the serial-line guide's silence
// (3.5 characters up to 19200 baud, a fixed 1.75 ms above) or the longer --frame-gap, so that
// every module on it can tell where the reply ended; --open-settle holds the first request
// back. A peer of the test's own answers at once and notes when each reply was about to go out
// and when the next request came.
TEST(VelmorLine, TheLineStaysQuietForTheGuidesSilenceBetweenFramesOrLongerWhenAsked)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* baud;
        std::vector<std::string> more;
        std::chrono::microseconds gap;       // at least, between a reply and the next request
        std::chrono::milliseconds firstAfter; // the first request after velmor started, at least
    };
    const Case cases[] = {
        {"9600", {}, std::chrono::microseconds(3500 * 10 * 1000 / 9600), std::chrono::milliseconds(0)},
        {"19200", {"--parity", "even"}, std::chrono::microseconds(3500 * 11 * 1000 / 19200), std::chrono::milliseconds(0)},
        {"115200", {}, std::chrono::microseconds(1750), std::chrono::milliseconds(0)},
        {"115200", {"--frame-gap", "4.5"}, std::chrono::microseconds(4500), std::chrono::milliseconds(0)},
        {"38400", {"--open-settle", "400"}, std::chrono::microseconds(1750), std::chrono::milliseconds(400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.baud) + (c.more.empty() ? "" : " " + c.more[0]));
        PtyPair line;
        std::vector<Clock::time_point> requestCame, replyWent;
        std::atomic<bool> done{false};
        std::thread peer([&] {
            while (!done) {
                const auto request = line.Read(8, 50);
                if (request.size() != 8) continue;
                requestCame.push_back(Clock::now());
                const bool parameters = request[2] == 0x00 && request[3] == 0xA0;
                std::vector<uint8_t> reply = {request[0], 0x03, 8};
                const uint16_t regs[4] = {request[0], 3, 0, 0}; // ID, 9600, none, 0~20mA
                for (int k = 0; k < 4; ++k) {
                    const uint16_t v = parameters ? regs[k] : static_cast<uint16_t>(1000 * (k + 1));
                    reply.push_back(static_cast<uint8_t>(v >> 8));
                    reply.push_back(static_cast<uint8_t>(v & 0xFF));
                }
                const uint16_t check = Crc16OfBlock(reply.data(), reply.size());
                reply.push_back(static_cast<uint8_t>(check >> 8));
                reply.push_back(static_cast<uint8_t>(check & 0xFF));
                // Stamped before the write: velmor cannot hear the reply any earlier, so a
                // peer thread held up after its write never makes the silence look shorter.
                replyWent.push_back(Clock::now());
                line.Write(reply);
            }
        });
        std::vector<std::string> args = {"read", "--port", line.SlavePath(), "--baud", c.baud, "--ids", "1,2",
                                         "--count", "5", "--interval", "0"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto started = Clock::now();
        const auto o = Velmor(args);
        done = true;
        peer.join();
        ASSERT_EQ(o.code, 0) << o.err;
        ASSERT_EQ(requestCame.size(), 12u); // two parameter reads, ten samples
        EXPECT_GE(requestCame[0] - started, c.firstAfter);
        for (size_t i = 1; i < requestCame.size(); ++i)
            EXPECT_GE(requestCame[i] - replyWent[i - 1], c.gap)
                << "request " << i + 1 << " came "
                << std::chrono::duration_cast<std::chrono::microseconds>(requestCame[i] - replyWent[i - 1]).count()
                << " us after the reply before it";
    }
}

// A module that keeps the guide strictly ignores a request that begins within the silence after
// the reply before: three of them at 115200 baud, polled back to back, answer every request.
TEST(VelmorLine, ModulesThatKeepTheGuidesSilenceStrictlyAnswerEveryRequestBackToBack)
{
    SimProcess sim(5, {"--baud", "115200", "--pace", "--strict-gap", "--module", "id=2,baud=115200", "--module",
                       "id=3,baud=115200"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--baud", "115200", "--ids", "1-3", "--count", "50",
                           "--interval", "0", "--csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("samples 150 (150 read, 0 failed"), std::string::npos) << o.err;
}

TEST(VelmorLine, EachStrictModuleKeepsTheSilenceOfItsOwnParity)
{
    // The first module's parity (even: 11-bit characters) is not the polled one's (none): the
    // polled module asks only its own, shorter silence, and answers every request.
    SimProcess sim(5, {"--parity", "even", "--pace", "--strict-gap", "--module", "id=5,parity=none"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "5", "--count", "50", "--interval", "0", "--csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("samples 50 (50 read, 0 failed"), std::string::npos) << o.err;
}

TEST(VelmorLine, AFailureThatLastsIsSaidWhenItBeginsCountedMeanwhileAndSaidWhenItEnds)
{
    // The module falls silent for 2.5 s under a poll of 20 a second: some forty failed reads,
    // three or four lines about them.
    SimProcess sim(5, {});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "50", "--timeout", "50",
                           "--log-repeat", "1"},
                          [&](pid_t velmor) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(300));
                              ::kill(sim.Pid(), SIGSTOP);
                              std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                              ::kill(sim.Pid(), SIGCONT);
                              std::this_thread::sleep_for(std::chrono::milliseconds(500));
                              ::kill(velmor, SIGINT);
                          });
    size_t began = 0, counted = 0, ended = 0;
    for (const std::string& line : Lines(o.err)) {
        began += line.find(": no answer (time-out)") != std::string::npos;
        counted += line.find("velmor: still failing: ") != std::string::npos;
        ended += line.find("velmor: answers again after ") != std::string::npos;
    }
    EXPECT_EQ(began, 1u) << o.err;
    EXPECT_GE(counted, 1u) << o.err;
    EXPECT_LE(counted, 3u) << o.err;
    EXPECT_EQ(ended, 1u) << o.err;
    const size_t summary = o.err.find("velmor: samples ");
    ASSERT_NE(summary, std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" failed: time-outs ", summary), std::string::npos);
}

} // namespace
