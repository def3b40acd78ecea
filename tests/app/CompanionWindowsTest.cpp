// The windows beside the main dialog, through the real dialog on its line with simulated
// modules on the far end: polling feeds the trend and the session log, Find module searches the
// line on the dialog's own channel, "Use" takes a found module into the dialog, Cancel stops.
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "FindWindow.h"
#include "LoopCheckWindow.h"
#include "PanelWindow.h"
#include "ReportOpener.h"
#include "TrendView.h"
#include "TrendWindow.h"
#include "resource.h"
#ifndef _WIN32
#include "support/RecordSchema.h"
#endif
#include "support/ConfigDialogHost.h"
#include "support/DialogDriver.h"
#include "support/TestJson.h"
#include "support/ModulePeer.h"
#include "support/TestLines.h"
#include "PortMap.h"
#include "support/ServerLine.h"
#ifndef _WIN32
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/FreePort.h"
#include "support/VelmorRun.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif

namespace {

using namespace dialog_driver;
namespace fs = std::filesystem;

// Baud rate and parity are given as plain values and turned into the indexes that ModuleSettings
// holds. Both results are cut to a byte unchecked, so a test passes only rates and parities that
// the module has.
ModuleSettings Module(Model model, uint8_t id, uint32_t baud, char parity, uint8_t mode = 0)
{
    ModuleSettings s;
    s.model = model;
    s.id = id;
    s.baudIndex = static_cast<uint8_t>(ModuleBaudIndex(baud));
    s.parityIndex = static_cast<uint8_t>(ModuleParityIndex(parity));
    s.mode = mode;
    return s;
}

// Binary mode keeps the '\r' at the end of each row on every platform, and the tests look for it.
// A final newline adds no empty entry, so a log of n rows gives n + 1 lines with its header. A
// file that cannot be opened gives an empty list.
std::vector<std::string> FileLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

class CompanionWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test's body from running, while TearDown still runs.
        ASSERT_TRUE(lines.Ready(0));
        StartDialog(lines.Com(0));
        // The test's name is part of the path, so no two tests of this fixture share a folder.
        // What an earlier run left under the same name is removed before the folder is made.
        folder = fs::temp_directory_path() /
                 ("velmor-companions-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The order matters: the dialog goes first, while its far end still exists, and the folder
        // last, because some tests end with their log still on and Windows does not remove a file
        // that is open.
        host.Stop();
        peer.reset();
        fs::remove_all(folder);
    }
    // ASSERT_TRUE leaves only this helper. Called from SetUp, a failure keeps the test from
    // running; called from a test's body, the lines after the call still run.
    void StartDialog(unsigned com) { ASSERT_TRUE(host.Start(com)); }
    void Serve(std::vector<SimulatedModule> modules)
    {
        peer = std::make_unique<ModulePeer>(lines, 0, std::move(modules));
    }
    std::string Text(int id) { return dlg->GetDlgItemText(id); }
    // The log command's text tells the state: "Stop logging" while a log is written, "Log to
    // CSV..." otherwise. An empty string means that the menu has no such item.
    std::string LogItemText()
    {
        for (const CMenu::Item& item : dlg->GetSystemMenu(FALSE)->Items())
            if (item.id == IDM_LOG) return item.text;
        return {};
    }
    // The windows that the commands of the window menu show.
    TrendWindow* ShowTrend()
    {
        // The window is opened by the menu's own command, so the test takes the user's path. The
        // result is null when the dialog has no companion windows, which the caller has to check.
        dlg->OnSysCommand(IDM_TREND, 0);
        return dlg->Companions() ? dlg->Companions()->Trend() : nullptr;
    }
    // The Loop check window on the simulated module at ID 1, its inputs fed by `source`.
    template <typename Source>
    LoopCheckWindow* ShowLoopCheck(Source source)
    {
        // The module is on the line before the port opens, and the port is open before the check
        // can start: Start() refuses with a closed port. Mode 0 spans 0 to 20 mA, so the points of
        // these tests are plain fractions of 20: 25 % is 5 mA.
        Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N', 0), source)});
        Click(*dlg, IDC_OPEN);
        dlg->OnSysCommand(IDM_LOOP, 0);
        return dlg->Companions() ? dlg->Companions()->LoopCheck() : nullptr;
    }
    FindWindow* ShowFind()
    {
        dlg->OnSysCommand(IDM_FIND, 0);
        return dlg->Companions() ? dlg->Companions()->Find() : nullptr;
    }

    // Declared before the peer, which is built on it, so that it is destroyed after the peer.
    TestLines lines;
    std::unique_ptr<ModulePeer> peer;
    ConfigDialogHost host;
    // References to the host's own pointers, not copies: after another StartDialog they show what
    // the host holds then.
    std::unique_ptr<CConfigDlg>& dlg = host.dlg;
    std::unique_ptr<BoxWatch>& watcher = host.watcher;
    fs::path folder;
};

TEST_F(CompanionWindows, PollingFillsTheTrendAndTheLogWithTheModulesValues)
{
    // In this mode 0 counts are 4 mA and 20000 counts are 20 mA, so 10000 gives 4 + 16 * 10000 /
    // 20000 = 12 mA. 65036 does not fit a signed 16-bit number and stands for 65036 - 65536 =
    // -500, below the span.
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N', 1), FixedInputs({0, 10000, 20000, 65036}))});
    Choose(*dlg, IDC_MODE, 1); // the module's 4~20mA mode
    // The space and the comma in the name must come through to the window title unchanged.
    const fs::path csv = folder / "session, one.csv";
    ASSERT_TRUE(dlg->LogTo(csv.string()));
    EXPECT_NE(dlg->GetWindowText().find("logging to " + csv.string()), std::string::npos) << dlg->GetWindowText();
    EXPECT_EQ(LogItemText(), "Stop logging");

    TrendWindow* trend = ShowTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(trend->IsShown());
    // The trend window has no interval of its own: the choice goes to the dialog, and the timer
    // armed by the Polling button below must use it.
    trend->ChoosePollInterval(100);
    EXPECT_EQ(dlg->PollInterval(), 100u);

    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 100u);
    // Eight replies at 100 ms take about a second; the 10 seconds only leave room for a slow
    // machine.
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 8; }, 10000));
    // The same button stops polling. A read may still be out, and its reply has to arrive before
    // logging ends, or the store would hold one sample more than the file has rows.
    Click(*dlg, IDC_POLLING);
    Pump(*dlg, 150); // the last reply
    dlg->OnSysCommand(IDM_LOG, 0); // stops logging
    EXPECT_EQ(dlg->GetWindowText().find("logging"), std::string::npos);
    EXPECT_EQ(LogItemText(), "Log to CSV...");

    const ReadRecorder& recorder = dlg->Recorder();
    const size_t samples = recorder.Store().Size();
    ASSERT_GE(samples, 8u);
    // Each good reply is one sample in the store; with the failure counts at zero below, no read
    // was lost on the way.
    EXPECT_EQ(recorder.Counts().replies, samples);
    EXPECT_EQ(recorder.Counts().noResponse + recorder.Counts().checkFailures + recorder.Counts().exceptions, 0u);
    const TrendSample& last = recorder.Store().At(samples - 1);
    EXPECT_FLOAT_EQ(last.value[0], 4.0f);
    EXPECT_FLOAT_EQ(last.value[1], 12.0f);
    EXPECT_FLOAT_EQ(last.value[2], 20.0f);
    EXPECT_EQ(last.mark[3], RangeMark::FailureLow); // -500 counts: 3.6 mA
    // Column 0 carries the range mark after the value, column 1 the value alone, as the two texts
    // for AI3 show.
    EXPECT_EQ(trend->ValueText(1, 0), "12 mA");
    EXPECT_EQ(trend->ValueText(3, 0), "3.6 mA (failure low)");
    EXPECT_EQ(trend->ValueText(3, 1), "3.6 mA");
    EXPECT_EQ(trend->CountsText(),
              "Replies " + std::to_string(samples) + "    No response! 0    Check failures 0    Exceptions 0");
    // The chart draws every channel in its colour.
    for (int c = 0; c < kTrendChannels; ++c) EXPECT_TRUE(trend->ChartShows(TrendChannelRgb(c))) << "AI" << c;

    const auto rows = FileLines(csv);
    // One row for each sample, and the header.
    ASSERT_EQ(rows.size(), samples + 1);
    // Row 0 is the header. The comparison starts at the comma before the port, so what stands in
    // front of it is left open. AI3 keeps its raw 65036 among the counts, while its converted
    // value is 3.6.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(",COM" + std::to_string(lines.Com(0)) +
                               ",1,KVT-6150-I20,4~20mA,0,10000,20000,65036,4,12,20,3.6,mA,AI3 failure low,ok\r"),
                  std::string::npos)
            << rows[i];
}

