// velmor commission against the simulator playing a panel plugged in one module at a time, with
// its calibrator on the loops: the test answers velmor's prompts as a technician would (sets
// the signal asked, opens the loop), reads each record and the panel report back.

#include "LocalTime.h"
#include "LoopRecordFile.h"
#include "support/RecordSchema.h"
#include "support/SimProcess.h"
#include "support/TestJson.h"
#include "support/TestFolder.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// Starts velmor as a child process against a simulated line and compares its exit codes, printed
// lines, record files and reports with what the plan in the test's folder calls for. There are two
// ways to velmor: Run follows the growing output and answers prompts through the calibrator, while
// Velmor serves where no prompt needs an answer and gives stdout and stderr apart. A simulator has
// to be started before either, since both take its port. Runs within one test share that
// simulator's module settings and the records folder, so their order is part of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VelmorCommission : public ::testing::Test {
protected:
    // Every record a case wrote holds to the published schema.
    void TearDown() override { EXPECT_EQ(FolderRecordSchemaErrors(folder), ""); }
    void SetUp() override
    {
        std::ofstream(folder / "panel.csv") << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,range0\r\n"
                                               "P-01,11,19200,even,I20,4-20mA,FT-101,,,,0..250 m3/h\r\n"
                                               "P-02,12,19200,even,I20,0-20mA,,PT-102,,\r\n"
                                               "P-03,13,9600,none,I20,4-20mA,LT-103,,,\r\n";
    }

    // velmor with its output to a file, answered as it goes: "AI0 ...: set 12.000 mA" sets the
    // calibrator, "open the loop" opens it. `stopAt`: a line on which the run is interrupted
    // (SIGINT), as a technician's Ctrl-C. Returns the exit status; `out` what it printed, `err`
    // what it said on standard error.
    int Run(const SimProcess& sim, std::vector<std::string> more, const std::string& stopAt, std::string& out)
    {
        std::vector<std::string> args = {"commission", "--port", sim.LinkPath(), "--plan",
                                         (folder / "panel.csv").string(), "--record", (folder / "records").string(),
                                         "--auto", "--points", "50", "--settle", "0.3", "--technician", "A. Tech"};
        args.insert(args.end(), more.begin(), more.end());
        const std::string output = (folder / "out.txt").string();
        const pid_t pid = SpawnVelmor(args, output, -1, (folder / "err.txt").string());
        if (pid < 0) return -1;
        const std::regex set("(AI[0-3])[^:\n]*: set ([0-9.]+) mA\n"), open("(AI[0-3])[^:\n]*: open the loop[^\n]*\n");
        size_t seen = 0;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            out = FileText(output);
            for (size_t end; (end = out.find('\n', seen)) != std::string::npos; seen = end + 1) {
                const std::string line = out.substr(seen, end + 1 - seen);
                std::smatch m;
                if (std::regex_match(line, m, set)) {
                    // From away, as a calibrator is brought to the point: velmor takes only a
                    // signal it saw arrive.
                    const double mA = std::stod(m[2].str());
                    Calibrate(m[1].str() + (mA >= 10 ? " 2 mA" : " 18 mA"));
                    std::this_thread::sleep_for(400ms);
                    Calibrate(m[1].str() + " " + m[2].str() + " mA");
                }
                else if (std::regex_match(line, m, open)) Calibrate(m[1].str() + " 3.5 mA");
                if (!stopAt.empty() && line.find(stopAt) != std::string::npos) ::kill(pid, SIGINT);
            }
            if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(20ms);
        }
        out = FileText(output);
        err = FileText(folder / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Calibrate(const std::string& line) const { std::ofstream(Fifo()) << line << "\n"; }
    std::string Fifo() const { return (folder / "calibrator").string(); }

    std::string err;
    // Has to stay above `folder`: members are initialised in the order they are declared, and
    // `folder` is bound by a call on this object.
    TestFolder own{"commission"};
    const fs::path& folder = own.Path();
};

