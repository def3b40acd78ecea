// velmor loopcheck against the simulator playing the calibrator: the test sets each loop's
// signal in turn, as a technician would, and reads the record back point by point.

#include "support/MiniJson.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VelmorLoopCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("velmor-loopcheck-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // The calibrator: one line, at once.
    void Set(const std::string& line) const { std::ofstream(Fifo()) << line << "\n"; }
    // Each line in turn, `hold` apart, the first after `hold`.
    void Play(const std::vector<std::string>& lines, std::chrono::milliseconds hold) const
    {
        for (const std::string& line : lines) {
            std::this_thread::sleep_for(hold);
            Set(line);
        }
        std::this_thread::sleep_for(hold);
    }
    std::string Fifo() const { return (folder / "calibrator").string(); }
    std::vector<std::string> Check(const SimProcess& sim, std::vector<std::string> more) const
    {
        std::vector<std::string> args = {"loopcheck", "--port", sim.LinkPath(), "--auto", "--settle", "0.5",
                                         "--record", (folder / "record.json").string(),
                                         "--record-csv", (folder / "record.csv").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    Json Record() const { return Json::Parse(FileText(folder / "record.json")); }

    fs::path folder;
};

TEST_F(VelmorLoopCheck, APassingCheckIsRecordedPointByPointInJsonAndCsv)
{
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI0 0.01 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0,2", "--points", "0,50,100", "--tag", "0=FT-101,2=PT<102>",
                                      "--technician", "A. Tech", "--equipment", "Cal 700, SN 1", "--record-html",
                                      (folder / "report.html").string()}),
                          [&](pid_t) {
                              Play({"AI0 10 mA", "AI0 19.98 mA", "AI2 0 mA", "AI2 10.02 mA", "AI2 20 mA"}, 1500ms);
                          });
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const Json record = Record();
    EXPECT_EQ(record["schema"].text, "velmor-loop-check/1");
    EXPECT_EQ(record["module"]["model"].text, "KVT-6150-I20");
    EXPECT_EQ(record["module"]["mode"].text, "0~20mA");
    EXPECT_EQ(record["technician"].text, "A. Tech");
    EXPECT_EQ(record["equipment"].text, "Cal 700, SN 1");
    EXPECT_EQ(record["result"].text, "pass");
    struct Expected {
        int input;
        const char* tag;
        double pct, expected, reading, error;
    };
    const Expected points[] = {{0, "FT-101", 0, 0, 0.01, 0.05},    {0, "FT-101", 50, 10, 10, 0},
                               {0, "FT-101", 100, 20, 19.98, -0.1}, {2, "PT<102>", 0, 0, 0, 0},
                               {2, "PT<102>", 50, 10, 10.02, 0.1},  {2, "PT<102>", 100, 20, 20, 0}};
    ASSERT_EQ(record["points"].items.size(), std::size(points)) << FileText(folder / "record.json");
    for (size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(i);
        const Json& p = record["points"][i];
        EXPECT_EQ(p["input"].number, points[i].input);
        EXPECT_EQ(p["tag"].text, points[i].tag);
        EXPECT_EQ(p["point_pct"].number, points[i].pct);
        EXPECT_EQ(p["expected"].number, points[i].expected);
        EXPECT_NEAR(p["reading"].number, points[i].reading, 1e-9);
        EXPECT_NEAR(p["error_pct"].number, points[i].error, 1e-9);
        EXPECT_GE(p["samples"].number, 3);
        EXPECT_EQ(p["result"].text, "pass");
    }
    // The CSV: a header and a row a point, each with the module and the verdict.
    std::vector<std::string> rows;
    std::istringstream csv(FileText(folder / "record.csv"));
    for (std::string row; std::getline(csv, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 1 + std::size(points));
    EXPECT_EQ(rows[0].rfind("time,port,id,model,mode,input,tag,point_pct,expected,reading,", 0), 0u) << rows[0];
    EXPECT_NE(rows[5].find(",KVT-6150-I20,0~20mA,2,PT<102>,50.000,10,10.02,10.02,10.02,"), std::string::npos) << rows[5];
    EXPECT_NE(rows[5].find(",pass,mA,A. Tech,\"Cal 700, SN 1\"\r"), std::string::npos) << rows[5];
    // The report: the verdict on top, a row and a mark a point, the tag as text, a place to sign.
    const std::string html = FileText(folder / "report.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
    EXPECT_NE(html.find("@page { size: A4;"), std::string::npos);
    size_t rowsShown = 0, marks = 0;
    for (size_t at = 0; (at = html.find("<tr><td>AI", at)) != std::string::npos; ++at) ++rowsShown;
    for (size_t at = 0; (at = html.find("<circle ", at)) != std::string::npos; ++at) ++marks;
    EXPECT_EQ(rowsShown, 2 + std::size(points)) << "an input's row each, and a point's";
    EXPECT_EQ(marks, std::size(points));
    EXPECT_NE(html.find("PT&lt;102&gt;"), std::string::npos);
    EXPECT_EQ(html.find("PT<102>"), std::string::npos);
    EXPECT_NE(html.find("Witness"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST_F(VelmorLoopCheck, AReadingOffIsCapturedAndFailsAndAnOpenLoopPassesTheWireBreakStep)
{
    SimProcess sim(5, {"--control", Fifo(), "--mode", "1"});
    Set("AI1 8.3 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "1", "--points", "25"}),
                          [&](pid_t) { Play({"AI1 3.5 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 8) << o.out << o.err;
    EXPECT_EQ(o.out, "AI1: set 8.000 mA\n"
                     "AI1 25%: 8.300 mA, error 1.875 % of span: fail\n"
                     "AI1: open the loop (a reading below 3.8 mA)\n"
                     "AI1 wire break: 3.500 mA: pass\n");
    const Json record = Record();
    EXPECT_EQ(record["module"]["mode"].text, "4~20mA");
    EXPECT_EQ(record["points"][0]["result"].text, "fail");
    EXPECT_TRUE(record["points"][1]["wire_break"].boolean);
    EXPECT_EQ(record["inputs"][0]["result"].text, "fail");
    EXPECT_EQ(record["result"].text, "fail");
}

TEST_F(VelmorLoopCheck, ACalibratorStillMovingIsNotCapturedUntilItSettles)
{
    // A ramp of 2 s from 20 mA down to 5 mA: on its way it passes 10 mA, which is no point,
    // and comes near 5 mA only at its end.
    SimProcess sim(5, {"--control", Fifo()});
    Set("ramp 2");
    Set("AI3 5 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "3", "--points", "25"}),
                          [&](pid_t) { std::this_thread::sleep_for(3000ms); });
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const Json p = Record()["points"][0];
    EXPECT_NEAR(p["reading"].number, 5, 1e-9);
    EXPECT_NEAR(p["min"].number, 5, 1e-9) << "nothing of the ramp in the run";
}

TEST_F(VelmorLoopCheck, ACheckCutShortKeepsWhatItCapturedAndSaysIncomplete)
{
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI0 0 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t pid) {
        std::this_thread::sleep_for(1500ms);
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(o.code, 130) << o.err;
    const Json record = Record();
    ASSERT_EQ(record["points"].items.size(), 1u);
    EXPECT_EQ(record["points"][0]["result"].text, "pass");
    EXPECT_EQ(record["result"].text, "incomplete");
    // Written whole: nothing half-written beside it.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(VelmorLoopCheck, WithoutATerminalItNeedsAutoAndAlwaysARecord)
{
    SimProcess sim(5, {});
    auto o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--record", (folder / "r.json").string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: loopcheck asks for each point on a terminal; without one, use --auto\n");
    o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--auto"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err.rfind("velmor: loopcheck needs --record FILE.json\n", 0), 0u) << o.err;
    EXPECT_FALSE(fs::exists(folder / "r.json"));
}

} // namespace
