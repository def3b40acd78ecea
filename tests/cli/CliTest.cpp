// velmor against the velmor-sim program on a pseudo-terminal: scanning, reading, commissioning,
// and its answers when the module is silent, refuses, or the port is busy.

#include "CliOptions.h"
#include "Commands.h"
#include "PortMap.h"
#include "SampleRow.h"
#include "TtyDevice.h"
#include "support/TestJson.h"
#include "support/PtyPair.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace {

// Puts two modules of different model, ID and speed on one line and reads the scan's JSON back.
// The modules are listed in the order they are found, and the speeds are tried in the order given
// to --bauds, so ID 12 at 9600 comes before ID 7 at 19200.
TEST(VelmorScan, FindsModulesOfBothModelsAtTheirIdsAndSpeeds)
{
    // The leading options describe the simulator's own module, and --module adds another to the
    // same line with its own speed. Mode 1 is the one velmor prints as 4-20mA.
    SimProcess sim(5, {"--id", "7", "--baud", "19200", "--mode", "1", "--module", "id=12,model=V10,baud=9600"});
    const auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600,19200", "--parities", "none",
                           "--ids", "1-15", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Json doc = Json::parse(o.out);
    // An assertion, because the lines below index both elements.
    ASSERT_EQ(doc["modules"].size(), 2u) << o.out;
    const Json& v10 = doc["modules"][0]; // 9600 is scanned first
    EXPECT_EQ(v10["id"].get<double>(), 12);
    EXPECT_EQ(v10["baud"].get<double>(), 9600);
    EXPECT_EQ(v10["parity"].get<std::string>(), "none");
    EXPECT_EQ(v10["model"].get<std::string>(), "KVT-6150-V10");
    // A V10 has no conversion mode, so the key is present with null rather than a mode name.
    EXPECT_TRUE(v10["mode"].is_null());
    const Json& i20 = doc["modules"][1];
    EXPECT_EQ(i20["id"].get<double>(), 7);
    EXPECT_EQ(i20["baud"].get<double>(), 19200);
    EXPECT_EQ(i20["model"].get<std::string>(), "KVT-6150-I20");
    EXPECT_EQ(i20["mode"].get<std::string>(), "4-20mA");
}

// The times quoted below follow from the frame lengths: with ten bits to a character, an 8-byte
// request is 80 bits, or 67 ms at 1200 baud, and a 13-byte reply is 130 bits, or 108 ms. Parity
// adds a bit to each character, so the even row takes longer still. At 2400 baud the times halve.
TEST(VelmorGet, AtTheSlowRatesTheTimeOutHoldsTheRequestOnTheWireAndItsReply)
{
    // At 1200 baud a request (67 ms) and its reply (108 ms) take longer than the reply's time
    // alone: a time-out counted from the request's hand-over must hold both, or every answer
    // is cut short ("wrong check bytes") and a scan finds nothing.
    struct Row {
        const char* baud;
        const char* parity;
    };
    for (const Row& r : {Row{"1200", "none"}, Row{"1200", "even"}, Row{"2400", "none"}}) {
        SCOPED_TRACE(std::string(r.baud) + " " + r.parity);
        SimProcess sim(5, {"--baud", r.baud, "--parity", r.parity, "--pace"});
        for (int i = 0; i < 3; ++i) {
            // No --timeout is given, so it is the program's default that must be long enough at
            // each rate. The same holds for the scan below.
            const auto o = Velmor({"get", "--port", sim.LinkPath(), "--baud", r.baud, "--parity", r.parity});
            EXPECT_EQ(o.code, 0) << o.err;
        }
        // The scan is not told the parity either. For the even row it succeeds only if the default
        // list of parities includes even.
        const auto scan = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", r.baud, "--ids", "1-2"});
        EXPECT_EQ(scan.code, 0) << scan.err;
        EXPECT_NE(scan.out.find("ID 1, " + std::string(r.baud) + " baud"), std::string::npos) << scan.out;
    }
}