TEST_F(CompanionWindows, PollingTheSimulatorProgramFillsTheTrendWithItsWaveform)
{
    // The velmor-sim program on its own line: on Linux started here, under Wine the one the
    // test script links as a COM port.
#ifdef _WIN32
    const unsigned com = ComFromEnvironment("VELMOR_TEST_SIM_COM", 0);
    // The skip leaves the test here, before a second dialog is started; TearDown still runs.
    if (com == 0) GTEST_SKIP() << "no simulator linked (VELMOR_TEST_SIM_COM)";
#else
    const unsigned com = 5;
    SimProcess sim(com, {"--waveform"});
    PortMap map;
    map.Assign(com, sim.LinkPath());
    // The map has to be in place before StartDialog, which is given only the COM number and not
    // the link's path.
    PortMap::InstallForProcess(map);
#endif
    // SetUp has already started a dialog on the test line. This start is for the simulator's port,
    // and the lines below reach it through the same `dlg`.
    StartDialog(com);
    const fs::path csv = folder / "simulator.csv";
    ASSERT_TRUE(dlg->LogTo(csv.string()));
    TrendWindow* trend = ShowTrend();
    ASSERT_NE(trend, nullptr);
    trend->ChoosePollInterval(100);
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    // Twelve replies at 100 ms spread the samples over more than a second, long enough for the
    // waveform to show different values on each input.
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 12; }, 15000));
    Click(*dlg, IDC_POLLING);
    Pump(*dlg, 150);
    dlg->LogTo("");

    const ReadRecorder& recorder = dlg->Recorder();
    EXPECT_EQ(recorder.Counts().noResponse + recorder.Counts().checkFailures + recorder.Counts().exceptions, 0u);
    // The waveform moves: over a second and more each input took more than one value.
    for (int c = 0; c < kTrendChannels; ++c)
        EXPECT_LT(recorder.Store().Stats(c).min, recorder.Store().Stats(c).max) << "AI" << c;
    EXPECT_NE(trend->ValueText(0, 1), trend->ValueText(0, 2));
    const auto rows = FileLines(csv);
    ASSERT_EQ(rows.size(), recorder.Counts().replies + 1);
    EXPECT_NE(rows.back().find(",ok\r"), std::string::npos) << rows.back();
}

// A simulated module behind a real serial device server, its endpoint mapped as a COM number:
// on Linux the test's own velmor-sim and ser2net, under Wine the script's.
TEST_F(CompanionWindows, TheDialogCallsAndPollsAModuleBehindASerialDeviceServerThroughItsComNumber)
{
    for (const ServerKind kind : {ServerKind::Raw, ServerKind::Rfc2217}) {
        ServerLine server(kind);
        ASSERT_FALSE(server.Url().empty()) << ServerLine::Missing();
        const unsigned com = 20;
        const PortMap before = PortMap::Process();
        PortMap map = before;
        map.Assign(com, server.Url());
        PortMap::InstallForProcess(map);
        host.Stop();
        StartDialog(com);
        ASSERT_EQ(Text(IDC_PORT), "COM20") << server.Url();
        Click(*dlg, IDC_OPEN);
        ASSERT_TRUE(dlg->PortIsOpen()) << server.Url();
        Click(*dlg, IDC_CALL_MODULE);
        EXPECT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_STATUS) == "[parameter] read success!"; }, 5000))
            << server.Url() << ": " << Text(IDC_STATUS);
        EXPECT_EQ(Text(IDC_MODULE_ID), "1");
        Click(*dlg, IDC_POLLING);
        EXPECT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 4; }, 10000)) << server.Url();
        Click(*dlg, IDC_POLLING);
        const ReadCounts counts = dlg->Recorder().Counts();
        EXPECT_EQ(counts.noResponse + counts.checkFailures + counts.exceptions, 0u) << server.Url();
        Click(*dlg, IDC_OPEN); // Close
        host.Stop();
        PortMap::InstallForProcess(before);
    }
}

#ifdef VELMOR_CLI_PATH
// A COM number mapped to a Modbus TCP gateway (velmor's own line access, in front of the
// simulator): the dialog's RTU frames go as Modbus TCP, the replies come back as RTU frames,
// and the port's tooltip says what it is.
TEST_F(CompanionWindows, TheDialogCallsAndPollsAModuleThroughAModbusTcpGateway)
{
    SimProcess sim(21, {});
    const uint16_t port = FreeLocalPort();
    const std::filesystem::path err = std::filesystem::temp_directory_path() / ("velmor-gw-" + std::to_string(::getpid()));
    const pid_t gateway = SpawnVelmor({"read", "--port", sim.LinkPath(), "--interval", "200", "--count", "0", "--line-access",
                                       "127.0.0.1:" + std::to_string(port)},
                                      "/dev/null", -1, err.string());
    ASSERT_GT(gateway, 0);
    const std::string url = "modbus://127.0.0.1:" + std::to_string(port);
    const unsigned com = 20;
    const PortMap before = PortMap::Process();
    PortMap map = before;
    map.Assign(com, url);
    PortMap::InstallForProcess(map);
    host.Stop();
    StartDialog(com);
    ASSERT_EQ(Text(IDC_PORT), "COM20");
    EXPECT_EQ(map.DisplayPathOf(com), url + " (a Modbus TCP gateway)");
    // The gateway is up once it takes a connection.
    for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        Click(*dlg, IDC_OPEN);
        if (dlg->PortIsOpen()) break;
    }
    ASSERT_TRUE(dlg->PortIsOpen());
    Click(*dlg, IDC_CALL_MODULE);
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_STATUS) == "[parameter] read success!"; }, 5000)) << Text(IDC_STATUS);
    EXPECT_EQ(Text(IDC_MODULE_ID), "1");
    Click(*dlg, IDC_POLLING);
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 4; }, 10000));
    Click(*dlg, IDC_POLLING);
    const ReadCounts counts = dlg->Recorder().Counts();
    EXPECT_EQ(counts.noResponse + counts.checkFailures + counts.exceptions, 0u);
    Click(*dlg, IDC_OPEN); // Close
    host.Stop();
    PortMap::InstallForProcess(before);
    ::kill(gateway, SIGTERM);
    ::waitpid(gateway, nullptr, 0);
    std::filesystem::remove(err);
}
#endif

// No module is served, so neither read gets an answer. The two end differently: the first is given
// up when the next read is sent, the second because the user closes the port, and only the first
// counts against the module.
TEST_F(CompanionWindows, AReadThatGoesUnansweredIsCountedAndLogged)
{
    const fs::path csv = folder / "silent.csv";
    ASSERT_TRUE(dlg->LogTo(csv.string()));
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_READ);
    Pump(*dlg, 150);
    Click(*dlg, IDC_READ); // nobody answered the first
    Pump(*dlg, 150);
    Click(*dlg, IDC_OPEN); // closing ends the second: the dialog's doing
    EXPECT_EQ(dlg->Recorder().Counts().noResponse, 1u);
    EXPECT_EQ(dlg->Recorder().Counts().interrupted, 1u);
    const auto rows = FileLines(csv);
    // The header and one row for each read: a read that failed is logged too.
    ASSERT_EQ(rows.size(), 3u);
    // Eleven commas enclose ten empty fields: four counts, four values, the unit and the marks, in
    // the order of a good row. Only the result at the end is filled in.
    EXPECT_NE(rows[1].find(",,,,,,,,,,,no response\r"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(",,,,,,,,,,,interrupted\r"), std::string::npos) << rows[2];
}

// The hold covers about ten poll intervals. A reply that waits only because the dialog's thread
// was away must not be taken for a missing one once the thread returns.
TEST_F(CompanionWindows, ADialogThreadHeldForASecondWhilePollingCountsNoFailure)
{
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N'), FixedInputs({1000, 2000, 3000, 4000}))});
    dlg->SetPollInterval(100);
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 3; }, 5000));
    // As a file dialog's first opening does: the dialog's thread is away while replies come.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Taken before messages are pumped again, so the five replies asked for below must all be
    // handled after the hold.
    const uint64_t before = dlg->Recorder().Counts().replies;
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= before + 5; }, 5000));
    Click(*dlg, IDC_POLLING);
    Pump(*dlg, 200);
    const ReadCounts& counts = dlg->Recorder().Counts();
    EXPECT_EQ(counts.noResponse, 0u);
    EXPECT_EQ(counts.checkFailures, 0u);
    EXPECT_EQ(counts.exceptions, 0u);
}