TEST_F(VelmorCommission, ThreeModulesPluggedInOneAtATimeAreSetCheckedAndAnInterruptedRunGoesOnWhereItStopped)
{
    SimProcess sim(5, {"--panel", "3", "--control", Fifo()});
    std::string out;
    // Interrupted while it waits for the third module.
    EXPECT_EQ(Run(sim, {}, "connect the module for P-03 now", out), 130) << out;
    EXPECT_NE(out.find("P-01: connect the module for P-01 now (it answers at ID 1, 9600 baud, parity none)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("P-01: KVT-6150-I20, mode 0-20mA at ID 1, 9600 baud, parity none, set to KVT-6150-I20, mode "
                       "4-20mA at ID 11, 19200 baud, parity even\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ID 12: confirmed, read back\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(folder / "records" / "P-02.json"));
    EXPECT_FALSE(fs::exists(folder / "records" / "P-03.json"));
    // It says where it stopped: waiting for the third module, or reading it as it came.
    EXPECT_NE(err.find("velmor: interrupted "), std::string::npos) << err;
    EXPECT_NE(err.find("ID 1, 9600 baud, parity none"), std::string::npos) << err;
    // The report as far as the run got: the third module not reached, so nothing is proven of it.
    const std::string sofar = FileText(folder / "records" / "panel.html");
    EXPECT_NE(sofar.find("<p class=\"verdict open\">INCOMPLETE</p>"), std::string::npos) << sofar;
    EXPECT_NE(sofar.find("not checked"), std::string::npos);

    // Run again: the first two are done, the third is connected (it is on the line by now),
    // set and checked, and the panel report lists all three.
    EXPECT_EQ(Run(sim, {}, "", out), 0) << out;
    EXPECT_NE(out.find("P-01: checked before (record "), std::string::npos) << out;
    EXPECT_NE(out.find("P-02: checked before (record "), std::string::npos) << out;
    EXPECT_NE(out.find("ID 13: confirmed, read back\n"), std::string::npos) << out;
    EXPECT_NE(out.find("AI0 LT-103 wire break: 3.500 mA: pass\n"), std::string::npos) << out;

    struct Expected {
        const char* module;
        int id, input;
        const char* tag;
        size_t points; // the 4~20mA mode adds the wire-break step
    };
    const Expected modules[] = {{"P-01", 11, 0, "FT-101", 2}, {"P-02", 12, 1, "PT-102", 1}, {"P-03", 13, 0, "LT-103", 2}};
    for (const Expected& e : modules) {
        SCOPED_TRACE(e.module);
        SavedLoopRecord record;
        std::string error;
        ASSERT_TRUE(ParseLoopRecord(FileText(folder / "records" / (std::string(e.module) + ".json")), record, error))
            << error;
        EXPECT_EQ(record.header.id, e.id);
        EXPECT_EQ(record.header.technician, "A. Tech");
        EXPECT_EQ(record.header.tags[e.input], e.tag);
        ASSERT_EQ(record.asFound.points.size(), e.points);
        EXPECT_EQ(record.asFound.points[0].step.input, e.input);
        EXPECT_EQ(record.asFound.result, "pass");
    }
    const std::string report = FileText(folder / "records" / "panel.html");
    EXPECT_NE(report.find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
    EXPECT_NE(report.find("<td><span class=\"nb\">KVT-6150-I20,</span> mode <span class=\"nb\">0-20mA</span> at ID "
                          "12, 19200 baud, parity even</td>"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("<span class=\"nb\">AI0 LT-103</span>: <span class=\"pass\">pass</span>"), std::string::npos);
    EXPECT_NE(report.find("<h1>Panel commissioning: panel</h1>"), std::string::npos) << "named after the plan";
    EXPECT_EQ(report.find(".csv</h1>"), std::string::npos);

    // Each record names its module as the plan does, and its report's heading the module's tag.
    int64_t lastEndMs = 0;
    for (const Expected& e : modules) {
        SCOPED_TRACE(e.module);
        const std::string text = FileText(folder / "records" / (std::string(e.module) + ".json"));
        const Json record = Json::parse(text);
        EXPECT_EQ(record["module"]["tag"].get<std::string>(), e.module);
        EXPECT_EQ(record["panel"]["name"].get<std::string>(), "panel");
        EXPECT_EQ(record["panel"]["plan"].get<std::string>(), "panel.csv");
        EXPECT_NE(FileText(folder / "records" / (std::string(e.module) + ".html"))
                      .find(std::string("<h1>Loop check: ") + e.module + ": KVT-6150-I20, ID " + std::to_string(e.id)),
                  std::string::npos);
        SavedLoopRecord saved;
        std::string error;
        ASSERT_TRUE(ParseLoopRecord(text, saved, error)) << error;
        lastEndMs = std::max(lastEndMs, saved.header.endMs);
    }
    // Remade on the finished panel by a run given a calibrator and a witness that none of its
    // records has: the report says only what the records hold, dated by the last one's end.
    EXPECT_EQ(Run(sim, {"--equipment", "Cal 9, SN 77", "--witness", "W. Later"}, "", out), 0) << out;
    const std::string remade = FileText(folder / "records" / "panel.html");
    EXPECT_EQ(remade.find("W. Later"), std::string::npos) << remade;
    EXPECT_EQ(remade.find("Cal 9"), std::string::npos) << remade;
    EXPECT_NE(remade.find("<dt>Technician</dt><dd>A. Tech</dd>"), std::string::npos) << remade;
    EXPECT_NE(remade.find("<dt>Date</dt><dd>" + LocalTimeText(lastEndMs) + " <span class=\"made\">(made on "),
              std::string::npos)
        << remade;
    // A record edited by hand, however consistently, is told from one as written; one of an
    // earlier program, without a digest, is not sealed.
    {
        const fs::path p2 = folder / "records" / "P-02.json", p3 = folder / "records" / "P-03.json";
        Json edited = Json::parse(FileText(p2));
        edited["technician"] = "B. Other";
        std::ofstream(p2, std::ios::trunc) << edited.dump(2);
        Json unsealed = Json::parse(FileText(p3));
        unsealed.erase("digest");
        unsealed["schema"] = "velmor-loop-check/2"; // an earlier program's, which had no seal
        std::ofstream(p3, std::ios::trunc) << unsealed.dump(2);
        const auto o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "panel.csv").string(), "--check",
                               "--ids", "1-3", "--record", (folder / "records").string()});
        EXPECT_NE(o.err.find("velmor: P-02: record " + p2.string() + ": altered after it was written\n"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("velmor: P-03: record " + p3.string() + ": not sealed\n"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("P-01: record"), std::string::npos) << o.err;
        const std::string checked = FileText(folder / "records" / "panel-check.html");
        EXPECT_NE(checked.find("P-02.json</span> <span class=\"fail\">(altered after it was written)</span>"),
                  std::string::npos)
            << checked;
        EXPECT_NE(checked.find("<p class=\"verdict open\">INCOMPLETE</p>"), std::string::npos) << "an altered record proves nothing";
    }

    // One module redone: a new check, the earlier record kept beside it as the new one's previous.
    EXPECT_EQ(Run(sim, {"--only", "P-02"}, "", out), 0) << out << err;
    EXPECT_EQ(out.find("P-01"), std::string::npos) << out;
    EXPECT_NE(out.find("P-02: checked again; the earlier record is kept as " + (folder / "records").string() +
                       "/P-02-before-"),
              std::string::npos)
        << out;
    {
        SavedLoopRecord record;
        std::string error;
        ASSERT_TRUE(ParseLoopRecord(FileText(folder / "records" / "P-02.json"), record, error)) << error;
        EXPECT_EQ(record.asFound.result, "pass");
        EXPECT_NE(record.header.previousRecord.find("P-02-before-"), std::string::npos);
    }
    EXPECT_EQ(Run(sim, {"--only", "P-09"}, "", out), 2) << out;
    EXPECT_EQ(err, "velmor: --only P-09: the plan has no module P-09\n");

    // The line as the plan has it; then a plan that differs, and a module it does not have.
    auto o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "panel.csv").string(), "--check",
                     "--ids", "1-14"});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "P-01: as planned (KVT-6150-I20, mode 4-20mA at ID 11, 19200 baud, parity even)\n"
                     "P-02: as planned (KVT-6150-I20, mode 0-20mA at ID 12, 19200 baud, parity even)\n"
                     "P-03: as planned (KVT-6150-I20, mode 4-20mA at ID 13, 9600 baud, parity none)\n");
    std::ofstream(folder / "other.csv") << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
                                           "P-01,11,19200,even,I20,0-20mA,FT-101,,,\n"
                                           "P-02,12,9600,none,I20,0-20mA,,PT-102,,\n"
                                           "P-09,9,9600,none,I20,0-20mA,,,,\n";
    o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "other.csv").string(), "--check", "--ids",
                "1-14", "--record", (folder / "check").string()});
    EXPECT_EQ(o.code, 9) << o.out << o.err;
    EXPECT_EQ(o.out, "P-01: other settings (KVT-6150-I20, mode 4-20mA at ID 11, 19200 baud, parity even)\n"
                     "P-02: other settings (KVT-6150-I20, mode 0-20mA at ID 12, 19200 baud, parity even)\n"
                     "P-09: missing (no answer (time-out))\n"
                     "extra: KVT-6150-I20, mode 4-20mA at ID 13, 9600 baud, parity none\n");
    EXPECT_NE(FileText(folder / "check" / "panel-check.html").find("<td class=\"fail\">extra</td>"), std::string::npos);
}