// Covers both exit statuses of a scan: 0 when a module was found, 1 when none was. With --first
// the single output line is the find at ID 3, and the even parity still on the list adds nothing
// to it.
TEST(VelmorScan, FirstStopsAtTheFirstFindAndNothingFoundIsExit1)
{
    SimProcess sim(5, {"--id", "3"});
    auto o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "9600", "--parities", "none,even", "--ids", "1-5", "--first"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"ID 3, 9600 baud, parity none, mode 0-20mA, KVT-6150-I20"}));
    // The module stays at 9600 baud, so a scan at 19200 alone must come up empty. That result is
    // printed on standard output, not as an error.
    o = Velmor({"scan", "--port", sim.LinkPath(), "--bauds", "19200", "--parities", "none", "--ids", "1-5"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "no module found\n");
}

// Changes four settings in one run and pins the order of the writes: mode, parity, baud rate, ID.
// Each step is read back at the setting then in force, so the line goes from 9600 none to 9600 odd
// to 57600 odd, and only then does the ID go from 4 to 33. Another order would change the settings
// quoted in the confirmations.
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
    // A separate run, told only the new settings, must reach the module. This checks the result
    // independently of what set reported about itself.
    o = Velmor({"get", "--port", sim.LinkPath(), "--baud", "57600", "--parity", "odd", "--id", "33", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Json m = Json::parse(o.out);
    EXPECT_EQ(m["id"].get<double>(), 33);
    EXPECT_EQ(m["baud"].get<double>(), 57600);
    EXPECT_EQ(m["parity"].get<std::string>(), "odd");
    EXPECT_EQ(m["mode"].get<std::string>(), "4-20mA");
}

TEST(VelmorSet, AModeForAV10IsRefusedBeforeAnythingIsWritten)
{
    // A KVT-6150-V10 has no mode register: velmor knows the model from its first read.
    SimProcess sim(5, {"--model", "V10", "--id", "2"});
    // The new ID would be acceptable alone. It is asked for together with the mode so that the
    // refusal has to come before either write, which the get at the old ID 2 then confirms.
    const auto o = Velmor({"set", "--port", sim.LinkPath(), "--id", "2", "--mode", "0-20mA", "--new-id", "9"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: ID 2 is a KVT-6150-V10, which has no conversion mode: nothing was written\n");
    EXPECT_EQ(Velmor({"get", "--port", sim.LinkPath(), "--id", "2"}).code, 0); // untouched
}

TEST(VelmorSet, AModeAloneEndsWithTheModeReadBack)
{
    for (const bool json : {false, true}) {
        // Each pass gets a new simulator that starts in mode 0. With a shared one the JSON pass
        // would ask for a mode the module had already taken from the text pass.
        SimProcess sim(5, {"--mode", "0"});
        std::vector<std::string> args = {"set", "--port", sim.LinkPath(), "--new-mode", "4-20mA"};
        if (json) args.push_back("--json");
        const auto o = Velmor(args);
        ASSERT_EQ(o.code, 0) << o.err;
        if (json) {
            EXPECT_EQ(Json::parse(o.out)["mode"].get<std::string>(), "4-20mA") << o.out;
        } else {
            EXPECT_EQ(Lines(o.out), (std::vector<std::string>{"mode 4-20mA: confirmed",
                                                              "ID 1, 9600 baud, parity none, mode 4-20mA, KVT-6150-I20"}));
        }
    }
}

// One row of the table below: how the simulator spoils the answer to a write, which write is asked
// for, and the two error lines expected in full, first what was not confirmed, then where the
// module may be now.
struct UnconfirmedWrite {
    const char* name;
    std::vector<std::string> simOptions; // the first reply (the read) comes, the second (the write) not as sent
    std::vector<std::string> setOptions;
    const char* notConfirmed;
    const char* whereNow;
};

class VelmorUnconfirmedWrites : public ::testing::TestWithParam<UnconfirmedWrite> {};

// After a write whose answer is lost or damaged, velmor cannot know whether the module took it.
// The run must therefore exit 1 and name both possibilities, the old setting and the new one.
TEST_P(VelmorUnconfirmedWrites, SayWhereTheModuleIsIfTheWriteTookEffect)
{
    const UnconfirmedWrite& c = GetParam();
    SimProcess sim(5, c.simOptions);
    // The short time-out keeps the row with the dropped reply quick; the row's own options are
    // appended after these common ones.
    std::vector<std::string> args = {"set", "--port", sim.LinkPath(), "--timeout", "200"};
    args.insert(args.end(), c.setOptions.begin(), c.setOptions.end());
    const auto o = Velmor(args);
    EXPECT_EQ(o.code, 1);
    const auto errors = Lines(o.err);
    ASSERT_EQ(errors.size(), 2u) << o.err;
    EXPECT_EQ(errors[0], c.notConfirmed);
    EXPECT_EQ(errors[1], c.whereNow);
}

// Dropping or damaging every second reply lets the first read through and hits the write. The ID
// row needs --force: without it velmor first asks whether the new ID answers already, and that
// question would be the second request instead of the write. In the mode row the address cannot
// change, so the alternative named is a mode. The last argument names each test after its row, so
// the names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, VelmorUnconfirmedWrites,
    ::testing::Values(
        UnconfirmedWrite{"BaudTimedOut", {"--drop-every", "2"}, {"--new-baud", "19200"},
                         "velmor: the new baud rate was not confirmed: no answer (time-out)",
                         "velmor: the module is at ID 1, 9600 baud, parity none (or at ID 1, 19200 baud, parity none, if "
                         "the write took effect)"},
        UnconfirmedWrite{"BaudEchoDamaged", {"--corrupt-every", "2"}, {"--new-baud", "19200"},
                         "velmor: the new baud rate was not confirmed: reply with wrong check bytes",
                         "velmor: the module is at ID 1, 9600 baud, parity none (or at ID 1, 19200 baud, parity none, if "
                         "the write took effect)"},
        UnconfirmedWrite{"IdEchoDamaged", {"--corrupt-every", "2"}, {"--new-id", "7", "--force"},
                         "velmor: the new ID was not confirmed: reply with wrong check bytes",
                         "velmor: the module is at ID 1, 9600 baud, parity none (or at ID 7, 9600 baud, parity none, if "
                         "the write took effect)"},
        UnconfirmedWrite{"ModeEchoDamaged", {"--corrupt-every", "2"}, {"--new-mode", "4-20mA"},
                         "velmor: the new mode was not confirmed: reply with wrong check bytes",
                         "velmor: the module is at ID 1, 9600 baud, parity none, mode 0-20mA (or 4-20mA, if the write "
                         "took effect)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks one module round an ID that is taken at 9600 baud. From ID 1 it is refused ID 5 there with
// status 3, takes ID 5 at 19200, returns to 9600 as ID 6, and is finally forced onto ID 5. Each
// step starts from where the one before left the module, so they cannot be reordered.
TEST(VelmorSet, ANewIdThatAnswersAlreadyIsRefusedUnlessForced)
{
    SimProcess sim(5, {"--id", "1", "--module", "id=5,model=V10"});
    auto o = Velmor({"set", "--port", sim.LinkPath(), "--id", "1", "--new-id", "5"});
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.err, "velmor: ID 5 answers already at 9600 baud, parity none (ID 5, 9600 baud, parity none, mode none, "
                     "KVT-6150-V10): nothing was written; choose another ID, or --force to move the module there "
                     "anyway\n");
    EXPECT_EQ(Velmor({"get", "--port", sim.LinkPath(), "--id", "1"}).code, 0); // still there
    // Checked on the line the module moves to: a module at ID 5 on another speed is no conflict.
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "1", "--new-id", "5", "--new-baud", "19200"});
    EXPECT_EQ(o.code, 0) << o.err;
    // Brings the module back to the line where ID 5 is taken, under a free ID, to set up the
    // forced move.
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "5", "--baud", "19200", "--new-baud", "9600", "--new-id", "6"});
    EXPECT_EQ(o.code, 0) << o.err;
    // From here both modules share ID 5 at 9600 baud, so a further step could not address one of
    // them alone.
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "6", "--new-id", "5", "--force"});
    EXPECT_EQ(o.code, 0) << o.err;
}

