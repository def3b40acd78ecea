// The simulator's command line: real baud rates and parity names beside the index options.

#include "SimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the arguments after the program name and what parsing them gives. When ok
// is false the test stops at the return value, so the other three fields are fillers in those
// rows.
struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    int baudIndex;
    int parityIndex;
    Options::Answered answered;
};

class SimCommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SimCommandLine, ParsesOrRefuses)
{
    std::vector<std::string> args = {"velmor-sim"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not grow or change from here on.
    // The null added below ends the list as main's argv does and is not counted: "--baud", "9600"
    // gives a count of 3 and 4 pointers.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Options o;
    // Anything the parser writes to stderr is captured and dropped; its wording is not checked.
    testing::internal::CaptureStderr();
    const bool ok = ParseOptions(static_cast<int>(args.size()), argv.data(), o);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, GetParam().ok);
    if (!ok) return;
    EXPECT_EQ(o.settings.baudIndex, GetParam().baudIndex);
    EXPECT_EQ(o.settings.parityIndex, GetParam().parityIndex);
    EXPECT_EQ(o.answered, GetParam().answered);
}

using A = Options::Answered;
// The empty row fixes the defaults: baud index 3, the same as for 9600, and parity index 0. --baud
// takes a rate and --baud-index a position, so 4 is refused by the first and accepted by the
// second. Inputs of 10000 and 10001 sit on either side of the V10 limit; 20000 passes by default
// but not beside a V10 added with --module.
INSTANTIATE_TEST_SUITE_P(
    Table, SimCommandLine,
    ::testing::Values(OptionCase{{}, true, 3, 0, A::No}, OptionCase{{"--baud", "9600"}, true, 3, 0, A::No},
                      OptionCase{{"--baud", "115200"}, true, 7, 0, A::No},
                      OptionCase{{"--baud=1200", "--parity", "even"}, true, 0, 2, A::No},
                      OptionCase{{"--parity", "odd"}, true, 3, 1, A::No},
                      OptionCase{{"--baud-index", "4", "--parity-index", "2"}, true, 4, 2, A::No},
                      OptionCase{{"--baud", "9601"}, false, 0, 0, A::No},
                      OptionCase{{"--baud", "4"}, false, 0, 0, A::No},
                      OptionCase{{"--parity", "EVEN"}, false, 0, 0, A::No},
                      OptionCase{{"--parity", "mark"}, false, 0, 0, A::No},
                      OptionCase{{"-h"}, true, 3, 0, A::Help}, OptionCase{{"--help"}, true, 3, 0, A::Help},
                      OptionCase{{"--version"}, true, 3, 0, A::Version},
                      OptionCase{{"--bogus"}, false, 0, 0, A::No},
                      // one ID per line: two modules that answer together are no bus
                      OptionCase{{"--id", "1", "--module", "id=1,model=V10"}, false, 0, 0, A::No},
                      OptionCase{{"--module", "id=4", "--module", "id=4,baud=19200"}, false, 0, 0, A::No},
                      OptionCase{{"--id", "2", "--module", "id=4"}, true, 3, 0, A::No},
                      // a KVT-6150-V10 reads 0..10 V
                      OptionCase{{"--model", "V10", "--inputs", "0,5000,10000,1"}, true, 3, 0, A::No},
                      OptionCase{{"--model", "V10", "--inputs", "0,5000,10001,1"}, false, 0, 0, A::No},
                      OptionCase{{"--module", "id=3,model=V10", "--inputs", "20000,0,0,0"}, false, 0, 0, A::No},
                      OptionCase{{"--inputs", "20000,0,0,0"}, true, 3, 0, A::No},
                      OptionCase{{"--delay", "300", "--delay-every", "3", "--numbered"}, true, 3, 0, A::No},
                      OptionCase{{"--delay-every", "0"}, false, 0, 0, A::No}));

TEST(SimDefaults, EachModelsInputsStayInItsRange)
{
    // raw is unsigned, so only the upper end needs a test.
    for (uint16_t raw : DefaultInputs(Model::V10)) EXPECT_LE(raw, 10000);
    for (uint16_t raw : DefaultInputs(Model::I20)) EXPECT_LE(raw, 20000);
}

} // namespace
