// velmor's pure pieces: the polling schedule, the JSON text of what it prints, discovery's nodes.

#include "HaDiscovery.h"
#include "PollSchedule.h"
#include "SampleFormat.h"
#include "support/TestJson.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct SlotCase {
    long last;
    std::chrono::milliseconds elapsed;
    long slot, skipped;
};

TEST(PollSchedule, ALateSampleSkipsTheSlotsItOverranAndNeverCatchesUp)
{
    const auto interval = 500ms;
    for (const SlotCase& c : {SlotCase{0, 20ms, 1, 0},       // on time: the next slot
                              SlotCase{3, 1600ms, 4, 0},     // a sample that took 100 ms
                              SlotCase{3, 2000ms, 5, 1},     // ended exactly on slot 4: it is gone
                              SlotCase{3, 6100ms, 13, 9},    // a 6 s outage: slots 4..12 go
                              SlotCase{5, 1000ms, 6, 0}}) {  // a clock that went backwards: still forward
        const SlotChoice next = NextSlot(c.last, c.elapsed, interval);
        EXPECT_EQ(next.slot, c.slot) << c.elapsed.count();
        EXPECT_EQ(next.skipped, c.skipped) << c.elapsed.count();
    }
}

TEST(JsonText, EscapesWhatJsonCannotHoldAndKeepsUtf8)
{
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\x01\n", 2)), "\"\\u0001\\u000a\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");             // UTF-8 stays
    EXPECT_EQ(JsonString("caf\xe9"), "\"caf\\ufffd\"");                     // Latin-1 does not
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");     // an encoded surrogate
    EXPECT_EQ(JsonString("\xc0\xaf"), "\"\\ufffd\\ufffd\"");                 // an overlong '/'
    EXPECT_EQ(JsonString("\xe2\x82"), "\"\\ufffd\\ufffd\"");                 // cut short
    // A reader of JSON reads each back as the text it stands for.
    EXPECT_EQ(Json::parse(JsonString(std::string("\x01\n", 2))).get<std::string>(), std::string("\x01\n", 2));
    EXPECT_EQ(Json::parse(JsonString("caf\xe9")).get<std::string>(), "caf\xef\xbf\xbd");
}

TEST(HaDiscovery, NoTwoTopicPrefixesShareANode)
{
    // The plain prefixes keep the node they always had; the others carry their hash.
    EXPECT_EQ(HaNodeId("velmor/ttyUSB0", 3), "velmor_ttyUSB0_3");
    EXPECT_EQ(HaNodeId("plant/line-1", 12), "plant_line-1_12");
    const std::vector<std::string> prefixes = {"plant/l1", "plant_l1", "plant l1", "plant.l1", "plant/l1/", "plant__l1",
                                               "plant//l1"};
    std::set<std::string> nodes;
    for (const std::string& prefix : prefixes) {
        const std::string node = HaNodeId(prefix, 3);
        EXPECT_EQ(node.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
                  std::string::npos)
            << node;
        EXPECT_TRUE(nodes.insert(node).second) << prefix << " shares its node " << node;
    }
}

TEST(HaDiscovery, EntityIdsKeepToTheCharactersHomeAssistantAllows)
{
    struct Case {
        const char* prefix;
        const char* entity; // of ID 3's AI0
    };
    const Case cases[] = {
        {"velmor/ttyUSB0", "sensor.velmor_ttyusb0_3_ai0"},
        {"Plant/Hall-2", "sensor.plant_hall_2_3_ai0"},
        {"plant__l1", nullptr}, // a node with its hash: checked for its form only
        {"_edge_/Ünit", nullptr},
        {"--", nullptr},
    };
    for (const Case& c : cases) {
        const std::string entity = HaEntityId(HaNodeId(c.prefix, 3), 0);
        SCOPED_TRACE(c.prefix);
        if (c.entity) EXPECT_EQ(entity, c.entity);
        ASSERT_EQ(entity.rfind("sensor.", 0), 0u);
        const std::string object = entity.substr(7);
        EXPECT_EQ(object.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << object;
        EXPECT_EQ(object.find("__"), std::string::npos) << object;
        EXPECT_NE(object.front(), '_');
        EXPECT_NE(object.back(), '_');
    }
}

} // namespace