TEST_F(CompanionWindows, ASearchThatTakesThePortFromAReadOnItsWayLeavesNoUnansweredRow)
{
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N'), FixedInputs({1000, 2000, 3000, 4000}))});
    const fs::path csv = folder / "search.csv";
    ASSERT_TRUE(dlg->LogTo(csv.string()));
    dlg->SetPollInterval(100);
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return dlg->Recorder().Counts().replies >= 2; }, 5000));
    // Called by hand so that a read is out when the search begins, whatever moment the timer has
    // reached.
    dlg->OnTimer(POLL_TIMER_ID); // a poll's read on its way
    FindWindow* find = ShowFind();
    ASSERT_NE(find, nullptr);
    // One ID, one baud rate and one parity leave a single setting to try, the module's own, so the
    // search is short and must find it.
    find->SetIdRange(1, 1);
    find->ChooseBauds({9600});
    find->ChooseParities({'N'});
    find->StartSearch();
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return !find->Search().Running(); }, 10000));
    EXPECT_EQ(find->Search().Found().size(), 1u);
    Pump(*dlg, 300); // polling again
    Click(*dlg, IDC_POLLING);
    Pump(*dlg, 200);
    dlg->LogTo("");
    const ReadCounts& counts = dlg->Recorder().Counts();
    EXPECT_EQ(counts.noResponse + counts.checkFailures, 0u);
    // At least the read sent by hand above. The search ended it and not the module, so it counts
    // as interrupted and stays out of the failure counts.
    EXPECT_GE(counts.interrupted, 1u);
    for (const std::string& row : FileLines(csv)) {
        EXPECT_EQ(row.find("no response"), std::string::npos) << row;
        EXPECT_EQ(row.find("check failure"), std::string::npos) << row;
    }
}

TEST_F(CompanionWindows, ALogFileThatCannotBeMadeIsSaidAndLoggingStaysOff)
{
    // The parent folder is missing on purpose: LogTo does not make it and returns false.
    const fs::path csv = folder / "no such folder" / "log.csv";
    EXPECT_FALSE(dlg->LogTo(csv.string()));
    const auto seen = watcher->TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    // Only the start of the message is compared, up to the path; the reason that follows is the
    // system's wording.
    EXPECT_EQ(seen[0].text.rfind("The log cannot be written: " + csv.string(), 0), 0u) << seen[0].text;
    EXPECT_FALSE(dlg->Recorder().Logging());
    EXPECT_EQ(dlg->GetWindowText().find("logging"), std::string::npos);
}

TEST_F(CompanionWindows, AFullDiskStopsLoggingWithOneMessageAndPollingGoesOn)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit is how the test fills the disk; Windows has none";
#else
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N'), FixedInputs({1000, 2000, 3000, 4000}))});
    const fs::path csv = folder / "full.csv";
    ASSERT_TRUE(dlg->LogTo(csv.string()));
    dlg->SetPollInterval(100);
    Click(*dlg, IDC_OPEN);
    bool said = false;
    uint64_t replies = 0;
    {
        // Room for the header and about two rows: a row soon finds the disk full.
        FileSizeLimit full(std::string(SampleCsvHeader()).size() + 2 * 80);
        // The log was opened before the limit is set, and the limit leaves 160 bytes after the
        // header. So the failure comes while a row is written, not when the file is made.
        ASSERT_TRUE(full.Set());
        Click(*dlg, IDC_POLLING);
        said = PumpUntil(*dlg, [&] { return !dlg->Recorder().Logging(); }, 5000);
        Pump(*dlg, 300); // the box is shown after the reply's handling, and polling goes on
        // Noted after logging has stopped. The next 300 ms are about three polls, so the higher
        // count checked at the end shows that polling outlived the log.
        replies = dlg->Recorder().Counts().replies;
        Pump(*dlg, 300);
        Click(*dlg, IDC_POLLING);
    }

    // Results are only noted inside the block and judged here, outside the limit's scope.
    EXPECT_TRUE(said);
    const auto seen = watcher->TakeSeen();
    // Exactly one box: the polls that follow the failed row must not report it again.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.rfind("Logging stopped: " + csv.string() + ": ", 0), 0u) << seen[0].text;
    EXPECT_EQ(dlg->GetWindowText().find("logging"), std::string::npos);
    EXPECT_GT(dlg->Recorder().Counts().replies, replies);
    // The rows written are whole.
    for (const std::string& row : FileLines(csv)) EXPECT_EQ(row.back(), '\r') << row;
#endif
}

TEST_F(CompanionWindows, FindModuleListsEachModuleAtItsSettingAndUseCallsIt)
{
    // The modules sit at different baud rates and have to ignore requests at any other. A far end
    // that cannot tell the line's speed cannot do that, and the list would prove nothing.
    if (!lines.LineBaud(0)) GTEST_SKIP() << "the far end cannot tell the line's speed";
    Serve({SimulatedModule(Module(Model::I20, 5, 19200, 'N', 1), FixedInputs({1, 2, 3, 4})),
           SimulatedModule(Module(Model::V10, 9, 115200, 'E'), FixedInputs({5, 6, 7, 8}))});
    FindWindow* find = ShowFind();
    ASSERT_NE(find, nullptr);
    // Three baud rates, two parities and ten IDs make 3 * 2 * 10 = 60 settings, with one module at
    // each of two of them.
    find->ChooseBauds({9600, 19200, 115200});
    find->ChooseParities({'N', 'E'});
    find->SetIdRange(1, 10);
    find->StartSearch();
    EXPECT_TRUE(find->Search().Running());
    EXPECT_FALSE(IsEnabled(*dlg, IDC_OPEN)); // the search has the port
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return !find->Search().Running(); }, 20000));
    EXPECT_EQ(find->Search().Failure(), "");

    const auto& found = find->Search().Found();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(find->Rows(), 2);
    EXPECT_EQ(find->StateText(), "Done: 2 module(s) found");
    // The entries follow the order of the search: 19200 was given before 115200, so ID 5 comes
    // before ID 9.
    EXPECT_EQ(found[0].parameters.id, 5);
    EXPECT_EQ(found[0].baud, 19200u);
    EXPECT_EQ(found[0].parity, 'N');
    EXPECT_EQ(found[0].parameters.model, Model::I20);
    EXPECT_EQ(found[0].parameters.mode, Mode::FourToTwenty);
    EXPECT_EQ(found[1].parameters.id, 9);
    EXPECT_EQ(found[1].baud, 115200u);
    EXPECT_EQ(found[1].parity, 'E'); // heard at None too, but listed at its own parity only
    EXPECT_EQ(found[1].parameters.model, Model::V10);
    // The port was closed when the search began: it is closed again.
    EXPECT_FALSE(dlg->PortIsOpen());
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
    EXPECT_TRUE(IsEnabled(*dlg, IDC_OPEN));

    // Rows count from 0, so this is the second module found, ID 9.
    find->UseFound(1);
    EXPECT_EQ(Text(IDC_PORT_INFO), "115200,E,8,1");
    // The ID list starts at 1, so index 8 is ID 9. In the model list, index 1 is the V10.
    EXPECT_EQ(Selected(*dlg, IDC_MODULE_ID), 8);
    EXPECT_EQ(Selected(*dlg, IDC_MODEL), 1);
    // Calling the module shows that the settings taken over really reach the line: it answers only
    // at 115200 with even parity.
    Click(*dlg, IDC_CALL_MODULE);
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_STATUS) == "[parameter] read success!"; })) << Text(IDC_STATUS);
}