TEST_F(VelmorCommission, APlanIDThatAnotherModuleAnswersIsRefusedAndABadPlanSaysItsLine)
{
    SimProcess sim(5, {"--panel", "2", "--module", "id=11,model=V10,baud=19200,parity=even"});
    std::string out;
    auto o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "panel.csv").string(), "--record",
                     (folder / "records").string(), "--auto"});
    EXPECT_EQ(o.code, 11) << o.out << o.err;
    EXPECT_EQ(o.err, "velmor: P-01: ID 11, 19200 baud, parity even answers as a KVT-6150-V10, not the planned "
                     "KVT-6150-I20: another module has the plan's ID; nothing was written\n");
    struct Case {
        const char* plan;
        const char* error;
    };
    const Case cases[] = {
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2\nA,1,9600,none,I20,0-20mA,,,\n",
         "1: the header names no column \"ai3\""},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nA,1,9601,none,I20,0-20mA,,,,\n",
         "2: baud \"9601\" is not one of the module's"},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n../x,1,9600,none,I20,0-20mA,,,,\n",
         "2: module \"../x\" cannot name a record file"},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nA,1,9600,none,I20,0-20mA,,,,\n\"B\n\",1,9600,none,V10,,,,,\n",
         "3: module \"B\n\" cannot name a record file"},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nA,1,9600,none,I20,0-20mA,,,,\nB,1,9600,none,V10,,,,,\n",
         "3: ID 1 at 9600 baud is planned for two modules"},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,factory_parity\nA,1,9600,none,I20,0-20mA,,,,,mark\n",
         "2: factory_parity \"mark\" is not none, odd or even"},
        {"module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nPanel,1,9600,none,I20,0-20mA,,,,\n",
         "2: module \"Panel\" is the name of the panel's own report"},
        {"\xEF\xBB\xBFmodule,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nA,1,9601,none,I20,0-20mA,,,,\n",
         "2: baud \"9601\" is not one of the module's"}, // "CSV UTF-8": past the byte-order mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        std::ofstream(folder / "bad.csv", std::ios::trunc) << c.plan;
        o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "bad.csv").string(), "--check"});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err.rfind("velmor: " + (folder / "bad.csv").string() + ":" + c.error, 0), 0u) << o.err;
    }
    // Every row's fault at once; a plan saved with semicolons (as spreadsheets do where the comma
    // is the decimal sign) reads as one with commas.
    std::ofstream(folder / "bad.csv", std::ios::trunc)
        << "module;id;baud;parity;model;mode;ai0;ai1;ai2;ai3\nA;1;9601;none;I20;0-20mA;;;;\nB;2;9600;none;I20;0-21mA;;;;\n";
    o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "bad.csv").string(), "--check"});
    EXPECT_EQ(o.code, 2);
    const std::string file = (folder / "bad.csv").string();
    EXPECT_EQ(o.err, "velmor: " + file + ":2: baud \"9601\" is not one of the module's\nvelmor: " + file +
                         ":3: mode \"0-21mA\" is not 0-20mA or 4-20mA\n");
}

