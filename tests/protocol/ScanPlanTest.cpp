#include "FrameGap.h"
#include "ScanPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ScanPlan, TheFactorySettingComesFirstAndEverySettingOnce)
{
    const auto bauds = ScanBaudOrder();
    const auto parities = ScanParityOrder();
    const auto ids = ScanIdOrder();
    EXPECT_EQ(bauds.front(), 9600u);
    EXPECT_EQ(parities.front(), 'N');
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(bauds, (std::vector<uint32_t>{9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200}));
    EXPECT_EQ(parities, (std::vector<char>{'N', 'O', 'E'}));
    EXPECT_EQ(ids.size(), 254u);
    EXPECT_EQ(ids.back(), 254);
}

TEST(ScanPlan, TimeOutsFitTheReplyAtEachRate)
{
    // 13 reply bytes and 3.5 characters of silence at 11 bits a character, then 20 ms.
    struct Row {
        uint32_t baud;
        int timeoutMs;
    };
    for (const Row& r : {Row{1200, 172}, Row{9600, 39}, Row{19200, 30}, Row{115200, 22}})
        EXPECT_EQ(FittedTimeoutMs(r.baud), r.timeoutMs) << r.baud;
    EXPECT_DOUBLE_EQ(RequestWireMs(9600, 'N'), 80 * 1000.0 / 9600);
    EXPECT_DOUBLE_EQ(RequestWireMs(9600, 'E'), 88 * 1000.0 / 9600);
    // A full search: every setting, every ID silent.
    EXPECT_NEAR(ScanWorstMs(ScanBaudOrder(), ScanParityOrder(), 254) / 60000, 7.78, 0.01); // "about 8 minutes"
    EXPECT_DOUBLE_EQ(ScanWorstMs({9600}, {'N'}, 1), ExchangeTimeoutMs(9600, 'N'));
}

TEST(ScanPlan, AnExchangesTimeOutHoldsTheRequestOnTheWireAndItsReply)
{
    // From the moment a request is handed over: 8 request bytes and 13 reply bytes (each at
    // the line's own character length) must fit, at every rate; at 1200 baud the reply's time
    // alone (172 ms) is shorter than both (175 ms without parity).
    struct Row {
        uint32_t baud;
        char parity;
        int timeoutMs;
    };
    for (const Row& r : {Row{1200, 'N', 239}, Row{1200, 'E', 246}, Row{2400, 'N', 130}, Row{9600, 'N', 48},
                         Row{115200, 'O', 23}}) {
        EXPECT_EQ(ExchangeTimeoutMs(r.baud, r.parity), r.timeoutMs) << r.baud << r.parity;
        const double bits = r.parity == 'N' ? 10 : 11;
        EXPECT_GT(ExchangeTimeoutMs(r.baud, r.parity), (8 + 13) * bits * 1000.0 / r.baud) << r.baud << r.parity;
    }
}

TEST(ScanPlan, AWalkAsksEveryIdAtOneSettingBeforeTheNextAndCountsDownItsWorstTime)
{
    ScanWalk walk({9600, 1200}, {'N', 'E'}, {1, 2, 3});
    EXPECT_EQ(walk.Total(), 12u);
    std::vector<std::string> asked;
    std::vector<bool> newSetting;
    std::vector<double> leftBefore, stepCost;
    ScanStep step;
    for (;;) {
        const double left = walk.LeftMs();
        if (!walk.Next(step)) break;
        leftBefore.push_back(left);
        stepCost.push_back(ExchangeTimeoutMs(step.baud, step.parity));
        asked.push_back(std::to_string(step.baud) + step.parity + std::to_string(step.id));
        newSetting.push_back(walk.NewSetting());
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"9600N1", "9600N2", "9600N3", "9600E1", "9600E2", "9600E3", "1200N1",
                                               "1200N2", "1200N3", "1200E1", "1200E2", "1200E3"}));
    EXPECT_EQ(newSetting, (std::vector<bool>{true, false, false, true, false, false, true, false, false, true, false, false}));
    // Before each question, the time left is the worst of it and of every one after it.
    EXPECT_DOUBLE_EQ(leftBefore.front(), ScanWorstMs({9600, 1200}, {'N', 'E'}, 3));
    for (size_t i = 0; i < leftBefore.size(); ++i) {
        double rest = 0;
        for (size_t k = i; k < stepCost.size(); ++k) rest += stepCost[k];
        EXPECT_NEAR(leftBefore[i], rest, 1e-9) << asked[i];
    }
    EXPECT_EQ(walk.Done(), 12u);
    EXPECT_DOUBLE_EQ(walk.LeftMs(), 0);
}

} // namespace

namespace {

TEST(FrameGap, IsThreeAndAHalfCharactersUpTo19200BaudAndAFixedOneAndThreeQuarterMillisecondsAbove)
{
    struct Case {
        uint32_t baud;
        char parity;
        int64_t ns;
    };
    const Case cases[] = {
        {1200, 'N', 29166666}, {9600, 'N', 3645833}, {9600, 'E', 4010416}, {19200, 'N', 1822916},
        {19200, 'O', 2005208}, {38400, 'N', 1750000}, {57600, 'E', 1750000}, {115200, 'N', 1750000},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameGapNs(c.baud, c.parity), c.ns) << c.baud << " " << c.parity;
}

} // namespace