TEST_F(CompanionWindows, CancelStopsTheSearchAtOnceAndGivesThePortBackOpenAndPolling)
{
    // A far end without modules: each request runs into its timeout, so the search is surely still
    // going when it is cancelled.
    Serve({});
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    FindWindow* find = ShowFind();
    find->StartSearch(); // every setting and ID: minutes
    ASSERT_TRUE(find->Search().Running());
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u); // polling waits
    dlg->SetPollInterval(200);                              // and takes a new interval only then
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    Pump(*dlg, 300);
    // More than two steps done in 300 ms: an unanswered one may take no longer than about 100 ms.
    EXPECT_GT(find->Search().Done(), 2u);
    find->Search().Cancel();
    // Checked with no messages pumped in between: Cancel has ended the search by the time it
    // returns.
    EXPECT_FALSE(find->Search().Running());
    EXPECT_TRUE(find->Search().Cancelled());
    EXPECT_EQ(find->StateText(), "Cancelled: 0 module(s) found");
    // As found: open at 9600,N and polling.
    EXPECT_EQ(dlg->SerialPort().GetDCB().baud, 9600u);
    EXPECT_EQ(dlg->SerialPort().GetDCB().parity, 'N');
    EXPECT_TRUE(dlg->SerialPort().IsMonitorAlive());
    // The interval set during the search is the one polling resumes with.
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 200u);
    EXPECT_EQ(Text(IDC_PORT_INFO), "9600,N,8,1");
    EXPECT_FALSE(IsEnabled(*dlg, IDC_READ)); // polling's disabled buttons
    EXPECT_TRUE(IsEnabled(*dlg, IDC_POLLING));
}

// The port was open before the search, and a cancelled search gives it back open. Quit must not
// let that happen: it ends the search and then leaves the port closed.
TEST_F(CompanionWindows, QuitDuringASearchStopsItAndLeavesThePortClosed)
{
    Serve({});
    Click(*dlg, IDC_OPEN);
    FindWindow* find = ShowFind();
    find->StartSearch();
    ASSERT_TRUE(find->Search().Running());
    Pump(*dlg, 100);
    Click(*dlg, IDC_QUIT);
    EXPECT_FALSE(find->Search().Running());
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
    EXPECT_EQ(dlg->SerialPort().GetPortNumber(), MaxSerialPortNum); // the close convention came last
    Pump(*dlg, 20); // the quit it posted ends this dialog, not the next test's
}

TEST_F(CompanionWindows, APortThatWentAwayDuringASearchIsSaidAndTheDialogShowsItClosed)
{
    // WhyNoPull gives the reason why a line cannot be pulled here, or null when it can.
    if (const char* why = TestLines::WhyNoPull()) GTEST_SKIP() << why;
    Click(*dlg, IDC_OPEN);
    Click(*dlg, IDC_POLLING);
    FindWindow* find = ShowFind();
    find->StartSearch();
    Pump(*dlg, 100);
    lines.Pull(0); // the adapter goes
    // Cancelling is what tries to open the port again, and with the line gone this fails. The
    // dialog must then drop the polling it had before the search and show the port as closed.
    find->Search().Cancel();
    Pump(*dlg, 200);
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
    bool said = false;
    std::string seen;
    // Other boxes may have come up as well, so one match is enough; all the texts are collected
    // for the failure message.
    for (const auto& box : watcher->TakeSeen()) {
        said = said || box.text.rfind("COM" + std::to_string(lines.Com(0)) + " could not be opened again after the search: ", 0) == 0;
        seen += box.text + "\n";
    }
    EXPECT_TRUE(said) << seen;
    for (int id : {IDC_OPEN, IDC_READ, IDC_POLLING}) EXPECT_TRUE(IsEnabled(*dlg, id)) << id;
}

// The calibrator on the module's loops: the test sets a loop's signal (mA), the module encodes
// it by its mode when read.
class LoopSignals {
public:
    void Set(int input, double mA)
    {
        // The lock lets the test change a loop while another thread reads the module.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signal[static_cast<size_t>(input)] = mA;
    }
    // The time argument is not used: a loop keeps its signal until the next Set. All four are
    // copied under one lock, so a reading holds loops of the same moment.
    SignalSource Source()
    {
        return [this](double) {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::array<ChannelValue, 4> loops{};
            for (size_t k = 0; k < 4; ++k) loops[k].signal = m_signal[k];
            return loops;
        };
    }

private:
    std::mutex m_mutex;
    std::array<double, 4> m_signal{4, 4, 4, 4};
};

// Reads the file anew at each call, so a test sees the record as it stands then. A file that
// cannot be opened gives an empty string.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The technician's signal brought to a point as a calibrator brings it: from away (18 mA, or 2 mA
// for a point at 10 mA and above), seen there by the window's reads, then the point.
bool Bring(CDialog& dlg, LoopSignals& calibrator, const LoopCheckView& view, int input, double mA)
{
    const double away = mA >= 10 ? 2 : 18;
    calibrator.Set(input, away);
    const bool seen = PumpUntil(dlg, [&] { return view.LiveText(input).rfind(away >= 10 ? "18.0" : "2.0", 0) == 0; }, 5000);
    calibrator.Set(input, mA);
    return seen;
}

// A check of one input at `points`, its record kept in `recordFolder`.
LoopCheckForm OneInputCheck(int input, const char* points, const char* settle, const fs::path& recordFolder)
{
    LoopCheckForm form;
    form.inputs = {false, false, false, false};
    form.inputs[static_cast<size_t>(input)] = true;
    form.points = points;
    form.settle = settle;
    form.recordFolder = recordFolder.string();
    return form;
}

TEST_F(CompanionWindows, TheLoopCheckWindowChecksTheOpenModuleAsFoundAndAsLeftAndSavesTheRecord)
{
    LoopSignals calibrator;
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N', 1), calibrator.Source())});
    Choose(*dlg, IDC_MODE, 1); // the module's 4~20mA mode
    dlg->OnSysCommand(IDM_LOOP, 0);
    LoopCheckWindow* loop = dlg->Companions() ? dlg->Companions()->LoopCheck() : nullptr;
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsShown());
    LoopCheckForm form;
    form.inputs = {false, true, false, false};
    form.points = "0,50";
    form.settle = "0.5";
    form.tags[1] = "FT-101";
    form.technician = "A. Tech";
    form.equipment = "Cal 700, SN 1";
    form.recordFolder = (folder / "records").string();
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_EQ(loop->Message(), "Open the port and call the module first.");
    Click(*dlg, IDC_OPEN);

    const LoopCheckView& view = loop->View();
    const auto run = [&](std::vector<std::pair<double, const char*>> steps) {
        for (const auto& [mA, asked] : steps) {
            EXPECT_EQ(view.AskText(), asked);
            const size_t before = view.Rows().size();
            EXPECT_TRUE(Bring(*dlg, calibrator, view, 1, mA)) << asked;
            EXPECT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() > before; }, 5000)) << asked;
        }
    };
    // As found: 12.3 mA at mid-span is 1.875 % of span off.
    ASSERT_TRUE(loop->Start()) << loop->Message();
    EXPECT_EQ(view.ExpectedText(), "4.000 mA");
    run({{4.01, "AI1 FT-101: set 4.000 mA"},
         {12.3, "AI1 FT-101: set 12.000 mA"},
         {3.5, "AI1 FT-101: open the loop (a reading of at most 3.6 mA)"}});
    EXPECT_EQ(view.AskText(), "Done: fail");
    std::vector<LoopRow> rows = view.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (LoopRow{"as found", "AI1", "FT-101", "50 %", "12.000 mA", "12.300 mA", "+1.875", "", "fail", ""}));
    EXPECT_EQ(rows[2][3], "loop open");
    EXPECT_EQ(rows[2][8], "pass");

    // Adjusted, and checked again as left.
    ASSERT_TRUE(loop->StartAsLeft()) << loop->Message();
    run({{4.0, "AI1 FT-101: set 4.000 mA"},
         {12.02, "AI1 FT-101: set 12.000 mA"},
         {3.5, "AI1 FT-101: open the loop (a reading of at most 3.6 mA)"}});
    EXPECT_EQ(view.VerdictText(), "As found: fail   As left: pass");
    EXPECT_EQ(view.Rows().size(), 6u);

    // The record: JSON, CSV and the report beside it (and its PDF on Linux).
    const fs::path json = folder / "FT-101 check.json";
    ASSERT_TRUE(loop->SaveRecord(json.string())) << loop->Message();
    const Json record = Json::parse(FileText(json));
    EXPECT_EQ(record["module"]["port"].get<std::string>(), "COM" + std::to_string(lines.Com(0)));
    EXPECT_EQ(record["module"]["mode"].get<std::string>(), "4~20mA");
    EXPECT_EQ(record["technician"].get<std::string>(), "A. Tech");
    EXPECT_EQ(record["as_found_result"].get<std::string>(), "fail");
    EXPECT_EQ(record["result"].get<std::string>(), "pass");
    EXPECT_NEAR(record["as_left"]["points"][1]["adjustment_pct"].get<double>(), 0.125 - 1.875, 1e-9);
    EXPECT_EQ(FileText(folder / "FT-101 check.csv").rfind("time,port,id,", 0), 0u);
    EXPECT_NE(FileText(folder / "FT-101 check.html").find("<h2>Points as left</h2>"), std::string::npos);
    // Open report: the report beside the record, in the system's browser.
    std::string opened;
    SetReportOpener([&](const std::string& path) {
        opened = path;
        return true;
    });
    EXPECT_TRUE(loop->OpenReport()) << loop->Message();
    SetReportOpener(nullptr);
    EXPECT_EQ(opened, (folder / "FT-101 check.html").string());