TEST(VelmorRead, CsvAndJsonReadBack)
{
    SimProcess sim(5, {"--inputs", "4000,1234,65535,1"});
    auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "3", "--interval", "50", "--csv"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The system's one sample format, byte for byte as the dialog's session log writes it.
    ASSERT_EQ(o.out.rfind(SampleCsvHeader(), 0), 0u) << o.out;
    const auto lines = Lines(o.out.substr(std::string(SampleCsvHeader()).size()));
    ASSERT_EQ(lines.size(), 3u);
    SampleRow expected;
    expected.port = sim.LinkPath();
    expected.id = 1;
    expected.status = "ok";
    SetSampleInputs(expected, Model::I20, Mode::ZeroToTwenty, {4000, 1234, 65535, 1});
    // The expected row comes from the same formatting functions the program shares with the
    // dialog. Its time cannot be known beforehand, so the time column, whose width is that of any
    // IsoUtcMs text (24 characters by the pattern below), is cut off here and checked by its form
    // instead.
    const std::string tail = SampleCsvRow(expected).substr(IsoUtcMs(0).size());
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line.substr(0, IsoUtcMs(0).size()), time)) << line;
        // Lines strips the line end that SampleCsvRow includes, so it is put back before
        // comparing.
        EXPECT_EQ(line.substr(IsoUtcMs(0).size()) + "\n", tail);
    }
    EXPECT_EQ(o.err, "velmor: samples 3 (3 read, 0 failed: time-outs 0, check-byte errors 0, exceptions 0, I/O errors 0, "
                     "other 0); discarded 0 stale bytes, 0 stray replies; slots skipped 0\n");

    o = Velmor({"read", "--port", sim.LinkPath(), "--count", "2", "--interval", "10", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    for (const std::string& line : Lines(o.out)) {
        const Json sample = Json::parse(line);
        EXPECT_EQ(sample["model"].get<std::string>(), "KVT-6150-I20");
        EXPECT_EQ(sample["mode"].get<std::string>(), "0-20mA");
        EXPECT_EQ(sample["unit"].get<std::string>(), "mA");
        // Raw inputs count thousandths of a mA in this mode, so 1234 reads as 1.234.
        EXPECT_EQ(sample["values"][1].get<double>(), 1.234);
        EXPECT_EQ(sample["inputs"][1].get<double>(), 1.234); // the name of earlier releases, kept beside it
        EXPECT_EQ(sample["status"].get<std::string>(), "ok");
        // The raw register is given as the unsigned number that was sent, whatever the converted
        // value is.
        EXPECT_EQ(sample["raw"][2].get<double>(), 65535);
        EXPECT_EQ(sample["marks"][0].get<std::string>(), "ok");
    }
}

// One row of the table of units: the simulator's options set the model, the mode and the raw
// inputs, and the text is the whole line expected.
struct UnitCase {
    const char* name;
    std::vector<std::string> simOptions;
    const char* text; // the sample as velmor prints it
};

class VelmorUnits : public ::testing::TestWithParam<UnitCase> {};

// Engineering values by model and mode: in 4~20mA mode the module reads 4 mA as raw 0.
TEST_P(VelmorUnits, SamplesAreInTheUnitsOfTheModelAndMode)
{
    // Without --count a read prints a single sample, so the output must be exactly one line.
    SimProcess sim(5, GetParam().simOptions);
    const auto o = Velmor({"read", "--port", sim.LinkPath()});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, std::string(GetParam().text) + "\n");
}

