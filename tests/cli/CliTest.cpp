// velmor against the velmor-sim program on a pseudo-terminal: scanning, reading, commissioning,
// and its answers when the module is silent, refuses, or the port is busy.

#include "CliOptions.h"
#include "Commands.h"
#include "PortMap.h"
#include "TtyDevice.h"
#include "support/MiniJson.h"
#include "support/PtyPair.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

ProgramOutcome Velmor(std::vector<std::string> args)
{
    return RunProgram(VELMOR_CLI_PATH, std::move(args), {HomeEntry()});
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(VelmorScan, FindsModulesOfBothModelsAtTheirIdsAndSpeeds)
{
    SimProcess sim(5, {"--id", "7", "--baud", "19200", "--mode", "1", "--module", "id=12,model=V10,baud=9600"});
    const auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600,19200", "--parities", "none",
                           "--ids", "1-15", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Json doc = Json::Parse(o.out);
    ASSERT_EQ(doc["modules"].items.size(), 2u) << o.out;
    const Json& v10 = doc["modules"][0]; // 9600 is scanned first
    EXPECT_EQ(v10["id"].number, 12);
    EXPECT_EQ(v10["baud"].number, 9600);
    EXPECT_EQ(v10["parity"].text, "none");
    EXPECT_EQ(v10["model"].text, "KVT-6150-V10");
    EXPECT_EQ(v10["mode"].kind, Json::Null);
    const Json& i20 = doc["modules"][1];
    EXPECT_EQ(i20["id"].number, 7);
    EXPECT_EQ(i20["baud"].number, 19200);
    EXPECT_EQ(i20["model"].text, "KVT-6150-I20");
    EXPECT_EQ(i20["mode"].text, "4-20mA");
}

TEST(VelmorScan, FirstStopsAtTheFirstFindAndNothingFoundIsExit1)
{
    SimProcess sim(5, {"--id", "3"});
    auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none,even", "--ids", "1-5", "--first"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"ID 3, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20"}));
    o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "19200", "--parities", "none", "--ids", "1-5"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "no module found\n");
}