#ifndef _WIN32
    EXPECT_EQ(FileText(folder / "FT-101 check.pdf").rfind("%PDF-", 0), 0u);
#endif
    // Saved again over the same files: still whole.
    ASSERT_TRUE(loop->SaveRecord(json.string())) << loop->Message();
    EXPECT_EQ(Json::parse(FileText(json))["result"].get<std::string>(), "pass");
    // The check's reads are the dialog's: the trend and the log have them too.
    EXPECT_GE(dlg->Recorder().Counts().replies, 6u);
}

// With the calibrator's accuracy and a guard band, a point within its uncertainty of the
// tolerance is not decidable; the control system's reading of each point is asked and entered,
// and the record carries both.
TEST_F(CompanionWindows, TheLoopCheckWindowJudgesByTheCalibratorsUncertaintyAndAsksTheControlSystem)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    LoopCheckForm form = OneInputCheck(0, "50,100", "0.5", folder / "records");
    form.equipmentAccuracy = "0.02mA";
    form.guardBand = true;
    form.askControlSystem = true;
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_EQ(loop->Message(), "Range of AI0: the control system's reading is in the loop's process unit.");
    form.ranges[0] = "0..250 m3/h";
    form.equipmentAccuracy = "0.02V";
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_EQ(loop->Message(), "Calibrator accuracy: '0.02V': the loop's signal is in mA.");
    form.equipmentAccuracy = "0.02mA";
    loop->SetForm(form);
    ASSERT_TRUE(loop->Start()) << loop->Message();
    const LoopCheckView& view = loop->View();
    // 10.04 mA at 50 %: 0.2 % off, within the 0.25 % tolerance but within U (0.1 %) of it.
    ASSERT_TRUE(Bring(*dlg, calibrator, view, 0, 10.04));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() == 1; }, 5000));
    EXPECT_EQ(view.AskText(), "AI0 at 50 %: the control system shows (m3/h)?");
    EXPECT_EQ(view.Rows()[0][8], "not decidable");
    EXPECT_EQ(view.Rows()[0][7], "0.100, TUR 2.5 (below 4)");
    EXPECT_EQ(view.Rows()[0][9], "asked");
    form = loop->Form();
    form.controlSystemReading = "12x";
    loop->SetForm(form);
    EXPECT_FALSE(loop->EnterControlSystemReading());
    EXPECT_EQ(loop->Message(), "Control system: the number it shows, in the loop's process unit.");
    form.controlSystemReading = "125.5";
    loop->SetForm(form);
    EXPECT_TRUE(loop->EnterControlSystemReading()) << loop->Message();
    EXPECT_EQ(loop->Form().controlSystemReading, "");
    EXPECT_EQ(view.Rows()[0][9], "125.5, +0.200 %: pass");
    EXPECT_EQ(view.AskText(), "AI0: set 20.000 mA");
    ASSERT_TRUE(Bring(*dlg, calibrator, view, 0, 20));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() == 2; }, 5000));
    form = loop->Form();
    form.controlSystemReading = "200";
    loop->SetForm(form);
    EXPECT_TRUE(loop->EnterControlSystemReading()) << loop->Message();
    EXPECT_EQ(view.Rows()[1][9], "200, -20.000 %: fail");
    EXPECT_EQ(view.AskText(), "Done: fail");
    const fs::path json = folder / "guarded.json";
    ASSERT_TRUE(loop->SaveRecord(json.string())) << loop->Message();
    const Json record = Json::parse(FileText(json));
    EXPECT_EQ(record["decision_rule"].get<std::string>(), "guard-band");
    EXPECT_EQ(record["points"][0]["result"].get<std::string>(), "not decidable");
    EXPECT_EQ(record["points"][1]["hmi_result"].get<std::string>(), "fail");
    EXPECT_EQ(record["result"].get<std::string>(), "fail");
#ifndef _WIN32
    EXPECT_EQ(RecordSchemaErrors({json.string()}), "");
#endif
}

TEST_F(CompanionWindows, TheLoopCheckWindowCapturesByHandOnlyAStableReadingAndStopsWhenClosed)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    LoopCheckForm form;
    form.inputs = {true, false, false, false};
    form.points = "25,75";
    // Without automatic capture a stable reading makes no row until CaptureNow is called.
    form.autoCapture = false;
    form.settle = "0.5";
    form.recordFolder = (folder / "records").string();
    loop->SetForm(form);
    calibrator.Set(0, 5.002);
    ASSERT_TRUE(loop->Start()) << loop->Message();
    const LoopCheckView& view = loop->View();
    loop->CaptureNow(); // nothing read yet
    EXPECT_EQ(loop->Message(), "Not stable yet: the reading must stay within the band for the settle time.");
    EXPECT_TRUE(view.Rows().empty());
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return view.StabilityText() == "stable"; }, 5000));
    EXPECT_EQ(view.LiveText(0), "5.002 mA");
    // The span is 20 mA here, so 25 % is 5.000 mA and the error is 0.002 / 20 = 0.010 %.
    EXPECT_EQ(view.ErrorText(), "+0.010 % of span");
    loop->CaptureNow();
    ASSERT_EQ(view.Rows().size(), 1u);
    EXPECT_EQ(view.Rows()[0][6], "+0.010");
    // 75 % of 20 mA.
    EXPECT_EQ(view.AskText(), "AI0: set 15.000 mA");
    // A skipped step leaves the check unproven. A field that does not parse is said, and
    // nothing starts.
    loop->SkipStep();
    // The skipped step was the last one: in this mode, which starts at 0 mA, no step to open the
    // loop follows.
    EXPECT_EQ(view.AskText(), "Done: incomplete");
    form.points = "0,120";
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_EQ(loop->Message(), "Points: percentages of the span, 0 to 100, for example 0,25,50,75,100.");
    // Closing the window ends its polling.
    form.points = "50";
    loop->SetForm(form);
    ASSERT_TRUE(loop->Start());
    EXPECT_TRUE(view.Running());
    loop->CloseWindow();
    EXPECT_FALSE(loop->IsShown());
    EXPECT_FALSE(view.Running());
    const uint64_t replies = dlg->Recorder().Counts().replies;
    Pump(*dlg, 700);
    // One more reply is allowed, for a read that was on its way when the window closed.
    EXPECT_LE(dlg->Recorder().Counts().replies, replies + 1) << "no polling with the window closed";
}

TEST_F(CompanionWindows, CapturingWhenStableTakesAReadingAlreadyAtThePointOnlyByHand)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    loop->SetForm(OneInputCheck(0, "25,75", "0.3", folder / "records"));
    calibrator.Set(0, 5.002); // a live signal sitting at the 25 % point before anything was asked
    ASSERT_TRUE(loop->Start()) << loop->Message();
    const LoopCheckView& view = loop->View();
    const std::string already = "already at the point: press Capture to take it, or move the signal";
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return view.StabilityText() == already; }, 5000)) << view.StabilityText();
    Pump(*dlg, 700);
    EXPECT_TRUE(view.Rows().empty()) << "taken though nothing showed the signal arrive";
    loop->CaptureNow();
    ASSERT_EQ(view.Rows().size(), 1u);
    EXPECT_EQ(view.Rows()[0][5], "5.002 mA");
    // The next point is taken by itself once the signal comes to it.
    ASSERT_TRUE(Bring(*dlg, calibrator, view, 0, 15));
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() == 2; }, 5000));
}