// In mode 0 the value is raw / 1000, so 20700 gives 20.7. In mode 1 it is 4 + raw x 16 / 20000:
// 10000 gives 12, and 20700 gives 20.56, marked over range. Raw values near 65536 are negative
// there: 65286 stands for -250 and gives 3.8, still unmarked, while 65280 stands for -256 and
// gives 3.7952, printed as 3.795 and marked under range. Those two rows pin the lower limit from
// both sides. The V10 row uses the simulator's default inputs.
INSTANTIATE_TEST_SUITE_P(
    Table, VelmorUnits,
    ::testing::Values(
        UnitCase{"ZeroTo20mA", {"--inputs", "4000,0,20000,20700"}, "AI0 4 mA  AI1 0 mA  AI2 20 mA  AI3 20.7 mA"},
        UnitCase{"FourTo20mA",
                 {"--mode", "1", "--inputs", "0,10000,20000,20700"},
                 "AI0 4 mA  AI1 12 mA  AI2 20 mA  AI3 20.56 mA (over range)"},
        UnitCase{"FourTo20mAJustBelowTheSpanIsUnderRange",
                 {"--mode", "1", "--inputs", "65286,65280,1,0"},
                 "AI0 3.8 mA  AI1 3.795 mA (under range)  AI2 4.001 mA  AI3 4 mA"},
        UnitCase{"V10", {"--model", "V10"}, "AI0 2 V  AI1 4 V  AI2 6 V  AI3 8 V"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorRead, FailedSamplesAreCountedAndPollingGoesOn)
{
    // Every third request goes unanswered: the parameter read, then samples 2 and 5 fail.
    SimProcess sim(5, {"--drop-every", "3"});
    // The parameter read is request 1, so sample n is request n + 1. Requests 3 and 6 are dropped,
    // which are samples 2 and 5, and sample 6 is answered again. A failure in between must not end
    // the run, though it makes the exit status 1.
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "6", "--interval", "10", "--timeout", "100"});
    EXPECT_EQ(o.code, 1);
    // In the text format a failed sample prints no line on standard output; it is reported on
    // standard error only. With --json it would have an object of its own.
    EXPECT_EQ(Lines(o.out).size(), 4u) << o.out;
    const auto errors = Lines(o.err);
    ASSERT_EQ(errors.size(), 3u) << o.err;
    EXPECT_NE(errors[0].find("sample 2: no answer (time-out)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("sample 5: no answer (time-out)"), std::string::npos) << errors[1];
    // Only the start of the summary is compared, up to the semicolon; the counts of discarded
    // bytes and skipped slots are left open.
    EXPECT_EQ(errors[2].rfind("velmor: samples 6 (4 read, 2 failed: time-outs 2, check-byte errors 0, exceptions 0, I/O "
                              "errors 0, other 0); ",
                              0),
              0u)
        << errors[2];
}

// Here the check bytes are wrong from the first reply on, which answers the parameter read, unlike
// the test above, where that read succeeds and single samples fail.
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
    // Moves from one reserved ID to another and changes the speed in the same run, so the writes
    // and read-backs must reach such IDs as well. The read that follows finds the module only if
    // both changes held.
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "252", "--new-id", "248", "--new-baud", "19200"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Velmor({"read", "--port", sim.LinkPath(), "--id", "248", "--baud", "19200", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Json::parse(o.out)["unit"].get<std::string>(), "V");
    o = Velmor({"set", "--port", sim.LinkPath(), "--id", "248", "--baud", "19200", "--mode", "4-20mA"});
    EXPECT_EQ(o.code, 2); // a V10 has no mode register: refused before writing
}

// One row of the table of failing reads: the simulator's fault, the exit status, and a piece of
// text the error output must contain.
struct FailureCase {
    const char* name;
    std::vector<std::string> simOptions;
    int code;
    const char* says;
};

class VelmorFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VelmorFailures, ExitWithTheirStatus)
{
    // The get below gives no ID, speed or parity, so it asks at the defaults, ID 1 at 9600 baud.
    // That is why a simulator at ID 9 or at 19200 baud counts as a failure.
    SimProcess sim(5, GetParam().simOptions);
    const auto o = Velmor({"get", "--port", sim.LinkPath(), "--timeout", "100"});
    EXPECT_EQ(o.code, GetParam().code) << o.err;
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
}

// Silence and damage share exit status 1, so the text is what tells them apart.
INSTANTIATE_TEST_SUITE_P(Table, VelmorFailures,
                         ::testing::Values(FailureCase{"Silent", {"--silent"}, 1, "no answer (time-out)"},
                                           FailureCase{"OtherId", {"--id", "9"}, 1, "no answer (time-out)"},
                                           FailureCase{"OtherSpeed", {"--baud", "19200"}, 1, "no answer"},
                                           FailureCase{"Damaged", {"--corrupt-check"}, 1, "wrong check bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Separates the two kinds of refusal: status 4 for a port that cannot be had, busy or absent, and
// status 2 for a command line that makes no sense.
TEST(VelmorPort, BusyAbsentAndBadUsage)
{
    // A bare pseudo-terminal with no simulator behind it is enough, since velmor must give up at
    // opening the port. The holder keeps it open until the test ends.
    PtyPair pty;
    TtyDevice holder; // another program holds the port
    ASSERT_TRUE(holder.Open(pty.SlavePath()));
    auto o = Velmor({"get", "--port", pty.SlavePath()});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("busy"), std::string::npos) << o.err;
    o = Velmor({"get", "--port", "/nonexistent/ttyUSB9"});
    EXPECT_EQ(o.code, 4);
    EXPECT_NE(o.err.find("absent"), std::string::npos) << o.err;
    // In turn: no port, an unknown command, a baud rate that is not offered, a set with nothing to
    // change, and a range that runs backwards. The port x is no real one, so status 2 instead of 4
    // shows that the arguments are judged before the port is opened.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"get"}, {"frobnicate", "--port", "x"}, {"get", "--port", "x", "--baud", "9601"}, {"set", "--port", "x"},
             {"scan", "--port", "x", "--ids", "9-3"}}) {
        o = Velmor(args);
        EXPECT_EQ(o.code, 2) << args[0];
        EXPECT_NE(o.err.find("\nsee velmor "), std::string::npos) << o.err;
    }
    // Help that was asked for is no error: it goes to standard output with status 0 and needs no
    // port.
    o = Velmor({"scan", "--help"});
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("takes at most"), std::string::npos);
}