TEST(VelmorSet, EveryFieldInTheSafeOrderWithTheReadBackAtTheNewLine)
{
    SimProcess sim(5, {"--id", "4"});
    auto o = Velmor({"set", "--port", sim.LinkPath(), "--id", "4", "--new-id", "33", "--new-baud", "57600",
                     "--new-parity", "odd", "--mode", "4-20mA"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Lines(o.out), (std::vector<std::string>{
                                "mode 4-20mA: confirmed",
                                "the new parity: confirmed, read back at 9600 baud, parity odd",
                                "the new baud rate: confirmed, read back at 57600 baud, parity odd",
                                "ID 33: confirmed, read back",
                                "ID 33, 57600 baud, parity odd, mode 4-20mA, KVT-6150-I20",
                            }));
    o = Velmor({"get", "--port", sim.LinkPath(), "--baud", "57600", "--parity", "odd", "--id", "33", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Json m = Json::Parse(o.out);
    EXPECT_EQ(m["id"].number, 33);
    EXPECT_EQ(m["baud"].number, 57600);
    EXPECT_EQ(m["parity"].text, "odd");
    EXPECT_EQ(m["mode"].text, "4-20mA");
}

TEST(VelmorSet, ARefusedWriteStopsAndSaysWhereTheModuleIs)
{
    // A KVT-6150-V10 has no mode register: the write is refused with exception 02.
    SimProcess sim(5, {"--model", "V10", "--id", "2"});
    const auto o = Velmor({"set", "--port", sim.LinkPath(), "--id", "2", "--mode", "0-20mA", "--new-id", "9"});
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.err, "velmor: the new mode was not confirmed: exception 02 (illegal data address)\n"
                     "velmor: the module is at ID 2, 9600 baud, parity none\n");
    EXPECT_EQ(Velmor({"get", "--port", sim.LinkPath(), "--id", "2"}).code, 0); // untouched
}

TEST(VelmorRead, CsvAndJsonReadBack)
{
    SimProcess sim(5, {"--inputs", "4000,1234,65535,1"});
    auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "3", "--interval", "50", "--csv"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,AI0,AI1,AI2,AI3");
    const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,4,1\.234,65\.535,0\.001)");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
    EXPECT_EQ(o.err, "velmor: samples 3, time-outs 0, check-byte errors 0, exceptions 0\n");

    o = Velmor({"read", "--port", sim.LinkPath(), "--count", "2", "--interval", "10", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    for (const std::string& line : Lines(o.out)) {
        const Json sample = Json::Parse(line);
        EXPECT_EQ(sample["model"].text, "KVT-6150-I20");
        EXPECT_EQ(sample["unit"].text, "mA");
        EXPECT_EQ(sample["inputs"][1].number, 1.234);
        EXPECT_EQ(sample["raw"][2].number, 65535);
    }
}

TEST(VelmorRead, FailedSamplesAreCountedAndPollingGoesOn)
{
    // Every third request goes unanswered: the parameter read, then samples 2 and 5 fail.
    SimProcess sim(5, {"--drop-every", "3"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "6", "--interval", "10", "--timeout", "100"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(Lines(o.out).size(), 4u) << o.out;
    const auto errors = Lines(o.err);
    ASSERT_EQ(errors.size(), 3u) << o.err;
    EXPECT_NE(errors[0].find("sample 2: no answer (time-out)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("sample 5: no answer (time-out)"), std::string::npos) << errors[1];
    EXPECT_EQ(errors[2], "velmor: samples 6, time-outs 2, check-byte errors 0, exceptions 0");
}

TEST(VelmorRead, AModuleThatCannotBeReadEndsWithItsReason)
{
    SimProcess sim(5, {"--corrupt-check"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "3", "--interval", "10"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("wrong check bytes"), std::string::npos) << o.err;
}

TEST(VelmorIds, TheStandardsReservedIds248To254AreReachedToo)
{
    // libmodbus refuses these addresses; the modules use them.
    SimProcess sim(5, {"--model", "V10", "--id", "252"});
    auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none", "--ids", "246-254"});
    EXPECT_EQ(o.out, "ID 252, 9600 baud, parity none, mode none, KVT-6150-V10\n") << o.err;
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "252", "--new-id", "248", "--new-baud", "19200"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Velmor({"read", "--port", sim.LinkPath(), "--id", "248", "--baud", "19200", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Json::Parse(o.out)["unit"].text, "V");
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "248", "--baud", "19200", "--mode", "4-20mA"});
    EXPECT_EQ(o.code, 3); // exception 02: a V10 has no mode register
}

struct FailureCase {
    const char* name;
    std::vector<std::string> simOptions;
    int code;
    const char* says;
};

class VelmorFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VelmorFailures, ExitWithTheirStatus)
{
    SimProcess sim(5, GetParam().simOptions);
    const auto o = Velmor({"get", "--port", sim.LinkPath(), "--timeout", "100"});
    EXPECT_EQ(o.code, GetParam().code) << o.err;
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, VelmorFailures,
                         ::testing::Values(FailureCase{"Silent", {"--silent"}, 1, "no answer (time-out)"},
                                           FailureCase{"OtherId", {"--id", "9"}, 1, "no answer (time-out)"},
                                           FailureCase{"OtherSpeed", {"--baud", "19200"}, 1, "no answer"},
                                           FailureCase{"Damaged", {"--corrupt-check"}, 1, "wrong check bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorPort, BusyAbsentAndBadUsage)
{
    PtyPair pty;
    TtyDevice holder; // another program holds the port
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    auto o = Velmor({"get", "--port", pty.SlavePath()});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("busy"), std::string::npos) << o.err;
    o = Velmor({"get", "--port", "/nonexistent/ttyUSB9"});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("absent"), std::string::npos) << o.err;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"get"}, {"frobnicate", "--port", "x"}, {"get", "--port", "x", "--baud", "9601"}, {"set", "--port", "x"},
             {"scan", "--port", "x", "--ids", "9-3"}}) {
        o = Velmor(args);
        EXPECT_EQ(o.code, 2) << args[0];
        EXPECT_NE(o.err.find("usage: velmor"), std::string::npos);
    }
    o = Velmor({"scan", "--help"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("takes at most"), std::string::npos);
}

TEST(VelmorPorts, ListsThePortMapWithEachState)
{
    PtyPair free, busy;
    PortMap map;
    map.Assign(2, free.SlavePath());
    map.Assign(6, busy.SlavePath());
    map.Assign(9, "/nonexistent/ttyUSB0");
    PortMap::InstallForProcess(map);
    TtyDevice holder;
    ASSERT_TRUE(holder.Open(busy.SlavePath()));
    CliOptions options;
    options.command = "ports";
    options.json = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPorts(options), 0);
    const Json doc = Json::Parse(testing::internal::GetCapturedStdout());
    ASSERT_EQ(doc["ports"].items.size(), 3u);
    EXPECT_EQ(doc["ports"][0]["com"].number, 2);
    EXPECT_EQ(doc["ports"][0]["state"].text, "free");
    EXPECT_EQ(doc["ports"][1]["state"].text, "busy (held by another program)");
    EXPECT_EQ(doc["ports"][2]["state"].text, "absent");
}

} // namespace