TEST_F(CompanionWindows, ARecordThatAnotherRunHoldsIsNotStartedOn)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    LoopCheckForm form = OneInputCheck(0, "50", "2", folder / "held");
    fs::create_directories(folder / "held");
    form.recordName = "P-07";
    loop->PresetForPanel(form);
    const std::string record = form.recordFolder + "/P-07.json"; // as the window names it
    RecordLock velmor;
    std::string why;
    ASSERT_TRUE(velmor.Take(record, why)) << why;
    EXPECT_FALSE(loop->Start());
    EXPECT_EQ(loop->Message().rfind("Record " + record + ": held by velmor, process ", 0), 0u) << loop->Message();
    EXPECT_FALSE(loop->View().HasRecord());
    EXPECT_FALSE(fs::exists(record));
    velmor.Release();
    ASSERT_TRUE(loop->Start()) << loop->Message();
    EXPECT_EQ(loop->View().RecordPath(), record);
}

TEST_F(CompanionWindows, TheLoopCheckWindowKeepsItsRecordFromTheStartAndQuitAsksWhileTheCheckIsUnfinished)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    LoopCheckForm form;
    form.inputs = {false, false, true, false};
    form.points = "50,100";
    form.settle = "0.5";
    form.tags[2] = "PT-7";
    form.recordFolder = (folder / "kept").string();
    loop->SetForm(form);
    ASSERT_TRUE(loop->Start()) << loop->Message();
    const LoopCheckView& view = loop->View();
    // Written from the start, in the folder, named by the loop's tag.
    const fs::path kept = fs::u8path(view.RecordPath());
    EXPECT_EQ(kept.parent_path(), folder / "kept");
    EXPECT_EQ(kept.filename().string().rfind("PT-7-", 0), 0u) << kept;
    EXPECT_EQ(loop->Message(), "Record: " + view.RecordPath());
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(Json::parse(FileText(kept))["result"].get<std::string>(), "incomplete");
    // After every point.
    ASSERT_TRUE(Bring(*dlg, calibrator, view, 2, 10));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() == 1; }, 5000));
    EXPECT_EQ(Json::parse(FileText(kept))["points"].size(), 1u);

    // Quit mid-check asks; No keeps everything as it is.
    EXPECT_TRUE(view.Unfinished());
    watcher->TakeSeen();
    Click(*dlg, IDC_QUIT);
    Pump(*dlg, 100);
    const auto seen = watcher->TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Loop check");
    EXPECT_NE(seen[0].text.find("The loop check is not complete. Its record so far is kept in " + view.RecordPath()),
              std::string::npos)
        << seen[0].text;
    EXPECT_TRUE(view.Running());
    EXPECT_TRUE(dlg->SerialPort().IsPortHeld());

    // Saved as "rec.csv": the JSON takes the stem, the CSV is a CSV.
    ASSERT_TRUE(loop->SaveRecord((folder / "rec.csv").string())) << loop->Message();
    EXPECT_EQ(loop->Message(), "Saved " + (folder / "rec.json").string());
    EXPECT_EQ(Json::parse(FileText(folder / "rec.json"))["points"].size(), 1u);
    // One record, where it was saved: the copy kept until then is gone and the check goes on there,
    // held against a second writer (velmor, or another window) as velmor holds its records.
    EXPECT_EQ(view.RecordPath(), (folder / "rec.json").string());
    EXPECT_FALSE(fs::exists(kept));
    {
        RecordLock other;
        std::string why;
        EXPECT_FALSE(other.Take(view.RecordPath(), why));
        EXPECT_EQ(why.rfind("held by velmor-config, process ", 0), 0u) << why;
    }
    EXPECT_EQ(FileText(folder / "rec.csv").rfind("time,port,id,", 0), 0u);

    // Yes: the run stops, its record kept as it stands, and the dialog goes.
    watcher->AnswerQuestions(IDYES);
    Click(*dlg, IDC_QUIT);
    Pump(*dlg, 100);
    EXPECT_EQ(watcher->TakeSeen().size(), 1u);
    EXPECT_FALSE(view.Running());
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld()) << "Quit closed the port";
    EXPECT_EQ(Json::parse(FileText(folder / "rec.json"))["result"].get<std::string>(), "incomplete");
}

TEST_F(CompanionWindows, TheLoopCheckWindowCarriesTheLoopSheetsFieldsAndRefusesAnOverdueCalibrator)
{
    LoopSignals calibrator;
    LoopCheckWindow* loop = ShowLoopCheck(calibrator.Source());
    ASSERT_NE(loop, nullptr);
    LoopCheckForm form;
    form.inputs = {true, false, false, false};
    form.points = "50,100";
    form.settle = "0.5";
    form.tags[0] = "FT-9";
    form.workOrder = "WO-4471";
    form.asset = "=PUMP-3";
    form.witness = "B. Witness";
    form.approver = "C. Approver";
    form.equipmentModel = "Cal 700";
    form.equipmentSerial = "4411";
    form.equipmentCertificate = "C-2026-881";
    form.recordFolder = (folder / "sheet").string();
    // A calibrator past its due date: refused before anything is asked, unless allowed.
    form.equipmentDue = "2020-01-31";
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_NE(loop->Message().find("The calibrator's calibration was due on 2020-01-31"), std::string::npos)
        << loop->Message();
    EXPECT_FALSE(loop->View().HasRecord());
    form.equipmentDue = "2020-02-30";
    loop->SetForm(form);
    EXPECT_FALSE(loop->Start());
    EXPECT_NE(loop->Message().find("Calibration due: a date"), std::string::npos) << loop->Message();
    form.equipmentDue = "2020-01-31";
    form.allowOverdue = true;
    loop->SetForm(form);
    ASSERT_TRUE(loop->Start()) << loop->Message();
    const LoopCheckView& view = loop->View();
    // A remark needs a point (none is stable yet: the settle time has not passed); then it goes
    // to the point captured last, and the field empties.
    LoopCheckForm now = loop->Form();
    now.remark = "leak at JB-4, PL-17";
    loop->SetForm(now);
    EXPECT_FALSE(loop->AddRemark());
    EXPECT_EQ(loop->Message(), "Capture a point first: the remark is for the point captured last.");
    ASSERT_TRUE(Bring(*dlg, calibrator, view, 0, 10));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return view.Rows().size() == 1; }, 5000));
    ASSERT_TRUE(loop->AddRemark()) << loop->Message();
    EXPECT_EQ(loop->Form().remark, "");
    const Json record = Json::parse(FileText(fs::u8path(view.RecordPath())));
    EXPECT_EQ(record["work_order"].get<std::string>(), "WO-4471");
    EXPECT_EQ(record["asset"].get<std::string>(), "=PUMP-3");
    EXPECT_EQ(record["witness"].get<std::string>(), "B. Witness");
    EXPECT_EQ(record["approver"].get<std::string>(), "C. Approver");
    EXPECT_EQ(record["equipment"]["certificate"].get<std::string>(), "C-2026-881");
    EXPECT_TRUE(record["equipment"]["overdue_allowed"].get<bool>());
    EXPECT_EQ(record["points"][0]["remark"].get<std::string>(), "leak at JB-4, PL-17");
    EXPECT_NE(loop->View().ReportHtml().find("<dt class=\"fail\">Overdue</dt>"), std::string::npos);
    loop->StopCheck();
}