// Runs the command inside the test process, because the map installed here lives in this process's
// memory and a started program would not see it. The map must be installed before RunPorts is
// called.
TEST(VelmorPorts, ListsThePortMapWithEachState)
{
    PtyPair free, busy;
    PortMap map;
    map.Assign(2, free.SlavePath());
    map.Assign(6, busy.SlavePath());
    map.Assign(9, "/nonexistent/ttyUSB0");
    PortMap::InstallForProcess(map);
    // Opening the second terminal makes its entry busy, while the first stays free and the third
    // names a path that does not exist. The list comes back in order of COM number.
    TtyDevice holder;
    ASSERT_TRUE(holder.Open(busy.SlavePath()));
    CliOptions options;
    options.command = "ports";
    options.json = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunPorts(options), 0);
    const Json doc = Json::parse(testing::internal::GetCapturedStdout());
    ASSERT_EQ(doc["ports"].size(), 3u);
    EXPECT_EQ(doc["ports"][0]["com"].get<double>(), 2);
    EXPECT_EQ(doc["ports"][0]["state"].get<std::string>(), "free");
    EXPECT_EQ(doc["ports"][1]["state"].get<std::string>(), "busy (held by another program)");
    EXPECT_EQ(doc["ports"][2]["state"].get<std::string>(), "absent");
}