TEST_F(VelmorCommission, APlanThatPutsAModuleWhereANewOneAnswersIsRefusedBeforeAnythingIsWritten)
{
    // Planned at the factory setting, the first module would be "found" there unset, the second
    // taken for it and set away, and a third never checked: a panel pass for loops never proven.
    SimProcess sim(5, {"--panel", "3", "--control", Fifo()});
    struct Case {
        const char* name;
        const char* plan;
        const char* error;
    };
    const Case cases[] = {
        {"at velmor's factory setting",
         "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nAI-01,1,9600,none,I20,0-20mA,FT-1,,,\n"
         "AI-02,2,9600,none,I20,0-20mA,FT-2,,,\nAI-03,3,9600,none,I20,0-20mA,FT-3,,,\n",
         "2: AI-01 is planned at ID 1, 9600 baud, parity none, where a new module answers: the next module "
         "would answer there too"},
        {"at another row's factory setting",
         "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,factory_id\nAI-01,5,9600,none,I20,0-20mA,FT-1,,,,7\n"
         "AI-02,7,9600,none,I20,0-20mA,FT-2,,,,\n",
         "3: AI-02 is planned at ID 7, 9600 baud, parity none, where a new module answers: the next module "
         "would answer there too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / "panel.csv", std::ios::trunc) << c.plan;
        std::string out;
        EXPECT_EQ(Run(sim, {}, "", out), 2) << out;
        // The same command again, this time with stderr kept apart so that the whole message can
        // be compared. Repeating it is harmless here because a refused plan changes nothing.
        const auto o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "panel.csv").string(),
                               "--record", (folder / "records").string(), "--auto"});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err, "velmor: " + (folder / "panel.csv").string() + ":" + c.error + "\n");
        EXPECT_FALSE(fs::exists(folder / "records" / "AI-01.json"));
    }
    // The first module is still new, at the factory setting: nothing was set.
    const auto o = Velmor({"get", "--port", sim.LinkPath()});
    EXPECT_EQ(o.code, 0) << o.err;
}