// A panel from its plan through the Panel window, on the dialog's own channel: the line compared
// with the plan, the new module at the factory setting set to its plan (each write read back),
// the dialog taken to it and the Loop check window preset with its loops and record; a module
// found at its plan setting with no record of its own is taken only when the technician says so.
TEST_F(CompanionWindows, APanelsNextModuleIsSetToItsPlanOnTheDialogsChannelAndItsLoopCheckIsPreset)
{
    LoopSignals calibrator;
    Serve({SimulatedModule(Module(Model::I20, 1, 9600, 'N', 0), calibrator.Source())});
    const fs::path plan = folder / "panel.csv";
    {
        std::ofstream out(plan, std::ios::binary);
        out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,range0\n"
               "P-01,11,19200,even,KVT-6150-I20,4-20mA,FT-101,,,,0..250 m3/h\n"
               "P-02,12,19200,even,KVT-6150-I20,4-20mA,PT-102,,,,0..16 bar\n";
    }
    dlg->OnSysCommand(IDM_PANEL, 0);
    PanelWindow* panel = dlg->Companions() ? dlg->Companions()->Panel() : nullptr;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsShown());

    // A plan's fault is said with its line; nothing is opened.
    const fs::path bad = folder / "bad.csv";
    {
        std::ofstream out(bad, std::ios::binary);
        out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\nP-01,11,19201,even,KVT-6150-I20,4-20mA,FT-101,,,\n";
    }
    EXPECT_FALSE(panel->OpenPlan(bad.string()));
    EXPECT_EQ(panel->Message().rfind(bad.string() + ":2: ", 0), 0u) << panel->Message();

    ASSERT_TRUE(panel->OpenPlan(plan.string())) << panel->Message();
    ASSERT_EQ(panel->Rows().size(), 2u);
    EXPECT_EQ(panel->RecordFolder(), (folder / "panel-records").string());
    const PanelCells first = panel->CellsOf(panel->Rows()[0]);
    EXPECT_EQ(first[0], "P-01");
    EXPECT_EQ(first[6], "not checked");
    EXPECT_EQ(first[13], "AI0 FT-101: not checked");

    // The line against the plan: both planned modules missing, the new one extra.
    ASSERT_TRUE(panel->CheckLine({1, 2, 3}));
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 15000));
    ASSERT_EQ(panel->Rows().size(), 3u);
    EXPECT_EQ(panel->Rows()[0].state, "missing");
    EXPECT_EQ(panel->Rows()[1].state, "missing");
    EXPECT_EQ(panel->Rows()[2].state, "extra");
    EXPECT_EQ(panel->Rows()[2].readBack, "KVT-6150-I20, mode 0-20mA at ID 1, 9600 baud, parity none");
    EXPECT_EQ(panel->Message(), "The line differs from the plan.");
    EXPECT_FALSE(dlg->PortIsOpen()) << "the port goes back as it was";
    // The line check reopens the port at each setting it asks at: a pseudo-terminal takes each.
    for (const auto& box : watcher->TakeSeen()) ADD_FAILURE() << box.caption << ": " << box.text;

    // The next module: found at the factory setting and set to its plan.
    ASSERT_TRUE(panel->CommissionNext()) << panel->Message();
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 15000));
    const std::vector<std::string>& notes = panel->Notes();
    const auto noted = [&](const std::string& line) { return std::find(notes.begin(), notes.end(), line) != notes.end(); };
    EXPECT_TRUE(noted("P-01: connect the module for P-01 now (it answers at ID 1, 9600 baud, parity none)"));
    EXPECT_TRUE(noted("mode 4-20mA: confirmed"));
    EXPECT_TRUE(noted("the new parity: confirmed, read back at 9600 baud, parity even"));
    EXPECT_TRUE(noted("the new baud rate: confirmed, read back at 19200 baud, parity even"));
    EXPECT_TRUE(noted("ID 11: confirmed, read back"));
    EXPECT_TRUE(noted("ID 11, 19200 baud, parity even, mode 4-20mA, KVT-6150-I20"));
    EXPECT_EQ(panel->Rows()[0].state, "as planned");
    EXPECT_EQ(panel->Message(), "P-01 is set as planned: check its loops in the Loop check window.");
    // The dialog is at the module, and the Loop check window has its loops and record.
    EXPECT_TRUE(dlg->PortIsOpen());
    EXPECT_EQ(Text(IDC_MODULE_ID), "11");
    LoopCheckWindow* loop = dlg->Companions()->LoopCheck();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsShown());
    const LoopCheckForm form = loop->Form();
    EXPECT_EQ(form.inputs, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(form.tags[0], "FT-101");
    EXPECT_EQ(form.recordFolder, panel->RecordFolder());
    EXPECT_EQ(form.ranges[0], "0..250 m3/h");
    EXPECT_EQ(loop->HeaderText(), "P-01: ID 11, KVT-6150-I20, mode 4~20mA, COM" + std::to_string(lines.Com(0)));
    EXPECT_EQ(loop->SaveName(), panel->RecordFolder() + "/P-01.json");
    // The table reads the module live through the dialog's Read, and the session's reads have it.
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return panel->Rows()[0].answers >= 3; }, 5000));
    const PanelCells live = panel->CellsOf(panel->Rows()[0]);
    EXPECT_EQ(live[7].substr(0, 8), "4.000 mA");
    EXPECT_NE(live[11].find(" s ago"), std::string::npos) << live[11];
    EXPECT_EQ(live[12].substr(live[12].find(" / ")), " / 0");
    EXPECT_GE(dlg->Recorder().Counts().replies, 3u);

    // Its loop checked in the Loop check window: the record it keeps is the panel's (P-01.json),
    // and the row says what it proves, as velmor reads the same record.
    LoopCheckForm quick = loop->Form();
    quick.points = "50";
    quick.settle = "0.3";
    loop->SetForm(quick);
    ASSERT_TRUE(loop->Start()) << loop->Message();
    EXPECT_EQ(loop->View().RecordPath(), panel->RecordFolder() + "/P-01.json");
    ASSERT_TRUE(Bring(*dlg, calibrator, loop->View(), 0, 12));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return loop->View().AskText().find("open the loop") != std::string::npos; }, 10000))
        << loop->View().AskText();
    ASSERT_TRUE(Bring(*dlg, calibrator, loop->View(), 0, 3.5));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return !loop->View().Running(); }, 10000)) << loop->View().AskText();
    // The row follows the record the Loop check window wrote, without being asked to.
    EXPECT_EQ(panel->Rows()[0].state, "commissioned: pass");
    EXPECT_EQ(panel->CellsOf(panel->Rows()[0])[13], "AI0 FT-101: pass");
    EXPECT_EQ(panel->CellsOf(panel->Rows()[0])[14], "P-01.json");
    for (const auto& box : watcher->TakeSeen()) ADD_FAILURE() << box.caption << ": " << box.text;
    // Preset for another module, the Loop check window shows nothing of this one.
    {
        LoopCheckForm next = loop->Form();
        next.recordName = "P-09";
        loop->PresetForPanel(next);
        EXPECT_EQ(loop->View().AskText(), "Choose the inputs and points, then Start.");
        EXPECT_TRUE(loop->View().Rows().empty());
        EXPECT_EQ(loop->View().VerdictText(), "");
        EXPECT_EQ(loop->HeaderText().rfind("P-09: ", 0), 0u) << loop->HeaderText();
    }
    loop->CloseWindow();
    // The next module is the second; the first, commissioned, is not asked for again.
    ASSERT_TRUE(panel->CommissionNext()) << panel->Message();
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running() || (!panel->Notes().empty() && panel->Notes().back().rfind("P-02: connect", 0) == 0); }, 10000));
    EXPECT_EQ(panel->Notes().back(), "P-02: connect the module for P-02 now (it answers at ID 1, 9600 baud, parity none)");
    panel->Cancel();
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 5000));
    EXPECT_EQ(panel->Message(), "Cancelled: P-02 was not set.");
    EXPECT_EQ(panel->Notes().back(),
              "interrupted while waiting for the module for P-02 at ID 1, 9600 baud, parity none: nothing was written; "
              "the same run goes on from P-02");
    // The line checked again with the port closed: P-01 is as planned, and read live at its
    // plan's setting, the dialog's port opened there.
    if (dlg->PortIsOpen()) Click(*dlg, IDC_OPEN);
    ASSERT_TRUE(panel->CheckLine({1, 11, 12}));
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 15000));
    EXPECT_EQ(panel->Message(), "The line differs from the plan. The dialog's port is open at 19200 baud, parity even, "
                                "where 1 module found as planned is read live.");
    EXPECT_TRUE(dlg->PortIsOpen());
    const uint64_t answersBefore = panel->Rows()[0].answers;
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return panel->Rows()[0].answers >= answersBefore + 3; }, 5000));
    for (const auto& box : watcher->TakeSeen()) ADD_FAILURE() << box.caption << ": " << box.text;
    // The report says what is proven: one module of two.
    std::vector<std::string> opened;
    SetReportOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    EXPECT_FALSE(panel->OpenReport()) << "nothing written yet";
    EXPECT_EQ(panel->Message(), "Write the panel report first.");
    ASSERT_TRUE(panel->WriteReport()) << panel->Message();
    // Open report: the report just written, in the system's browser.
    EXPECT_TRUE(panel->OpenReport());
    SetReportOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "panel-records").string() + "/panel.html"});
    EXPECT_EQ(panel->Message(), "Panel incomplete: report " + (folder / "panel-records").string() + "/panel.html");
    const std::string report = FileText(folder / "panel-records" / "panel.html");
    EXPECT_NE(report.find("<h1>Panel commissioning: panel</h1>"), std::string::npos);
    EXPECT_NE(report.find("<span class=\"nb\">AI0 FT-101</span> <span class=\"nb\">(0..250 m3/h)</span>: "
                          "<span class=\"pass\">pass</span>"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("extra"), std::string::npos) << "the module found at the factory setting became P-01";
#ifndef _WIN32
    EXPECT_TRUE(fs::exists(folder / "panel-records" / "panel.pdf")); // Qt's PDF writer
    // velmor reads the window's records as its own: its check of the line against the plan finds
    // P-01 as planned and its loop as the window recorded it, P-02 missing.
    if (dlg->PortIsOpen()) Click(*dlg, IDC_OPEN);
    const std::string device = PortMap::Process().PathOf(lines.Com(0)).value_or("");
    const ProgramOutcome check =
        RunProgram(VELMOR_CLI_PATH, {"commission", "--port", device, "--plan", plan.string(), "--record",
                                     (folder / "panel-records").string(), "--check", "--ids", "1-3"},
                   {HomeEntry()});
    EXPECT_EQ(check.code, 9) << check.out << check.err; // P-02 is not on the line
    const std::string checked = FileText(folder / "panel-records" / "panel-check.html");
    EXPECT_NE(checked.find("<span class=\"nb\">AI0 FT-101</span> <span class=\"nb\">(0..250 m3/h)</span>: "
                           "<span class=\"pass\">pass</span>"),
              std::string::npos)
        << checked;
#endif
}