// Takes a mapping through its life in a directory of its own: made, listed, replaced, refused in
// several ways, and removed. Each run gets the same environment, so what one run stores the next
// one finds.
TEST(VelmorPorts, MapGivesACOMNumberToASerialServersPortAndUnmapTakesItBack)
{
    namespace fs = std::filesystem;
    // The process number keeps test processes running side by side apart, and the removal clears
    // what an earlier process with the same number may have left.
    const fs::path home = fs::temp_directory_path() / ("velmor-ports-map-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    // Two places matter below: lasting maps are written under the configuration directory, while
    // links of a running simulator are looked for under the runtime directory. Pointing both into
    // the temporary home keeps the user's own maps out of the test.
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "XDG_RUNTIME_DIR=" + home.string()};
    auto o = Velmor({"ports", "--map", "COM7=rfc2217://127.0.0.1:4001"}, nullptr, env);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "COM7 rfc2217://127.0.0.1:4001\n");
    // A mapping is stored as a symbolic link whose target is the endpoint's text. No such file
    // exists, so the link itself has to be read, not followed.
    EXPECT_EQ(fs::read_symlink(home / "config/velmor-config/ports/com7").string(), "rfc2217://127.0.0.1:4001");
    // The directory must be open to its owner alone, with no rights for group or others.
    EXPECT_EQ(fs::status(home / "config/velmor-config/ports").permissions() & fs::perms::all, fs::perms::owner_all);
    o = Velmor({"ports", "--json"}, nullptr, env);
    const Json doc = Json::parse(o.out);
    ASSERT_GE(doc["ports"].size(), 1u);
    EXPECT_EQ(doc["ports"][0]["com"].get<double>(), 7);
    EXPECT_EQ(doc["ports"][0]["path"].get<std::string>(), "rfc2217://127.0.0.1:4001");
    EXPECT_EQ(doc["ports"][0]["state"].get<std::string>(), "network");
    // Mapped again: the new endpoint replaces the old one.
    EXPECT_EQ(Velmor({"ports", "--map", "COM7=tcp://127.0.0.1:4002"}, nullptr, env).code, 0);
    EXPECT_EQ(fs::read_symlink(home / "config/velmor-config/ports/com7").string(), "tcp://127.0.0.1:4002");
    struct Bad {
        std::vector<std::string> args;
        const char* said;
    };
    // In turn: an endpoint without its TCP port, a COM number out of range, an endpoint without
    // its COMN= part, and the removal of a number that was never mapped.
    for (const Bad& b : std::vector<Bad>{{{"--map", "COM7=tcp://127.0.0.1"}, "no port"},
                                         {{"--map", "COM99=tcp://127.0.0.1:1"}, "not a port number"},
                                         {{"--map", "rfc2217://127.0.0.1:1"}, "--map COMN="},
                                         {{"--unmap", "COM8"}, "is not linked"}}) {
        std::vector<std::string> args = {"ports"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        o = Velmor(args, nullptr, env);
        EXPECT_EQ(o.code, 2) << b.args[1];
        EXPECT_NE(o.err.find(b.said), std::string::npos) << o.err;
    }
    // A number the simulator links while it runs is refused: a map there would be hidden.
    fs::create_directories(home / "velmor-config/ports");
    // Stands in for a running simulator's link, in the runtime directory. The refusal must name
    // this link and its target, so that the user can see what holds the number.
    fs::create_symlink("/dev/null", home / "velmor-config/ports/com9");
    o = Velmor({"ports", "--map", "COM9=tcp://127.0.0.1:4003"}, nullptr, env);
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("COM9 is held by a live link (" + (home / "velmor-config/ports/com9").string() +
                         " to /dev/null): choose another number"),
              std::string::npos)
        << o.err;
    // Tests for the link itself: its target would be an endpoint's text and no file, so a check
    // that follows the link would report nothing there even if one had been written.
    EXPECT_FALSE(fs::is_symlink(home / "config/velmor-config/ports/com9"));
    o = Velmor({"ports", "--unmap", "COM7"}, nullptr, env);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_FALSE(fs::is_symlink(home / "config/velmor-config/ports/com7"));
    fs::remove_all(home);
}

} // namespace