// Three runs on one simulator: refused, confirmed with --yes, then accepted without it. The last
// passes because of the record the second one wrote.
TEST_F(VelmorCommission, AModuleAtItsPlanSettingWithoutARecordIsCheckedOnlyWhenConfirmed)
{
    // Something answers at P-02's setting before P-02 was asked for: a stray module, or the
    // right one set by hand. Without a terminal and without --yes the run stops and says so.
    SimProcess sim(5, {"--id", "12", "--baud", "19200", "--parity", "even", "--control", Fifo()});
    std::ofstream(folder / "panel.csv", std::ios::trunc) << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
                                                            "P-02,12,19200,even,I20,0-20mA,,PT-102,,\n";
    std::string out;
    EXPECT_EQ(Run(sim, {}, "", out), 9) << out;
    // A record left by the refused run would make the next run take the module as checked before,
    // without asking.
    EXPECT_FALSE(fs::exists(folder / "records" / "P-02.json"));
    const auto o = Velmor({"commission", "--port", sim.LinkPath(), "--plan", (folder / "panel.csv").string(), "--record",
                           (folder / "records").string(), "--auto"});
    EXPECT_EQ(o.code, 9);
    EXPECT_NE(o.err.find("velmor: P-02: KVT-6150-I20, mode 0-20mA at ID 12, 19200 baud, parity even answers at the "
                         "plan setting of P-02 and has no record here: connect the right module, or give --yes to "
                         "take it as P-02\n"),
              std::string::npos)
        << o.err;
    // Confirmed: taken and checked.
    EXPECT_EQ(Run(sim, {"--yes"}, "", out), 0) << out;
    EXPECT_NE(out.find("P-02: found at ID 12 before it was connected: is it the module for P-02? yes (--yes)\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(folder / "records" / "P-02.json"));
    // Its record is its own now: the next run takes it as checked before, no question asked.
    EXPECT_EQ(Run(sim, {}, "", out), 0) << out;
    EXPECT_NE(out.find("P-02: checked before"), std::string::npos) << out;
}

// The plan moves the module from ID 7 at 19200 baud to ID 20 at 9600. The row has no tags, so
// there is no loop to set and the simulator is started without a calibrator.
TEST_F(VelmorCommission, AModuleThatComesAtAFactorySettingOfItsOwnIsFoundThereAsThePlanSays)
{
    SimProcess sim(5, {"--id", "7", "--baud", "19200"});
    // factory_parity is left out, and the prompt expected below shows parity none in its place.
    std::ofstream(folder / "panel.csv", std::ios::trunc)
        << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,factory_id,factory_baud\n"
           "P-20,20,9600,none,I20,0-20mA,,,,,7,19200\n";
    std::string out;
    EXPECT_EQ(Run(sim, {}, "", out), 0) << out;
    EXPECT_NE(out.find("P-20: connect the module for P-20 now (it answers at ID 7, 19200 baud, parity none)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ID 20: confirmed, read back\n"), std::string::npos) << out;
    EXPECT_NE(FileText(folder / "records" / "panel.html").find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
}

// The simulator plays a plan's own panel: each module plugged in is of the model its row plans.
TEST_F(VelmorCommission, TheSimulatorPlugsInThePlansModulesEachOfItsPlannedModel)
{
    std::ofstream(folder / "panel.csv", std::ios::trunc) << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
                                                            "P-01,11,19200,even,I20,4-20mA,FT-101,,,\n"
                                                            "P-02,12,19200,even,V10,,,,,\n";
    SimProcess sim(5, {"--panel-plan", (folder / "panel.csv").string(), "--control", Fifo()});
    std::string out;
    EXPECT_EQ(Run(sim, {}, "", out), 0) << out;
    EXPECT_NE(out.find("P-02: KVT-6150-V10 at ID 1, 9600 baud, parity none, set to KVT-6150-V10 at ID 12, 19200 baud, "
                       "parity even\n"),
              std::string::npos)
        << out;
    EXPECT_NE(FileText(folder / "records" / "panel.html").find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);
}

// The front page's quick path: its example plan against its simulated panel, then its gateway
// command's line setting reading the three modules where the plan put them.
TEST_F(VelmorCommission, TheFrontPagesPlanCommissionsTheFrontPagesPanelAndItsGatewayReadsEveryModule)
{
    // The published example itself is used, so a change to its module names, IDs or line settings
    // has to be matched below. overwrite_existing is needed because SetUp has already written a
    // panel.csv; without it the copy throws.
    fs::copy_file(fs::path(VELMOR_SOURCE_DIR) / "docs" / "examples" / "panel.csv", folder / "panel.csv",
                  fs::copy_options::overwrite_existing);
    SimProcess sim(5, {"--panel", "3", "--control", Fifo()});
    std::string out;
    EXPECT_EQ(Run(sim, {"--points", "0,100"}, "", out), 0) << out;
    for (const char* module : {"AI-PANEL3-01", "AI-PANEL3-02", "AI-PANEL3-03"})
        EXPECT_TRUE(fs::exists(folder / "records" / (std::string(module) + ".json"))) << module;
    EXPECT_NE(FileText(folder / "records" / "panel.html").find("<p class=\"verdict pass\">PASS</p>"), std::string::npos);

    // One command has one baud rate and parity for the line, so this succeeds only if all three
    // modules were set to 19200 baud, even, at IDs 11 to 13.
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "11-13", "--count", "1", "--baud", "19200",
                           "--parity", "even", "--csv"});
    EXPECT_EQ(o.code, 0) << o.err;
    // The CSV header and one sample from each of the three modules: 1 + 3 = 4.
    EXPECT_EQ(Lines(o.out).size(), 4u) << o.out;
}

} // namespace