// A module found at its plan setting with no record of its own is taken only when the
// technician says so.
TEST_F(CompanionWindows, APanelModuleFoundAtItsPlanSettingIsTakenOnlyWhenConfirmed)
{
    Serve({SimulatedModule(Module(Model::I20, 11, 19200, 'E', 1), FixedInputs({0, 0, 0, 0}))});
    const fs::path plan = folder / "panel.csv";
    {
        std::ofstream out(plan, std::ios::binary);
        out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
               "P-01,11,19200,even,KVT-6150-I20,4-20mA,FT-101,,,\n";
    }
    dlg->OnSysCommand(IDM_PANEL, 0);
    PanelWindow* panel = dlg->Companions()->Panel();
    ASSERT_TRUE(panel->OpenPlan(plan.string())) << panel->Message();
    const std::vector<std::string>& notes = panel->Notes();
    ASSERT_TRUE(panel->CommissionNext()) << panel->Message();
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return panel->AwaitsAnswer(); }, 10000));
    EXPECT_EQ(panel->Message(), "P-01: found at ID 11 before it was connected: is it the module for P-01?");
    panel->Answer(false);
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 5000));
    EXPECT_EQ(panel->Message(), "P-01: the module found at its plan setting was not taken; connect the right module.");
    ASSERT_TRUE(panel->CommissionNext());
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return panel->AwaitsAnswer(); }, 10000));
    panel->Answer(true);
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 5000));
    EXPECT_EQ(notes.back(), "P-01: found at its plan setting (KVT-6150-I20, mode 4-20mA at ID 11, 19200 baud, parity even): "
                            "not set again");

    // The report says what is proven: nothing yet.
    ASSERT_TRUE(panel->WriteReport()) << panel->Message();
    EXPECT_EQ(panel->Message(), "Panel incomplete: report " + (folder / "panel-records").string() + "/panel.html");
}

// The live table: a module that stops answering is "missing" after three reads without an
// answer, and back as it was when it answers again; the one beside it is read all along, and
// one found at other settings than planned is said so and not read.
TEST_F(CompanionWindows, ThePanelsLiveTableMarksAModuleThatDropsOutMissingUntilItAnswersAgain)
{
    ModuleSettings dropping = Module(Model::I20, 12, 9600, 'N', 0);
    dropping.pauseAfter = 3; // the line check's read and two live reads
    dropping.pauseFor = 5;
    Serve({SimulatedModule(Module(Model::I20, 11, 9600, 'N', 0), FixedInputs({4000, 0, 0, 0})),
           SimulatedModule(dropping, FixedInputs({8000, 0, 0, 0})),
           SimulatedModule(Module(Model::I20, 13, 9600, 'N', 0), FixedInputs({0, 0, 0, 0}))});
    const fs::path plan = folder / "panel.csv";
    {
        std::ofstream out(plan, std::ios::binary);
        out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3\n"
               "P-11,11,9600,none,I20,0-20mA,FT-11,,,\n"
               "P-12,12,9600,none,I20,0-20mA,FT-12,,,\n"
               "P-13,13,19200,even,I20,0-20mA,FT-13,,,\n"; // where its module is not (yet)
    }
    dlg->OnSysCommand(IDM_PANEL, 0);
    PanelWindow* panel = dlg->Companions()->Panel();
    ASSERT_TRUE(panel->OpenPlan(plan.string())) << panel->Message();
    Click(*dlg, IDC_OPEN);
    ASSERT_TRUE(panel->CheckLine({}));
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return !panel->Running(); }, 10000));
    EXPECT_EQ(panel->Message(), "The line differs from the plan. The dialog's port is open at 9600 baud, parity none, "
                                "where 2 modules found as planned are read live.");
    EXPECT_EQ(panel->Rows()[2].state, "other settings (KVT-6150-I20, mode 0-20mA at ID 13, 9600 baud, parity none)");
    EXPECT_TRUE(dlg->PortIsOpen()) << "the port goes back open";

    const auto& rows = panel->Rows();
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return rows[1].state == "missing"; }, 10000)) << rows[1].state;
    EXPECT_GE(rows[1].timeouts, 3u);
    EXPECT_EQ(rows[1].answers, 2u);
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return rows[1].state == "as planned"; }, 10000)) << rows[1].state;
    EXPECT_GT(rows[1].answers, 2u);
    EXPECT_EQ(panel->CellsOf(rows[1])[7], "8.000 mA");
    // The module beside it answered every read; the one at other settings is not read.
    EXPECT_EQ(rows[2].answers + rows[2].timeouts, 0u);
    EXPECT_EQ(rows[0].timeouts, 0u);
    EXPECT_GT(rows[0].answers, rows[1].answers);
    EXPECT_EQ(panel->CellsOf(rows[0])[7], "4.000 mA");
}

// A plan made in the window: a new one edited cell by cell, each edit read as velmor reads a
// plan, and saved where velmor reads it.
TEST_F(CompanionWindows, APlanMadeInThePanelWindowIsEditedAsAPlanIsReadAndSavedForVelmor)
{
    dlg->OnSysCommand(IDM_PANEL, 0);
    PanelWindow* panel = dlg->Companions()->Panel();
    ASSERT_NE(panel, nullptr);
    panel->NewPlan();
    ASSERT_EQ(panel->Rows().size(), 1u);
    EXPECT_FALSE(panel->CommissionNext());
    EXPECT_EQ(panel->Message(), "Save the plan first: its records go beside it.");
    struct Case {
        int column;
        const char* text;
        bool taken;
        const char* said;
    };
    const Case cases[] = {
        {0, "P-7", true, "P-7 changed; Save plan... keeps it."},
        {2, "19200", true, "P-7 changed; Save plan... keeps it."},
        {3, "even", true, "P-7 changed; Save plan... keeps it."},
        {2, "9601", false, "baud \"9601\" is not one of the module's"},
        {0, "../x", false, "module \"../x\" cannot name a record file (no / \\ : * ? \" < > |, no leading dot)"},
        {5, "4-21mA", false, "mode \"4-21mA\" is not 0-20mA or 4-20mA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panel->EditCell(0, c.column, c.text), c.taken);
        EXPECT_EQ(panel->Message(), c.said);
    }
    const PanelCells cells = panel->CellsOf(panel->Rows()[0]);
    EXPECT_EQ(cells[0], "P-7");
    EXPECT_EQ(cells[2], "19200");
    EXPECT_EQ(cells[3], "even");

    const fs::path saved = folder / "new panel.csv";
    ASSERT_TRUE(panel->SavePlan(saved.string())) << panel->Message();
    EXPECT_EQ(panel->RecordFolder(), (folder / "new panel-records").string());
    std::vector<PlannedModule> plan;
    PlanError error;
    ASSERT_TRUE(ParsePanelPlan(FileText(saved), plan, error)) << error.Text("saved");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].tag, "P-7");
    EXPECT_EQ(plan[0].baud, 19200u);
    EXPECT_EQ(plan[0].parity, 'E');
    EXPECT_EQ(plan[0].loops.at(0), "LOOP-01");
    ASSERT_TRUE(panel->OpenPlan(saved.string())) << panel->Message();
    EXPECT_EQ(panel->Rows()[0].plan.tag, "P-7");
}

} // namespace
