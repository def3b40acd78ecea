#include "ScanPlan.h"

#include <gtest/gtest.h>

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
    EXPECT_NEAR(ScanWorstMs(ScanBaudOrder(), ScanParityOrder(), 254) / 60000, 7.72, 0.01); // "about 8 minutes"
    EXPECT_DOUBLE_EQ(ScanWorstMs({9600}, {'N'}, 1), RequestWireMs(9600, 'N') + 39);
}

} // namespace
