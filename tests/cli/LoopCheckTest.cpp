// velmor loopcheck against the simulator playing the calibrator: the test sets each loop's
// signal in turn, as a technician would, and reads the record back point by point.

#include "LoopRecord.h"
#include "LoopRecordFile.h"
#include "support/RecordSchema.h"
#include "support/TestJson.h"
#include "support/SimProcess.h"
#include "support/PtyPair.h"
#include "support/TestFolder.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// End-to-end tests that run the velmor program against a simulated module and judge it by its exit
// code, its two output streams and the files it leaves. The fixture gives each test its own
// folder, which holds the simulator's control file and the record. In most tests the simulator is
// started first, the first signal is set before velmor starts, and later signals are sent from a
// callback while velmor runs. Tests of resumed, refused or older records first write or edit a
// record on disk, then run velmor on it. Signal timing matters throughout: a level must be held
// longer than the settle time before the next one replaces it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// velmor on a terminal of the test's own: what it writes there is drained as a terminal shows
// it, keys are typed, and its exit status is waited for.
struct OnTerminal {
    PtyPair terminal;
    int slave = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    pid_t pid = -1;
    std::string shown;

    ~OnTerminal()
    {
        if (slave >= 0) ::close(slave);
    }
    void Drain(std::chrono::milliseconds during)
    {
        const auto until = std::chrono::steady_clock::now() + during;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::read(terminal.Master(), buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<size_t>(n));
            else std::this_thread::sleep_for(10ms);
        }
    }
    void Type(const std::string& keys, std::chrono::milliseconds then)
    {
        terminal.Write(std::vector<uint8_t>(keys.begin(), keys.end()));
        Drain(then);
    }
    // The exit status, within six seconds (killed after them).
    int Wait()
    {
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) Drain(20ms);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        return status;
    }
};

