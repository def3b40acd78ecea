// velmor's topic layout without a broker: what a connection is sent first, what it is sent
// when something changes, what a reconnection sends again, and the goodbye's order.
#include "VelmorTopics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "topic=payload" (r: retained) for each message.
std::vector<std::string> Texts(const std::vector<MqttMessage>& messages)
{
    std::vector<std::string> texts;
    // The retain flag goes into the text, so a message with the right topic and payload but the
    // wrong flag still fails the comparison.
    for (const MqttMessage& m : messages) texts.push_back(m.topic + (m.retain ? " r=" : " =") + m.payload);
    return texts;
}

TEST(VelmorTopics, AConnectionGetsTheLinesStateFirstThenOnlyWhatChanged)
{
    VelmorTopics topics("plant/l1");
    int rung = 0;
    topics.Attach([&] { ++rung; });
    topics.SetInfo(3, "{\"id\": 3}");
    topics.SetAvailable(3, true);
    topics.SetRetained("homeassistant/sensor/x/ai0/config", "{}");
    // The bell rings for changes made before any connection too, as Connected comes only later.
    EXPECT_EQ(rung, 3); // each change rings the session's bell

    const MqttMessage will = topics.Will();
    EXPECT_EQ(Texts({will}), (std::vector<std::string>{"plant/l1/status r=offline"}));

    topics.Connected(false);
    // The order is that of the layout, not of the calls: the config was set last, yet comes
    // second, ahead of module 3's info and availability.
    EXPECT_EQ(Texts(topics.Due({})),
              (std::vector<std::string>{"plant/l1/status r=online", "homeassistant/sensor/x/ai0/config r={}",
                                        "plant/l1/3/info r={\"id\": 3}", "plant/l1/3/availability r=online"}));
    EXPECT_TRUE(topics.Due({}).empty());

    topics.SetAvailable(3, true); // the same again: nothing to send
    topics.SetAvailable(4, false);
    topics.SetStats(3, "{\"requests\": 1}");
    topics.SetStats(3, "{\"requests\": 2}"); // the newest only
    // Module 4 was never set before, so even false is a change to send. Stats go out unretained,
    // unlike the states.
    EXPECT_EQ(Texts(topics.Due({})),
              (std::vector<std::string>{"plant/l1/4/availability r=offline", "plant/l1/3/stats ={\"requests\": 2}"}));
    EXPECT_TRUE(topics.Due({}).empty());
}

TEST(VelmorTopics, AReconnectionSendsEveryRetainedStateAgainAndTheCounts)
{
    VelmorTopics topics("plant/l1");
    topics.SetInfo(3, "{\"id\": 3}");
    topics.SetAvailable(3, true);
    topics.Connected(false);
    // Takes what the first connection is owed, so that whatever Due returns below comes from the
    // reconnection alone.
    topics.Due({});

    topics.Connected(true);
    MqttCounts counts;
    counts.published = 7, counts.queued = 2, counts.dropped = 1;
    EXPECT_EQ(Texts(topics.Due(counts)),
              (std::vector<std::string>{"plant/l1/status r=online", "plant/l1/3/info r={\"id\": 3}",
                                        "plant/l1/3/availability r=online",
                                        "plant/l1/stats ={\"published\": 7, \"queued\": 2, \"dropped\": 1}"}));
}

TEST(VelmorTopics, TheGoodbyeEndsWithTheLineOfflineAfterEveryModule)
{
    VelmorTopics topics("plant/l1");
    topics.SetAvailable(3, true);
    topics.SetAvailable(5, false);
    MqttCounts counts;
    counts.published = 4;
    // Module 5 was already unavailable and still gets its offline line. The status is retained and
    // comes last, so a subscriber that sees the line offline has been sent the modules' states
    // before it. A broker drops the will on a clean disconnect, so the goodbye must send that
    // status itself.
    EXPECT_EQ(Texts(topics.Goodbye(counts)),
              (std::vector<std::string>{"plant/l1/stats ={\"published\": 4, \"queued\": 0, \"dropped\": 0}",
                                        "plant/l1/3/availability r=offline", "plant/l1/5/availability r=offline",
                                        "plant/l1/status r=offline"}));
}

} // namespace
