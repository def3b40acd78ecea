// velmor against a line whose far end a script plays: a reply held past its time-out, two
// modules answering at one ID, a module whose ID register names another address. A sample is
// published "ok" only with its own request's answer, under the address it was polled at.
#include "support/ScriptedLine.h"
#include "support/TestJson.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Send = ScriptedLine::Send;

// The samples velmor printed as JSON, a line each.
std::vector<Json> Samples(const std::string& out)
{
    std::vector<Json> samples;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '{') samples.push_back(Json::parse(line));
    return samples;
}

std::vector<std::string> Read(const ScriptedLine& line, int count)
{
    return {"read", "--port", line.Path(), "--id", "7", "--count", std::to_string(count), "--interval", "0",
            "--timeout", "60", "--json"};
}

TEST(VelmorLineFaults, AReplyHeldPastItsTimeOutIsNeverTheNextRequestsAnswer)
{
    // Every odd read of the inputs is held past its time-out and comes just before the next
    // read's own reply, in one write with it. Each reply's AI0 is the number of its read.
    std::mutex held;
    std::vector<uint8_t> late;
    int reads = 0;
    ScriptedLine line([&](int, const std::vector<uint8_t>& request) -> std::vector<Send> {
        if (request[3] == 0xA0) return {{0us, ScriptedLine::I20Reply(request, 7, {})}};
        std::lock_guard<std::mutex> lock(held);
        const uint16_t number = static_cast<uint16_t>(++reads);
        std::vector<uint8_t> reply = ScriptedLine::I20Reply(request, 7, {number, 0, 0, 0});
        if (number % 2) {
            late = reply;
            return {};
        }
        std::vector<uint8_t> both = late;
        both.insert(both.end(), reply.begin(), reply.end());
        return {{0us, both}};
    });
    const ProgramOutcome o = Velmor(Read(line, 6));
    size_t ok = 0;
    for (const Json& s : Samples(o.out)) {
        SCOPED_TRACE(s.dump());
        if (s["status"] != "ok") continue;
        ++ok;
        EXPECT_EQ(s["raw"][0].get<int>(), s["seq"].get<int>()) << "a sample with another read's values";
    }
    EXPECT_GT(ok, 0u) << o.out << o.err;
}

TEST(VelmorLineFaults, TwoModulesAnsweringAtOneIdFailEverySampleAndSaySo)
{
    ScriptedLine line([](int, const std::vector<uint8_t>& request) -> std::vector<Send> {
        return {{0us, ScriptedLine::I20Reply(request, 7, {1000, 0, 0, 0})},
                {3ms, ScriptedLine::I20Reply(request, 7, {2000, 0, 0, 0})}};
    });
    const ProgramOutcome o = Velmor(Read(line, 3));
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.err.find("two modules answer at ID 7"), std::string::npos) << o.err;
    for (const Json& s : Samples(o.out)) EXPECT_NE(s["status"], "ok") << s.dump();
}

TEST(VelmorLineFaults, AModuleWhoseIdRegisterNamesAnotherAddressIsAFailedReadAtItsOwn)
{
    ScriptedLine line([](int, const std::vector<uint8_t>& request) -> std::vector<Send> {
        return {{0us, ScriptedLine::I20Reply(request, 9, {1000, 0, 0, 0})}};
    });
    const ProgramOutcome o = Velmor(Read(line, 2));
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.err.find("answers at 7 but says it is 9"), std::string::npos) << o.err;
    for (const Json& s : Samples(o.out)) {
        EXPECT_EQ(s["id"].get<int>(), 7) << s.dump();
        EXPECT_NE(s["status"], "ok") << s.dump();
    }
}

TEST(VelmorLineFaults, AReplyCutShortByTheTimeOutIsIncompleteNotDamaged)
{
    ScriptedLine line([](int, const std::vector<uint8_t>& request) -> std::vector<Send> {
        std::vector<uint8_t> reply = ScriptedLine::I20Reply(request, 7, {1000, 0, 0, 0});
        if (request[3] != 0xA0) reply.resize(7); // the rest never comes
        return {{0us, reply}};
    });
    const ProgramOutcome o = Velmor(Read(line, 1));
    EXPECT_NE(o.code, 0);
    EXPECT_NE(o.err.find("incomplete reply (7 of 13 bytes by the time-out)"), std::string::npos) << o.err;
}

} // namespace