class VelmorLoopCheck : public ::testing::Test {
protected:
    // Every record a case wrote holds to the published schema.
    void TearDown() override { EXPECT_EQ(FolderRecordSchemaErrors(folder), ""); }
    // The calibrator: one line, at once.
    void Set(const std::string& line) const { std::ofstream(Fifo()) << line << "\n"; }
    // A signal set before velmor starts sits at its point when it is asked, and velmor takes only
    // a signal it saw arrive: the calibrator starts away (18 mA, or 2 mA for 10 mA and above) and
    // Play brings it to `line` first.
    void Arrive(const std::string& line)
    {
        const size_t value = line.find(' ');
        const double mA = std::stod(line.substr(value + 1));
        Set(line.substr(0, value) + (mA >= 10 ? " 2 mA" : " 18 mA"));
        m_arrive = line;
    }
    // Each line in turn, `hold` apart, the first after `hold` (the line Arrive left first).
    void Play(std::vector<std::string> lines, std::chrono::milliseconds hold)
    {
        if (!m_arrive.empty()) lines.insert(lines.begin(), m_arrive);
        m_arrive.clear();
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
    Json Record() const { return Json::parse(FileText(folder / "record.json")); }
    // A record as velmor writes it of the simulated module (ID 1, 9600 baud, 0~20mA) on `port`:
    // input 0 at 0 % and 100 %, each step captured at `raw` (a count of uA) or skipped (-1).
    void WriteRecord(const std::string& port, std::vector<int> steps, double tolerance = 0.25) const
    {
        LoopCheckSettings s;
        s.inputs = {0};
        s.pointsPct = {0, 100};
        s.tolerancePct = tolerance;
        s.settleMs = 500;
        LoopCheck check(s);
        int64_t now = 0;
        for (const int raw : steps) {
            if (raw < 0) {
                check.Skip();
                continue;
            }
            for (const int64_t end = now + 1000; now <= end; now += 250)
                check.Sample(now, {static_cast<uint16_t>(raw), 0, 0, 0});
            check.Capture(now);
        }
        LoopRecordHeader header;
        header.port = port;
        std::ofstream(folder / "record.json", std::ios::trunc) << LoopRecordJson(header, check);
    }

    TestFolder own{"loopcheck"};
    const fs::path& folder = own.Path();
    std::string m_arrive;
};

TEST_F(VelmorLoopCheck, APassingCheckIsRecordedPointByPointInJsonAndCsv)
{
    SimProcess sim(5, {"--control", Fifo()});
    Arrive("AI0 0.01 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0,2", "--points", "0,50,100", "--tag", "0=FT-101,2=PT<102>",
                                      "--technician", "A. Tech", "--equipment", "Cal 700, SN 1", "--record-html",
                                      (folder / "report.html").string()}),
                          [&](pid_t) {
                              Play({"AI0 10 mA", "AI0 19.98 mA", "AI2 0 mA", "AI2 10.02 mA", "AI2 20 mA"}, 1500ms);
                          });
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const Json record = Record();
    EXPECT_EQ(record["schema"].get<std::string>(), "velmor-loop-check/3");
    EXPECT_EQ(record["kind"].get<std::string>(), "initial");
    EXPECT_EQ(record["module"]["model"].get<std::string>(), "KVT-6150-I20");
    EXPECT_EQ(record["module"]["mode"].get<std::string>(), "0~20mA");
    EXPECT_EQ(record["technician"].get<std::string>(), "A. Tech");
    EXPECT_EQ(record["equipment"]["text"].get<std::string>(), "Cal 700, SN 1");
    EXPECT_EQ(record["result"].get<std::string>(), "pass");
    struct Expected {
        int input;
        const char* tag;
        double pct, expected, reading, error;
    };
    const Expected points[] = {{0, "FT-101", 0, 0, 0.01, 0.05},    {0, "FT-101", 50, 10, 10, 0},
                               {0, "FT-101", 100, 20, 19.98, -0.1}, {2, "PT<102>", 0, 0, 0, 0},
                               {2, "PT<102>", 50, 10, 10.02, 0.1},  {2, "PT<102>", 100, 20, 20, 0}};
    ASSERT_EQ(record["points"].size(), std::size(points)) << FileText(folder / "record.json");
    for (size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(i);
        const Json& p = record["points"][i];
        EXPECT_EQ(p["input"].get<double>(), points[i].input);
        EXPECT_EQ(p["tag"].get<std::string>(), points[i].tag);
        EXPECT_EQ(p["point_pct"].get<double>(), points[i].pct);
        EXPECT_EQ(p["expected"].get<double>(), points[i].expected);
        EXPECT_NEAR(p["reading"].get<double>(), points[i].reading, 1e-9);
        EXPECT_NEAR(p["error_pct"].get<double>(), points[i].error, 1e-9);
        EXPECT_GE(p["samples"].get<double>(), 3);
        EXPECT_EQ(p["result"].get<std::string>(), "pass");
    }
    // The CSV: a header and a row a point, each with the module and the verdict.
    std::vector<std::string> rows;
    std::istringstream csv(FileText(folder / "record.csv"));
    for (std::string row; std::getline(csv, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 1 + std::size(points));
    EXPECT_EQ(rows[0].rfind("time,port,id,model,mode,input,tag,point_pct,expected,reading,", 0), 0u) << rows[0];
    EXPECT_NE(rows[5].find(",KVT-6150-I20,0~20mA,2,PT<102>,50.000,10,10.02,10.02,10.02,"), std::string::npos) << rows[5];
    EXPECT_NE(rows[5].find(",pass,mA,A. Tech,\"Cal 700, SN 1\",loop check,,,,,,,,,,simple,,,,\r"), std::string::npos) << rows[5];
    // The report: the verdict on top, a row and a mark a point, the tag as text, a place to sign.
    const std::string html = FileText(folder / "report.html");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
    EXPECT_NE(html.find("@page { size: A4 portrait;"), std::string::npos);
    size_t rowsShown = 0, marks = 0;
    for (size_t at = 0; (at = html.find("<tr><td>AI", at)) != std::string::npos; ++at) ++rowsShown;
    for (size_t at = 0; (at = html.find("class=\"mark ", at)) != std::string::npos; ++at) ++marks;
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
    Arrive("AI1 8.3 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "1", "--points", "25"}),
                          [&](pid_t) { Play({"AI1 3.5 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 8) << o.out << o.err;
    EXPECT_EQ(o.out, "AI1: set 8.000 mA\n"
                     "AI1 25%: 8.300 mA, error 1.875 % of span: fail\n"
                     "AI1: open the loop (a reading of at most 3.6 mA)\n"
                     "AI1 wire break: 3.500 mA: pass\n");
    const Json record = Record();
    EXPECT_EQ(record["module"]["mode"].get<std::string>(), "4~20mA");
    EXPECT_EQ(record["points"][0]["result"].get<std::string>(), "fail");
    EXPECT_TRUE(record["points"][1]["wire_break"].get<bool>());
    EXPECT_EQ(record["inputs"][0]["result"].get<std::string>(), "fail");
    EXPECT_EQ(record["result"].get<std::string>(), "fail");
}

TEST_F(VelmorLoopCheck, TheOpenLoopStepPassesOnlyAFailedLowSignal)
{
    struct Case {
        const char* open;
        int code;
        const char* line;
    };
    for (const Case& c : {Case{"AI1 3.7 mA", 8, "AI1 wire break: 3.700 mA: fail (under range, not an open loop)\n"},
                          Case{"AI1 3.5 mA", 0, "AI1 wire break: 3.500 mA: pass\n"}}) {
        SimProcess sim(5, {"--control", Fifo(), "--mode", "1"});
        Arrive("AI1 8 mA");
        const auto o = Velmor(Check(sim, {"--inputs", "1", "--points", "25"}),
                              [&](pid_t) { Play({c.open}, 1500ms); });
        EXPECT_EQ(o.code, c.code) << c.open << o.out << o.err;
        EXPECT_NE(o.out.find(c.line), std::string::npos) << o.out;
        fs::remove(folder / "record.json"); // the next case is a new check, not this one taken up
    }
}

TEST_F(VelmorLoopCheck, ACalibratorStillMovingIsNotCapturedUntilItSettles)
{
    // A ramp of 2 s from 20 mA down to 5 mA: on its way it passes 10 mA, which is no point,
    // and comes near 5 mA only at its end.
    SimProcess sim(5, {"--control", Fifo()});
    // Has to come before the level: the ramp applies to changes made after it. From 20 to 5 mA in
    // 2 s is 7.5 mA a second.
    Set("ramp 2");
    Set("AI3 5 mA");
    // 25 % of 0~20mA is 5 mA, the end of the ramp. The callback sends nothing and only waits 3 s,
    // longer than the ramp and the 0.5 s settle time together.
    const auto o = Velmor(Check(sim, {"--inputs", "3", "--points", "25"}),
                          [&](pid_t) { std::this_thread::sleep_for(3000ms); });
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const Json p = Record()["points"][0];
    EXPECT_NEAR(p["reading"].get<double>(), 5, 1e-9);
    EXPECT_NEAR(p["min"].get<double>(), 5, 1e-9) << "nothing of the ramp in the run";
}

TEST_F(VelmorLoopCheck, ACheckCutShortKeepsWhatItCapturedAndGoesOnFromThereWithTheSameRecord)
{
    SimProcess sim(5, {"--control", Fifo()});
    Arrive("AI0 0 mA");
    auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--technician", "A. Tech"}), [&](pid_t pid) {
        Play({}, 1000ms);
        // Stopped once the first point is in the record (the calibrator never reaches the second).
        for (int tries = 0; tries < 400; ++tries) {
            const Json record = Json::parse(fs::exists(folder / "record.json") ? FileText(folder / "record.json") : "{}");
            if (record.contains("points") && !record["points"].empty()) break;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(o.code, 130) << o.err;
    Json record = Record();
    ASSERT_EQ(record["points"].size(), 1u);
    EXPECT_EQ(record["points"][0]["result"].get<std::string>(), "pass");
    EXPECT_EQ(record["result"].get<std::string>(), "incomplete");
    const std::string firstTime = record["points"][0]["time"].get<std::string>();
    // Written whole: nothing half-written beside it.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();

    // The same command again asks only what is left, and the technician is remembered.
    o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t) { Play({"AI0 20 mA"}, 300ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find(": going on with the check: 1 points captured before, 1 steps without a reading asked now\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.out, "AI0: set 20.000 mA\nAI0 100%: 20.000 mA, error 0.000 % of span: pass\n");
    record = Record();
    ASSERT_EQ(record["points"].size(), 2u);
    EXPECT_EQ(record["points"][0]["time"].get<std::string>(), firstTime);
    EXPECT_EQ(record["points"][1]["step"].get<double>(), 1);
    EXPECT_EQ(record["technician"].get<std::string>(), "A. Tech");
    EXPECT_EQ(record["result"].get<std::string>(), "pass");
    EXPECT_TRUE(record["as_left"].is_null());
}

TEST_F(VelmorLoopCheck, APeriodicCalibrationsSecondRunIsItsAsLeftRunWithTheAdjustmentOfEachPoint)
{
    SimProcess sim(5, {"--control", Fifo()});
    // As found: 0.2 mA high at mid-span (1 % of span: fails), right at the top.
    Arrive("AI1 10.2 mA");
    auto o = Velmor(Check(sim, {"--inputs", "1", "--points", "50,100", "--range", "1=0..250 m3/h", "--kind", "periodic",
                                "--tag", "1=FT-7", "--asset", "=A1", "--work-order", "WO-1", "--equipment-serial",
                                "S/N 42", "--equipment-due", "2099-12-31"}),
                    [&](pid_t) { Play({"AI1 20 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 8) << o.err;
    // Adjusted: both points pass; the record now holds both runs. The kind is the record's.
    Arrive("AI1 10.01 mA");
    o = Velmor(Check(sim, {"--inputs", "1", "--points", "50,100", "--record-html", (folder / "report.html").string(),
                           "--record-cmms", (folder / "cmms.csv").string(), "--csv-bom"}),
               [&](pid_t) { Play({"AI1 19.98 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find(" holds a complete check (as found: fail); this run is its as-left run\n"), std::string::npos)
        << o.err;
    const Json record = Record();
    EXPECT_EQ(record["as_found_result"].get<std::string>(), "fail");
    EXPECT_EQ(record["result"].get<std::string>(), "pass") << "the verdict is the as-left run's";
    const Json& left = record["as_left"];
    EXPECT_EQ(left["result"].get<std::string>(), "pass");
    ASSERT_EQ(left["points"].size(), 2u);
    struct Expected {
        double error, drift, process;
    };
    const Expected points[] = {{0.05, 0.05 - 1.0, 125.125}, {-0.1, -0.1 - 0.0, 249.75}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(left["points"][i]["error_pct"].get<double>(), points[i].error, 1e-9);
        EXPECT_NEAR(left["points"][i]["adjustment_pct"].get<double>(), points[i].drift, 1e-9);
        EXPECT_FALSE(left["points"][i].contains("drift_pct")) << "drift is against the previous visit";
        EXPECT_TRUE(record["points"][i]["drift_pct"].is_null()) << "no --previous";
        EXPECT_NEAR(left["points"][i]["process_value"].get<double>(), points[i].process, 1e-9);
    }
    EXPECT_EQ(record["inputs"][0]["process"]["unit"].get<std::string>(), "m3/h") << "the range is kept from the first run";
    // The CSV has both runs; the report both tables, the as-left one with the drift.
    EXPECT_EQ(record["kind"].get<std::string>(), "periodic");
    EXPECT_EQ(record["equipment"]["serial"].get<std::string>(), "S/N 42");
    EXPECT_EQ(record["work_order"].get<std::string>(), "WO-1") << "given once, kept";
    const std::string csv = FileText(folder / "record.csv");
    EXPECT_NE(csv.find(",as found,,127.500 m3/h,,WO-1,'=A1,,,,,simple,,,,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",as left,,125.125 m3/h,-0.950,WO-1,'=A1,,,,,simple,,,,\r\n"), std::string::npos) << csv;
    // The maintenance file: a row a step, as found and as left side by side, the asset a text cell.
    const std::string cmms = FileText(folder / "cmms.csv");
    ASSERT_EQ(cmms.rfind("\xEF\xBB\xBF", 0), 0u) << "--csv-bom";
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(cmms.substr(3));
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        rows.emplace_back();
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
        if (line.back() == ',') rows.back().emplace_back();
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"tag", "asset", "work_order", "input", "point_pct", "expected", "unit",
                                                 "as_found", "as_found_error_pct", "as_found_result", "as_left",
                                                 "as_left_error_pct", "as_left_result", "adjustment_pct", "drift_pct",
                                                 "tolerance_pct", "technician", "equipment_serial", "equipment_due",
                                                 "time", "as_found_uncertainty_pct", "as_left_uncertainty_pct",
                                                 "decision_rule", "hmi_as_left", "hmi_result", "hysteresis_pct"}));
    const std::vector<std::vector<std::string>> expected = {
        {"FT-7", "'=A1", "WO-1", "1", "50.000", "10", "mA", "10.2", "1.000", "fail", "10.01", "0.050", "pass", "-0.950", "",
         "0.250", "", "S/N 42", "2099-12-31"},
        {"FT-7", "'=A1", "WO-1", "1", "100.000", "20", "mA", "20", "0.000", "pass", "19.98", "-0.100", "pass", "-0.100", "",
         "0.250", "", "S/N 42", "2099-12-31"}};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(rows[i + 1].size(), 26u);
        EXPECT_EQ(std::vector<std::string>(rows[i + 1].begin(), rows[i + 1].begin() + 19), expected[i]);
        EXPECT_EQ(rows[i + 1][19], left["points"][i]["time"].get<std::string>()) << "when it was left so";
        EXPECT_EQ(std::vector<std::string>(rows[i + 1].begin() + 20, rows[i + 1].end()),
                  (std::vector<std::string>{"", "", "simple", "", "", ""}))
            << "no calibrator accuracy, no control system, no way down";
    }
    const std::string html = FileText(folder / "report.html");
    EXPECT_NE(html.find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Points as found</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Points as left</h2>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">-0.950</td>"), std::string::npos);

    // A third run has nothing left to do on this record.
    o = Velmor(Check(sim, {"--inputs", "1", "--points", "50,100"}));
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("the record holds a complete as-found and a complete as-left run; give another --record"),
              std::string::npos)
        << o.err;
    // Nor does another check's: other points are other steps.
    fs::copy_file(folder / "record.json", folder / "other.json");
    o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--auto", "--inputs", "1", "--points", "0,50,100",
                "--record", (folder / "other.json").string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("the record is of another check (ID 1, KVT-6150-I20 0~20mA, 2 steps)"), std::string::npos)
        << o.err;
}

TEST_F(VelmorLoopCheck, AnInitialCheckIsOneRunAndTheLoopsLastRecordGivesTheDrift)
{
    SimProcess sim(5, {"--control", Fifo()});
    // The previous visit left AI0 0.1 mA high at 0 % (+0.5 % of span) and right at 100 %.
    WriteRecord(sim.LinkPath(), {100, 20000});
    fs::rename(folder / "record.json", folder / "previous.json");
    Arrive("AI0 0.2 mA");
    auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--tolerance", "2", "--previous",
                                (folder / "previous.json").string()}),
                    [&](pid_t) { Play({"AI0 20 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    Json record = Record();
    EXPECT_EQ(record["schema"].get<std::string>(), "velmor-loop-check/3");
    EXPECT_EQ(record["kind"].get<std::string>(), "initial");
    EXPECT_NEAR(record["points"][0]["drift_pct"].get<double>(), 1.0 - 0.5, 1e-9);
    EXPECT_NEAR(record["points"][1]["drift_pct"].get<double>(), 0.0, 1e-9);
    EXPECT_EQ(record["previous"]["record"].get<std::string>(), (folder / "previous.json").string());
    // An initial check has one run: run again, it is refused, its record as it was.
    const std::string before = FileText(folder / "record.json");
    o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--tolerance", "2"}));
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("it holds a complete initial loop check (pass)"), std::string::npos) << o.err;
    EXPECT_EQ(FileText(folder / "record.json"), before);
    // A previous record of another module's kind is no previous record of this loop.
    WriteRecord(sim.LinkPath(), {100, 20000});
    Json other = Record();
    other["module"]["model"] = "KVT-6150-V10";
    other["module"]["mode"] = nullptr;
    std::ofstream(folder / "previous.json", std::ios::trunc) << other.dump();
    fs::remove(folder / "record.json");
    o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--previous", (folder / "previous.json").string()}));
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("it is a record of a KVT-6150-V10, not of this loop's module"), std::string::npos) << o.err;
}

TEST_F(VelmorLoopCheck, AnOverdueCalibratorIsRefusedUnlessAllowedAndThenSaidInRed)
{
    SimProcess sim(5, {"--control", Fifo()});
    const std::vector<std::string> options = {"--inputs", "0", "--points", "0", "--equipment-due", "2020-01-31",
                                              "--record-html", (folder / "report.html").string()};
    auto o = Velmor(Check(sim, options));
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("the calibrator's calibration was due on 2020-01-31: a check made with it is void"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(folder / "record.json"));
    EXPECT_FALSE(fs::exists(folder / "report.html"));
    std::vector<std::string> allowed = options;
    allowed.push_back("--allow-overdue");
    Arrive("AI0 0 mA");
    o = Velmor(Check(sim, allowed), [&](pid_t) { Play({}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(Record()["equipment"]["overdue_allowed"].get<bool>());
    EXPECT_EQ(Record()["equipment"]["due"].get<std::string>(), "2020-01-31");
    EXPECT_NE(FileText(folder / "report.html").find("<dt class=\"fail\">Overdue</dt>"), std::string::npos);
    for (const char* bad : {"2027-02-29", "31.01.2027", "2027-1-31"}) {
        o = Velmor(Check(sim, {"--equipment-due", bad}));
        EXPECT_EQ(o.code, 2) << bad;
    }
}

TEST_F(VelmorLoopCheck, AResumedCheckKeepsToTheCalibratorsDueDateHeldInItsRecord)
{
    // Begun yesterday on the calibrator's due date, cut short after its 0 % point; resumed today
    // without --equipment-due, the record's date still holds.
    SimProcess sim(5, {"--control", Fifo()});
    const std::time_t yesterday = std::time(nullptr) - 24 * 3600;
    std::tm local{};
    localtime_r(&yesterday, &local);
    char due[16];
    std::strftime(due, sizeof due, "%Y-%m-%d", &local);
    WriteRecord(sim.LinkPath(), {0});
    Json begun = Record();
    begun["equipment"]["due"] = due;
    std::ofstream(folder / "record.json", std::ios::trunc) << begun.dump(2);
    const std::string before = FileText(folder / "record.json");
    auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--record-html", (folder / "report.html").string()}));
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find(std::string("the calibrator's calibration was due on ") + due + ": a check made with it is void"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(FileText(folder / "record.json"), before) << "nothing captured past the date";
    // Allowed, the rest is captured and the record and the report say so.
    Arrive("AI0 20 mA");
    o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--allow-overdue", "--record-html",
                           (folder / "report.html").string()}),
               [&](pid_t) { Play({}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Record()["equipment"]["due"].get<std::string>(), due);
    EXPECT_TRUE(Record()["equipment"]["overdue_allowed"].get<bool>());
    EXPECT_NE(FileText(folder / "report.html").find("<dt class=\"fail\">Overdue</dt>"), std::string::npos);
}

TEST_F(VelmorLoopCheck, AReadingAlreadyAtThePointIsNotTakenAutomaticallyUntilTheSignalArrives)
{
    // AI0 sits at 0 mA, the point asked, from before the check: nothing shows a technician's
    // signal there. Moved away and back, it is taken.
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI0 0 mA");
    bool nothingYet = false;
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0"}), [&](pid_t) {
        std::this_thread::sleep_for(2000ms); // four times the settle time
        nothingYet = Record()["points"].empty();
        Play({"AI0 6 mA", "AI0 0.01 mA"}, 600ms);
        std::this_thread::sleep_for(600ms);
    });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(nothingYet) << "a reading at the point from the start was taken";
    ASSERT_EQ(Record()["points"].size(), 1u);
    EXPECT_NEAR(Record()["points"][0]["reading"].get<double>(), 0.01, 1e-9);
}

TEST_F(VelmorLoopCheck, OnATerminalAReadingAlreadyAtThePointIsSaidAndEnterTakesIt)
{
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI0 0 mA");
    OnTerminal t;
    ASSERT_GE(t.slave, 0);
    t.pid = SpawnVelmor({"loopcheck", "--port", sim.LinkPath(), "--auto", "--inputs", "0", "--points", "0", "--settle",
                         "0.5", "--record", (folder / "record.json").string()},
                        (folder / "out.txt").string(), t.slave);
    ASSERT_GE(t.pid, 0);
    t.Drain(2000ms);
    EXPECT_NE(t.shown.find("already at the point: press Enter to take it, or move the signal"), std::string::npos) << t.shown;
    t.Type("\n", 0ms);
    const int status = t.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << t.shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << t.shown;
    EXPECT_EQ(Record()["points"].size(), 1u);
}

TEST_F(VelmorLoopCheck, ARecordOfTheFirstSchemaIsTakenUpAndWrittenInThePresentOne)
{
    SimProcess sim(5, {"--control", Fifo()});
    // A check cut short after its 0 % point, as the first schema wrote it.
    WriteRecord(sim.LinkPath(), {0});
    Json old = Record();
    old["schema"] = "velmor-loop-check/1";
    old["equipment"] = "Fluke 754, S/N 1";
    for (const char* gone : {"kind", "work_order", "asset", "witness", "approver", "previous"}) old.erase(gone);
    for (Json& p : old["points"]) p.erase("drift_pct"), p.erase("remark");
    std::ofstream(folder / "record.json", std::ios::trunc) << old.dump(2);
    Arrive("AI0 20 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t) { Play({}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("is a record of an earlier schema (velmor-loop-check/1); it is written in the present one"), std::string::npos);
    const Json record = Record();
    EXPECT_EQ(record["schema"].get<std::string>(), "velmor-loop-check/3");
    EXPECT_EQ(record["kind"].get<std::string>(), "periodic") << "the first schema's records were as found, then as left";
    EXPECT_EQ(record["equipment"]["text"].get<std::string>(), "Fluke 754, S/N 1");
    EXPECT_EQ(record["points"].size(), 2u);
    EXPECT_EQ(record["result"].get<std::string>(), "pass");
}

TEST_F(VelmorLoopCheck, SkippedStepsAreAskedAgainAndTheAsLeftRunWaitsForACompleteAsFoundRun)
{
    // Every step skipped: the record is incomplete, and the next run is no as-left run but the
    // rest of the as-found run, asking both steps.
    SimProcess sim(5, {"--control", Fifo()});
    WriteRecord(sim.LinkPath(), {-1, -1});
    EXPECT_EQ(Record()["result"].get<std::string>(), "incomplete");
    EXPECT_EQ(Record()["skipped"].size(), 2u);
    Arrive("AI0 0 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t) { Play({"AI0 20 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("going on with the check: 0 points captured before, 2 steps without a reading asked now"),
              std::string::npos)
        << o.err;
    const Json record = Record();
    EXPECT_EQ(record["points"].size(), 2u);
    EXPECT_TRUE(record["skipped"].empty());
    EXPECT_TRUE(record["as_left"].is_null());
    EXPECT_EQ(record["result"].get<std::string>(), "pass");
}

TEST_F(VelmorLoopCheck, AResumedRecordIsJudgedAgainAndGoesOnOnlyUnderItsOwnSettings)
{
    SimProcess sim(5, {"--control", Fifo()});
    // Cut short after one point, made under --tolerance 2 on this port: a run under other settings
    // is refused, naming the difference, and the record stays as it was.
    struct Case {
        std::vector<std::string> options;
        const char* difference;
    };
    const Case cases[] = {
        {{"--tolerance", "0.25"}, "tolerance 2.000 % (this run 0.250 %)"},
        {{"--tolerance", "2", "--tolerance2", "3"}, "adjust band none (this run 3.000 %)"},
        {{"--tolerance", "2", "--settle", "1"}, "settle time 0.5 s (this run 1 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        WriteRecord(sim.LinkPath(), {200}, 2); // 0.2 mA at 0 %: 1 % of the span
        const std::string before = FileText(folder / "record.json");
        std::vector<std::string> options = {"--inputs", "0", "--points", "0,100"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const auto o = Velmor(Check(sim, options));
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(std::string("the record was made with ") + c.difference + ", and goes on only as it began"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(FileText(folder / "record.json"), before);
    }
    WriteRecord("COM9", {200}, 2);
    auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100", "--tolerance", "2"}));
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("the record was made with port COM9 (this run " + sim.LinkPath() + ")"), std::string::npos)
        << o.err;

    // A stored verdict is never taken: a point edited to "pass" in a record made at 0.25 % is
    // judged again from its reading, and fails in every form of the record (the record a
    // periodic calibration's, so that this run is its as-left run).
    WriteRecord(sim.LinkPath(), {200, 20000});
    std::string text = FileText(folder / "record.json");
    for (size_t at; (at = text.find("\"fail\"")) != std::string::npos;) text.replace(at, 6, "\"pass\"");
    text.replace(text.find("\"initial\""), 9, "\"periodic\"");
    std::ofstream(folder / "record.json", std::ios::trunc) << text;
    Arrive("AI0 0 mA");
    o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t) { Play({"AI0 20 mA"}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err; // the as-left run passes
    const Json record = Record();
    EXPECT_EQ(record["points"][0]["result"].get<std::string>(), "fail");
    EXPECT_EQ(record["as_found_result"].get<std::string>(), "fail");
    EXPECT_NE(FileText(folder / "record.csv").find(",1.000,0.250,fail,mA,"), std::string::npos)
        << FileText(folder / "record.csv");
}

TEST_F(VelmorLoopCheck, ARecordIsHeldByOneRunWrittenThroughItsLinkAndNeverAFifo)
{
    SimProcess sim(5, {"--control", Fifo()});
    // Another run holds the record: refused at once, naming the holder.
    WriteRecord(sim.LinkPath(), {0, -1});
    {
        const int held = ::open((folder / ".record.json.lock").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::write(held, "velmor, process 4242\n", 21), 21);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}));
        ::close(held);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("--record " + (folder / "record.json").string() + ": held by velmor, process 4242\n"),
                  std::string::npos)
            << o.err;
    }
    // A record that is a link: its target gets the rest of the check, the link stays a link.
    fs::rename(folder / "record.json", folder / "target.json");
    fs::create_symlink("target.json", folder / "record.json");
    Arrive("AI0 20 mA");
    auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,100"}), [&](pid_t) { Play({}, 1500ms); });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(folder / "record.json"));
    EXPECT_EQ(Json::parse(FileText(folder / "target.json"))["result"].get<std::string>(), "pass");
    // A FIFO where the record belongs is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--auto", "--record", (folder / "fifo.json").string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("is no regular file"), std::string::npos) << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(VelmorLoopCheck, OnATerminalEachKeyActsAtOnceAndASkippedCheckIsIncomplete)
{
    // velmor on a terminal of the test's own: s and r act without Enter, m takes a remark for the
    // last point as a line; a step skipped leaves the check incomplete (exit 10), and the
    // terminal is as it was.
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI0 0 mA");
    OnTerminal t;
    ASSERT_GE(t.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(t.slave, &before), 0);
    t.pid = SpawnVelmor({"loopcheck", "--port", sim.LinkPath(), "--inputs", "0", "--points", "0,100", "--settle", "0.5",
                         "--record", (folder / "record.json").string()},
                        (folder / "out.txt").string(), t.slave);
    ASSERT_GE(t.pid, 0);
    t.Drain(800ms);
    t.Type("s", 400ms);
    t.Type("r", 1200ms); // 0 % asked again, and stable by the end of this
    t.Type("\n", 400ms);
    t.Type("m", 400ms);
    t.Type("leak at JB-4, PL-17\n", 400ms);
    t.Type("s", 400ms);
    const int status = t.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << t.shown;
    EXPECT_EQ(WEXITSTATUS(status), 10) << t.shown;
    EXPECT_NE(t.shown.find("loop check incomplete: 1 points captured, 0 failed, 1 skipped"), std::string::npos) << t.shown;
    EXPECT_NE(t.shown.find("AI0 0%: remark (Enter to end): "), std::string::npos) << t.shown;
    // "AI0: set 0.000 mA" asked twice: once at the start, once again after r.
    const std::string out = FileText(folder / "out.txt");
    size_t asked = 0;
    for (size_t at = 0; (at = out.find("AI0: set 0.000 mA", at)) != std::string::npos; ++at) ++asked;
    EXPECT_EQ(asked, 2u) << out;
    const Json record = Record();
    EXPECT_EQ(record["result"].get<std::string>(), "incomplete");
    EXPECT_EQ(record["skipped"].size(), 1u);
    ASSERT_EQ(record["points"].size(), 1u);
    EXPECT_EQ(record["points"][0]["remark"].get<std::string>(), "leak at JB-4, PL-17");
    termios after{};
    ASSERT_EQ(::tcgetattr(t.slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << "the terminal as it was";
}

TEST_F(VelmorLoopCheck, AModuleThatStopsAnsweringDuringAPointIsNotCapturedFromItsLastValues)
{
    SimProcess sim(5, {"--control", Fifo()});
    Set("AI2 10 mA");
    int64_t answeringAgainMs = 0;
    // The later --settle counts, so 10 mA has to be stable for 2 s. The module stops after 1.2 s
    // and stays silent for 1.5 s, so a settle time counted straight through from the start would
    // run out during the silence.
    const auto o = Velmor(Check(sim, {"--inputs", "2", "--points", "50", "--settle", "2"}), [&](pid_t) {
        std::this_thread::sleep_for(1200ms); // stable, not yet for the settle time
        ::kill(sim.Pid(), SIGSTOP);
        // The stopped simulator keeps its port open but answers nothing, which velmor sees as
        // time-outs and not as a lost port.
        std::this_thread::sleep_for(1500ms);
        // Taken just before the simulator goes on, so the 2000 ms below are counted from no later
        // than its first new answer. The system clock is used because the record's time is a UTC
        // time of day.
        answeringAgainMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        ::kill(sim.Pid(), SIGCONT);
        // Leaves room for a new settle time of 2 s after the module is back.
        std::this_thread::sleep_for(3000ms);
    });
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("no answer (time-out)"), std::string::npos) << o.err;
    const Json record = Record();
    ASSERT_EQ(record["points"].size(), 1u);
    int64_t capturedMs = 0;
    // Ends the test if the time cannot be parsed, as capturedMs would then hold no time to
    // compare.
    ASSERT_TRUE(ParseIsoUtcMs(record["points"][0]["time"].get<std::string>(), capturedMs));
    EXPECT_GE(capturedMs - answeringAgainMs, 2000) << "stable for the settle time after the module came back";
    EXPECT_NEAR(record["points"][0]["reading"].get<double>(), 10, 1e-9);
}

TEST_F(VelmorLoopCheck, WithoutATerminalItNeedsAutoAndAlwaysARecord)
{
    // No control path: both runs are refused over their options, so no signal is needed.
    SimProcess sim(5, {});
    auto o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--record", (folder / "r.json").string()});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: loopcheck asks for each point on a terminal; without one, use --auto\n");
    o = Velmor({"loopcheck", "--port", sim.LinkPath(), "--auto"});
    EXPECT_EQ(o.code, 2);
    // Only the start is compared, as more text may follow this message; the terminal message above
    // is compared whole.
    EXPECT_EQ(o.err.rfind("velmor: loopcheck needs --record FILE.json\n", 0), 0u) << o.err;
    // The first run named this file, yet its refusal came before anything was written.
    EXPECT_FALSE(fs::exists(folder / "r.json"));
}

} // namespace

// Input 0 at 50 % read 0.04 mA high (0.2 % of the span, within the 0.25 % tolerance), with a
// calibrator of 0.02 mA (U about 0.1 %): simple acceptance passes it; a guard band of U leaves
// it not decidable (exit 13), the record says by which rule, with the point's U and TUR.
TEST_F(VelmorLoopCheck, EachDecisionRuleIsWrittenWithThePointsUncertaintyAndTheGuardBandCanLeaveItUndecided)
{
    struct Case {
        const char* rule;
        int code;
        const char* result;
    };
    for (const Case& c : {Case{"simple", 0, "pass"}, Case{"guard-band", 13, "not decidable"}}) {
        SCOPED_TRACE(c.rule);
        std::filesystem::remove(folder / "record.json");
        SimProcess sim(5, {"--control", Fifo()});
        Arrive("AI0 10.04 mA");
        const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "50", "--equipment-accuracy", "0.02mA",
                                          "--decision-rule", c.rule}),
                              [&](pid_t) { Play({}, 1500ms); });
        EXPECT_EQ(o.code, c.code) << o.out << o.err;
        const Json record = Record();
        EXPECT_EQ(record["decision_rule"].get<std::string>(), c.rule);
        EXPECT_EQ(record["equipment_accuracy"].get<std::string>(), "0.02mA");
        ASSERT_EQ(record["points"].size(), 1u);
        const Json& p = record["points"][0];
        EXPECT_EQ(p["result"].get<std::string>(), c.result);
        EXPECT_NEAR(p["uncertainty"].get<double>(), 0.02, 0.0005);
        EXPECT_NEAR(p["uncertainty_pct"].get<double>(), 0.1, 0.003);
        EXPECT_NEAR(p["tur"].get<double>(), 2.5, 0.1);
        EXPECT_TRUE(p["tur_below_4"].get<bool>());
        EXPECT_EQ(record["result"].get<std::string>(), c.result);
        EXPECT_NE(o.out.find("U 0.100 %, TUR 2.5 (below 4): " + std::string(c.result)), std::string::npos) << o.out;
    }
}

// The control system's reading at each point, given as lines of standard input: a control
// system scaled 0..200 where the loop is 0..250 m3/h fails the loop at 50 % and 100 % though the
// module reads right; one scaled right passes it.
TEST_F(VelmorLoopCheck, AMisScaledControlSystemFailsItsLoop)
{
    struct Case {
        const char* shows;
        int code;
        const char* at50;
    };
    for (const Case& c : {Case{"0\n125\n250\n", 0, "pass"}, Case{"0\n100\n200\n", 8, "fail"}}) {
        std::filesystem::remove(folder / "record.json");
        SimProcess sim(5, {"--control", Fifo()});
        Arrive("AI0 0 mA");
        const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,50,100", "--range", "0=0..250 m3/h", "--hmi",
                                          "ask", "--hmi-tolerance", "0.5"}),
                              [&](pid_t) { Play({"AI0 10 mA", "AI0 20 mA"}, 1500ms); }, {HomeEntry()}, c.shows);
        EXPECT_EQ(o.code, c.code) << o.out << o.err;
        EXPECT_NE(o.out.find("AI0 at 50 %: the control system shows (m3/h)?"), std::string::npos) << o.out;
        const Json record = Record();
        ASSERT_EQ(record["points"].size(), 3u);
        EXPECT_EQ(record["hmi_tolerance_pct"].get<double>(), 0.5);
        const Json& p = record["points"][1];
        EXPECT_EQ(p["result"].get<std::string>(), "pass") << "the module reads right";
        EXPECT_EQ(p["hmi_result"].get<std::string>(), c.at50);
        EXPECT_EQ(p["hmi_reading"].get<double>(), c.code ? 100 : 125);
        EXPECT_NEAR(p["hmi_error_pct"].get<double>(), c.code ? -10 : 0, 1e-9);
        EXPECT_EQ(record["result"].get<std::string>(), c.code ? "fail" : "pass");
    }
}

// A transmitter that lags on the way down (the simulated loop reads 0.05 mA high when reached
// from above): each input's hysteresis is recorded, and a limit below it fails the input.
TEST_F(VelmorLoopCheck, HysteresisOnTheWayDownIsRecordedAndItsLimitFailsTheInput)
{
    SimProcess sim(5, {"--control", Fifo()});
    Set("hysteresis 0.05");
    Arrive("AI0 0 mA");
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--points", "0,50,100", "--down", "--tolerance", "0.5",
                                      "--hysteresis-limit", "0.1"}),
                          [&](pid_t) {
                              // Up 50, 100; down 100 (from 14 mA, below: nearer 75 %, not taken), 50 and 0 (from above).
                              Play({"AI0 10 mA", "AI0 20 mA", "AI0 14 mA", "AI0 20 mA", "AI0 10 mA", "AI0 0 mA"}, 1500ms);
                          });
    EXPECT_EQ(o.code, 8) << o.out << o.err;
    const Json record = Record();
    EXPECT_EQ(record["hysteresis_limit_pct"].get<double>(), 0.1);
    ASSERT_EQ(record["inputs"].size(), 1u);
    EXPECT_NEAR(record["inputs"][0]["hysteresis_pct"].get<double>(), 0.25, 1e-9);
    EXPECT_EQ(record["inputs"][0]["result"].get<std::string>(), "fail");
    for (const Json& p : record["points"]) EXPECT_EQ(p["result"].get<std::string>(), "pass") << p.dump();
    EXPECT_NE(o.err.find("AI0 hysteresis 0.250 %"), std::string::npos) << o.err;
}

TEST_F(VelmorLoopCheck, TheCalibrationOptionsThatCannotWorkAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--decision-rule", "guard-band"}, "--decision-rule guard-band needs --equipment-accuracy"},
        {{"--decision-rule", "strict"}, "bad --decision-rule (simple or guard-band)"},
        {{"--equipment-accuracy", "0.01%"}, "no such kind"},
        {{"--hysteresis-limit", "0.1"}, "--hysteresis-limit goes with --down"},
        {{"--hmi", "ask"}, "--hmi ask needs --range for AI0"},
        {{"--hmi", "show"}, "bad --hmi"},
        {{"--hmi-tolerance", "1"}, "--hmi-tolerance goes with --hmi ask"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"loopcheck", "--port", "/nonexistent/tty", "--auto", "--record",
                                         (folder / "r.json").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto o = Velmor(args);
        EXPECT_EQ(o.code, 2) << c.says;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    // A calibrator's figure in volts for a current loop is refused once the module is known.
    SimProcess sim(5, {});
    const auto o = Velmor(Check(sim, {"--inputs", "0", "--equipment-accuracy", "0.5mV"}));
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find("the loop's signal is in mA"), std::string::npos) << o.err;
}
