// The simulator as calibrator: the control lines it takes and refuses, the settling ramp and
// the noise; and, through the real programs, a loop signal that keeps its value when the
// module's mode changes.
#include "Calibrator.h"

#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

TEST(Calibrator, TakesSignalsRawValuesNoiseAndRampAndRefusesTheRestUnchanged)
{
    Calibrator cal(Model::I20, {4, 8, 12, 20});
    std::string error;
    EXPECT_DOUBLE_EQ(cal.At(0)[1].signal, 8);
    ASSERT_TRUE(cal.Apply("AI1 12.000 mA", 0, error)) << error;
    ASSERT_TRUE(cal.Apply("AI2 raw 10000", 0, error)) << error;
    ASSERT_TRUE(cal.Apply("# a comment", 0, error)) << error;
    ASSERT_TRUE(cal.Apply("", 0, error)) << error;
    EXPECT_DOUBLE_EQ(cal.At(0)[1].signal, 12);
    EXPECT_EQ(cal.At(0)[2].raw, 10000);
    const char* refused[] = {"AI4 1 mA", "AI1 12 V", "AI1 twelve mA", "AI1 raw -1", "AI1 raw 70000", "AI1 raw 1.5",
                             "noise", "ramp -1", "AI1 1 mA extra", "volume 11"};
    for (const char* line : refused) {
        error.clear();
        EXPECT_FALSE(cal.Apply(line, 0, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    EXPECT_DOUBLE_EQ(cal.At(0)[1].signal, 12) << "a refused line changes nothing";

    // A new value is reached over the ramp, from where the signal stood.
    ASSERT_TRUE(cal.Apply("ramp 2", 10, error));
    ASSERT_TRUE(cal.Apply("AI1 16 mA", 10, error));
    EXPECT_DOUBLE_EQ(cal.At(10)[1].signal, 12);
    EXPECT_DOUBLE_EQ(cal.At(11)[1].signal, 14);
    EXPECT_DOUBLE_EQ(cal.At(12.5)[1].signal, 16);
    ASSERT_TRUE(cal.Apply("noise 0.01", 20, error));
    double lo = 100, hi = 0;
    for (int i = 0; i < 200; ++i) {
        const double v = cal.At(20)[1].signal;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 15.99);
    EXPECT_LE(hi, 16.01);
    EXPECT_GT(hi - lo, 0.01) << "the noise moves";

    Calibrator volts(Model::V10, {2, 4, 6, 8});
    EXPECT_TRUE(volts.Apply("AI0 7.5 V", 0, error)) << error;
    EXPECT_FALSE(volts.Apply("AI0 7.5 mA", 0, error));
}

TEST(Calibrator, ALoopSignalReadsTheSameAfterTheModeIsSet)
{
    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("velmor-control-" + std::to_string(::getpid()))).string();
    SimProcess sim(5, {"--control", fifo});
    std::ofstream(fifo) << "AI0 4.2 mA\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto o = Velmor({"read", "--port", sim.LinkPath()});
    EXPECT_EQ(o.out, "AI0 4.2 mA  AI1 8 mA  AI2 12 mA  AI3 20 mA\n") << o.err;
    o = Velmor({"set", "--port", sim.LinkPath(), "--new-mode", "4-20mA"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Velmor({"read", "--port", sim.LinkPath(), "--csv"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto rows = Lines(o.out);
    ASSERT_EQ(rows.size(), 2u);
    // raw 250: (4.2 - 4) x 20000 / 16, as the module converts in its new mode.
    EXPECT_NE(rows[1].find(",4~20mA,250,5000,10000,20000,4.2,8,12,20,mA,,ok\r"), std::string::npos) << rows[1];
    std::ofstream(fifo) << "AI3 3.5 mA\n"; // the loop opened
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    o = Velmor({"read", "--port", sim.LinkPath()});
    EXPECT_EQ(o.out, "AI0 4.2 mA  AI1 8 mA  AI2 12 mA  AI3 3.5 mA (failure low)\n") << o.err;
}

} // namespace
