// velmor read publishing to a real mosquitto broker started by each test on 127.0.0.1, read
// back by a subscriber of the test's own: every sample once and in order per module, the
// retained info and status, the will, a broker that goes away and comes back, and the
// answers to a broker that never answers or refuses the login.

#include "support/TestJson.h"
#include "support/MosquittoBroker.h"
#include "support/MqttSubscriber.h"
#include "support/RunProgram.h"
#include "support/VelmorRun.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each module's sample numbers, in the order they arrived.
std::map<int, std::vector<int>> SeqsById(const std::vector<MqttMessage>& messages)
{
    std::map<int, std::vector<int>> seqs;
    for (const MqttMessage& m : messages)
        if (EndsWith(m.topic, "/inputs")) {
            const Json sample = Json::parse(m.payload);
            seqs[static_cast<int>(sample["id"].get<double>())].push_back(static_cast<int>(sample["seq"].get<double>()));
        }
    return seqs;
}

size_t CountInputs(const std::vector<MqttMessage>& messages)
{
    size_t n = 0;
    for (const MqttMessage& m : messages) n += EndsWith(m.topic, "/inputs");
    return n;
}

std::vector<std::string> Payloads(const std::vector<MqttMessage>& messages, const std::string& topic)
{
    std::vector<std::string> payloads;
    for (const MqttMessage& m : messages)
        if (m.topic == topic) payloads.push_back(m.payload);
    return payloads;
}

// A number that follows `label` in velmor's standard error ("published 60").
long Figure(const std::string& err, const std::string& label)
{
    std::smatch match;
    if (!std::regex_search(err, match, std::regex(label + " (\\d+)"))) return -1;
    return std::stol(match[1]);
}

TEST(VelmorMqtt, EverySampleOfEveryModuleArrivesOnceInOrderWithItsInfoAndStatus)
{
    MosquittoBroker broker;
    SimProcess sim(5, {"--id", "3", "--module", "id=7,model=V10", "--module", "id=12,mode=1"});
    MqttSubscriber live(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7,12", "--count", "20", "--interval", "10",
                           "--mqtt", broker.Url(), "--topic-prefix", "plant/line1"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find(": published 60, not published 0, dropped 0"), std::string::npos) << o.err;
    ASSERT_TRUE(live.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().topic == "plant/line1/status" && m.back().payload == "offline"; },
        5000));
    const std::vector<MqttMessage> got = live.Messages();
    const std::vector<int> oneTo20 = [] {
        std::vector<int> v;
        for (int i = 1; i <= 20; ++i) v.push_back(i);
        return v;
    }();
    EXPECT_EQ(SeqsById(got), (std::map<int, std::vector<int>>{{3, oneTo20}, {7, oneTo20}, {12, oneTo20}}));
    for (const MqttMessage& m : got) {
        if (m.topic == "plant/line1/7/inputs") {
            const Json s = Json::parse(m.payload);
            EXPECT_EQ(s["model"].get<std::string>(), "KVT-6150-V10");
            EXPECT_EQ(s["unit"].get<std::string>(), "V");
            EXPECT_EQ(s["values"][3].get<double>(), 8);
            EXPECT_EQ(s["raw"][3].get<double>(), 8000);
            EXPECT_EQ(s["status"].get<std::string>(), "ok");
            EXPECT_TRUE(s["mode"].is_null());
        }
        if (m.topic == "plant/line1/12/inputs") EXPECT_EQ(Json::parse(m.payload)["values"][0].get<double>(), 7.2);
    }
    // The line's status is nothing but its availability; the counts have a topic of their own.
    EXPECT_EQ(Payloads(got, "plant/line1/status"), (std::vector<std::string>{"online", "offline"}));
    EXPECT_EQ(Payloads(got, "plant/line1/stats"),
              (std::vector<std::string>{"{\"published\": 60, \"queued\": 0, \"dropped\": 0}"}));
    for (const char* id : {"3", "7", "12"})
        EXPECT_EQ(Payloads(got, std::string("plant/line1/") + id + "/availability"),
                  (std::vector<std::string>{"online", "offline"}))
            << id;

    // Whoever subscribes later finds each module's parameters and the line's state.
    MqttSubscriber later(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(later.WaitFor([](const auto& m) { return m.size() >= 7; }, 5000));
    std::map<std::string, std::string> retained;
    for (const MqttMessage& m : later.Messages())
        if (m.retained) retained[m.topic] = m.payload;
    EXPECT_EQ(retained, (std::map<std::string, std::string>{
                            {"plant/line1/status", "offline"},
                            {"plant/line1/3/availability", "offline"},
                            {"plant/line1/7/availability", "offline"},
                            {"plant/line1/12/availability", "offline"},
                            {"plant/line1/3/info",
                             "{\"id\": 3, \"baud\": 9600, \"parity\": \"none\", \"mode\": \"0-20mA\", \"model\": \"KVT-6150-I20\"}"},
                            {"plant/line1/7/info",
                             "{\"id\": 7, \"baud\": 9600, \"parity\": \"none\", \"mode\": null, \"model\": \"KVT-6150-V10\"}"},
                            {"plant/line1/12/info",
                             "{\"id\": 12, \"baud\": 9600, \"parity\": \"none\", \"mode\": \"4-20mA\", \"model\": \"KVT-6150-I20\"}"},
                        }));
}

// A module that drops out a while and comes back: "offline" after --offline-after failed reads
// in a row, "online" at its next answer; its failed samples carry no values.
TEST(VelmorMqtt, AModuleThatDropsOutGoesOfflineAfterItsFailedReadsAndBackOnlineWhenItAnswers)
{
    MosquittoBroker broker;
    // ID 7 answers its parameter read and two samples, then misses four, then answers again.
    SimProcess sim(5, {"--id", "3", "--module", "id=7,pause=3:4"});
    MqttSubscriber live(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "10", "--interval", "20",
                           "--mqtt", broker.Url(), "--topic-prefix", "plant/line1", "--offline-after", "3"});
    EXPECT_NE(o.err.find("ID 7: samples 10 (6 read, 4 failed"), std::string::npos) << o.err;
    // Back from its silence it is read again before its values are published (it may have come
    // back in another mode).
    EXPECT_NE(o.err.find("velmor: ID 7 answers again: ID 7, 9600 baud, parity none"), std::string::npos) << o.err;
    ASSERT_TRUE(live.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().topic == "plant/line1/status" && m.back().payload == "offline"; },
        5000));
    const std::vector<MqttMessage> got = live.Messages();
    EXPECT_EQ(Payloads(got, "plant/line1/7/availability"),
              (std::vector<std::string>{"online", "offline", "online", "offline"}))
        << "online; offline at the third failed read in a row; online at its next answer; offline at the end";
    EXPECT_EQ(Payloads(got, "plant/line1/3/availability"), (std::vector<std::string>{"online", "offline"}));
    size_t failed = 0;
    for (const std::string& payload : Payloads(got, "plant/line1/7/inputs")) {
        const Json s = Json::parse(payload);
        if (s["status"].get<std::string>() == "ok") continue;
        ++failed;
        EXPECT_TRUE(s["values"].is_null()) << payload;
    }
    EXPECT_EQ(failed, 4u);
    // Its counts, at the end (and every --stats-interval): every read, the answered ones' times.
    const auto stats = Payloads(got, "plant/line1/7/stats");
    ASSERT_FALSE(stats.empty());
    const Json last = Json::parse(stats.back());
    EXPECT_EQ(last["requests"].get<double>(), 10);
    EXPECT_EQ(last["answers"].get<double>(), 6);
    EXPECT_EQ(last["timeouts"].get<double>(), 4);
    EXPECT_EQ(last["check_failures"].get<double>(), 0);
    EXPECT_EQ(last["exceptions"].get<double>(), 0);
    EXPECT_GT(last["mean_response_ms"].get<double>(), 0);
    EXPECT_GE(last["worst_response_ms"].get<double>(), last["mean_response_ms"].get<double>());
}

// With --deadband only a sample that moved an input by more than the deadband is published
// (besides the first, and one --max-age after the last).
TEST(VelmorMqtt, WithADeadbandOnlyASampleThatMovedAnInputIsPublished)
{
    MosquittoBroker broker;
    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("velmor-deadband-" + std::to_string(::getpid()))).string();
    SimProcess sim(5, {"--control", fifo});
    MqttSubscriber live(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "20", "--interval", "100", "--deadband",
                           "0.5", "--mqtt", broker.Url(), "--topic-prefix", "plant/line1"},
                          [&](pid_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(500));
                              std::ofstream(fifo) << "AI1 8.2 mA\n"; // within the deadband
                              std::this_thread::sleep_for(std::chrono::milliseconds(600));
                              std::ofstream(fifo) << "AI0 5 mA\n"; // 1 mA: beyond it
                          });
    std::filesystem::remove(fifo);
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_TRUE(live.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().topic == "plant/line1/status" && m.back().payload == "offline"; },
        5000));
    const std::vector<std::string> samples = Payloads(live.Messages(), "plant/line1/1/inputs");
    ASSERT_EQ(samples.size(), 2u) << ::testing::PrintToString(samples);
    EXPECT_EQ(Json::parse(samples[0])["seq"].get<double>(), 1);
    EXPECT_EQ(Json::parse(samples[0])["values"][1].get<double>(), 8);
    EXPECT_EQ(Json::parse(samples[1])["values"][0].get<double>(), 5);
    EXPECT_EQ(Json::parse(samples[1])["values"][1].get<double>(), 8.2);
    EXPECT_GE(Json::parse(samples[1])["seq"].get<double>(), 10);
}

// --ha-discovery: a device per module and a sensor per input, each field as Home Assistant
// reads it; --ha-discovery-remove empties the same retained topics.
TEST(VelmorMqtt, HomeAssistantFindsEachInputOfEachModuleAndTheRemovalClearsThem)
{
    MosquittoBroker broker;
    SimProcess sim(5, {"--id", "3", "--mode", "1", "--module", "id=7,model=V10"});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "2", "--interval", "20",
                           "--mqtt", broker.Url(), "--topic-prefix", "plant/line1", "--ha-discovery=ha",
                           "--tag", "3=PANEL3-07"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Retained: a subscriber that comes later (Home Assistant starting) gets every announcement.
    MqttSubscriber later(broker.Port(), "ha/#");
    ASSERT_TRUE(later.Subscribed());
    ASSERT_TRUE(later.WaitFor([](const auto& m) { return m.size() >= 8; }, 5000));
    std::map<std::string, Json> configs;
    for (const MqttMessage& m : later.Messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        configs[m.topic] = Json::parse(m.payload);
    }
    ASSERT_EQ(configs.size(), 8u);
    struct Expected {
        int id;
        const char* node;
        const char* name;
        const char* model;
        const char* unit;
        const char* deviceClass;
    };
    const Expected expected[] = {{3, "plant_line1_3", "PANEL3-07", "KVT-6150-I20", "mA", "current"},
                                 {7, "plant_line1_7", "KVT-6150-V10 ID 7", "KVT-6150-V10", "V", "voltage"}};
    for (const Expected& e : expected)
        for (int k = 0; k < 4; ++k) {
            const std::string topic = std::string("ha/sensor/") + e.node + "/ai" + std::to_string(k) + "/config";
            SCOPED_TRACE(topic);
            ASSERT_EQ(configs.count(topic), 1u);
            const Json& c = configs[topic];
            const std::string module = "plant/line1/" + std::to_string(e.id);
            EXPECT_EQ(c["name"], "AI" + std::to_string(k));
            EXPECT_EQ(c["unique_id"], std::string(e.node) + "_ai" + std::to_string(k));
            EXPECT_EQ(c["default_entity_id"], std::string("sensor.") + e.node + "_ai" + std::to_string(k));
            EXPECT_FALSE(c.contains("object_id")) << "Home Assistant no longer reads it";
            EXPECT_EQ(c["state_topic"], module + "/inputs");
            EXPECT_EQ(c["value_template"],
                      "{{ value_json['values'][" + std::to_string(k) + "] if value_json['values'] else none }}");
            EXPECT_EQ(c["unit_of_measurement"], e.unit);
            EXPECT_EQ(c["device_class"], e.deviceClass);
            EXPECT_EQ(c["state_class"], "measurement");
            EXPECT_EQ(c["availability_mode"], "all");
            EXPECT_EQ(c["availability"], Json::parse("[{\"topic\": \"plant/line1/status\"}, {\"topic\": \"" +
                                                               module + "/availability\"}]"));
            EXPECT_EQ(c["device"]["identifiers"], Json::array({e.node}));
            EXPECT_EQ(c["device"]["name"], e.name);
            EXPECT_EQ(c["device"]["model"], e.model);
        }

    const auto removed = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--mqtt", broker.Url(),
                                 "--topic-prefix", "plant/line1", "--ha-discovery=ha", "--ha-discovery-remove"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_NE(removed.err.find("the discovery of 2 modules removed under ha"), std::string::npos) << removed.err;
    EXPECT_TRUE(removed.out.empty()) << "nothing polled: " << removed.out;
    MqttSubscriber after(broker.Port(), "ha/#");
    ASSERT_TRUE(after.Subscribed());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(after.Messages().empty()) << "an empty retained message removes what the topic held: "
                                          << after.Messages().front().topic;
    // The modules' own retained topics are gone with them.
    MqttSubscriber modules(broker.Port(), "plant/line1/+/#");
    ASSERT_TRUE(modules.Subscribed());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& message : modules.Messages())
        EXPECT_TRUE(message.topic.find("/info") == std::string::npos &&
                    message.topic.find("/availability") == std::string::npos)
            << message.topic << " is still retained";
}

// With --wait-for-port, while the adapter is away every module is "offline", and "online" again
// when it answers after the port came back.
TEST(VelmorMqtt, WhileThePortIsAwayEveryModuleIsOffline)
{
    MosquittoBroker broker;
    const std::filesystem::path port =
        std::filesystem::temp_directory_path() / ("velmor-away-" + std::to_string(::getpid()));
    auto sim = std::make_unique<SimProcess>(5, std::vector<std::string>{});
    std::filesystem::create_symlink(sim->LinkPath(), port);
    MqttSubscriber live(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", port.string(), "--wait-for-port", "--count", "25", "--interval", "100",
                           "--mqtt", broker.Url(), "--topic-prefix", "plant/line1"},
                          [&](pid_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(700));
                              sim.reset(); // pulled out
                              std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                              sim = std::make_unique<SimProcess>(5, std::vector<std::string>{});
                              std::filesystem::remove(port);
                              std::filesystem::create_symlink(sim->LinkPath(), port);
                          });
    std::filesystem::remove(port);
    EXPECT_NE(o.err.find(" is back; polling goes on"), std::string::npos) << o.err;
    ASSERT_TRUE(live.WaitFor(
        [](const auto& m) { return !m.empty() && m.back().topic == "plant/line1/status" && m.back().payload == "offline"; },
        5000));
    EXPECT_EQ(Payloads(live.Messages(), "plant/line1/1/availability"),
              (std::vector<std::string>{"online", "offline", "online", "offline"}));
}

// Killed outright, velmor cannot say goodbye: the broker says it for it. The topics are
// named after the port by default.
TEST(VelmorMqtt, TheWillSaysOfflineWhenVelmorVanishes)
{
    MosquittoBroker broker;
    SimProcess sim(5, {});
    MqttSubscriber live(broker.Port(), "velmor/#");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "20", "--mqtt", broker.Url()},
                          [&](pid_t velmor) {
                              live.WaitFor([](const auto& m) { return CountInputs(m) >= 3; }, 10000);
                              ::kill(velmor, SIGKILL);
                          });
    EXPECT_EQ(o.code, 128 + SIGKILL);
    ASSERT_TRUE(live.WaitFor([](const auto& m) { return !m.empty() && m.back().payload == "offline"; }, 5000));
    const auto got = live.Messages();
    EXPECT_EQ(Payloads(got, "velmor/com5/status").front(), "online");
    EXPECT_EQ(Payloads(got, "velmor/com5/status").back(), "offline");
    EXPECT_FALSE(Payloads(got, "velmor/com5/1/inputs").empty());
}

struct OutageCase {
    const char* name;
    const char* queue; // --mqtt-queue
};

class VelmorMqttOutage : public ::testing::TestWithParam<OutageCase> {};

// The broker stops for five seconds while velmor polls three modules every 50 ms. Samples
// wait in velmor's queue and follow in order once it is back; past the queue's bound the
// oldest go, and the count of those dropped is exactly what the subscriber misses.
TEST_P(VelmorMqttOutage, SamplesWaitAndFollowInOrderAndWhatIsDroppedIsCounted)
{
    MosquittoBroker broker;
    SimProcess sim(5, {"--id", "3", "--module", "id=7", "--module", "id=12"});
    // A lasting session: what is published while the broker restarts waits for this subscriber.
    MqttSubscriber live(broker.Port(), "line/#", "velmor-test-subscriber");
    ASSERT_TRUE(live.Subscribed());
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--ids", "3,7,12", "--count", "0", "--interval", "50",
                           "--mqtt", broker.Url(), "--topic-prefix", "line", "--mqtt-queue", GetParam().queue},
                          [&](pid_t velmor) {
                              live.WaitFor([](const auto& m) { return CountInputs(m) >= 15; }, 10000);
                              broker.Stop();
                              std::this_thread::sleep_for(std::chrono::seconds(5));
                              const size_t before = CountInputs(live.Messages());
                              broker.Start();
                              // Back: once samples flow again, a little more, then the end.
                              live.WaitFor([&](const auto& m) { return CountInputs(m) >= before + 30; }, 40000);
                              ::kill(velmor, SIGINT);
                          });
    const long published = Figure(o.err, "published");
    const long dropped = Figure(o.err, "dropped");
    ASSERT_GT(published, 0) << o.err;
    EXPECT_EQ(Figure(o.err, "not published"), 0) << o.err;
    ASSERT_TRUE(live.WaitFor([&](const auto& m) { return static_cast<long>(CountInputs(m)) >= published; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // nothing more may come
    const auto seqs = SeqsById(live.Messages());
    // QoS 1 is "at least once": a sample the broker took but could not acknowledge before it
    // stopped comes again after the reconnection (its seq tells). Nothing else may repeat.
    long missing = 0, received = 0, again = 0;
    for (const int id : {3, 7, 12}) {
        // This module's sample count, from velmor's summary.
        const long taken = Figure(o.err, "ID " + std::to_string(id) + ": samples");
        ASSERT_TRUE(seqs.count(id)) << id;
        std::vector<int> distinct;
        for (const int seq : seqs.at(id)) {
            if (!distinct.empty() && seq <= distinct.back()) {
                EXPECT_NE(std::find(distinct.begin(), distinct.end(), seq), distinct.end())
                    << "ID " << id << ": sample " << seq << " out of order";
                ++again;
                continue;
            }
            distinct.push_back(seq);
        }
        EXPECT_EQ(distinct.back(), taken) << "ID " << id << ": the last sample";
        missing += taken - static_cast<long>(distinct.size());
        received += static_cast<long>(distinct.size());
    }
    EXPECT_LE(again, 20) << "more than one window of unacknowledged samples came twice";
    EXPECT_EQ(received, published);
    EXPECT_EQ(missing, dropped);
    if (std::string(GetParam().queue) == "10000")
        EXPECT_EQ(dropped, 0);
    else
        EXPECT_GT(dropped, 0);
    // Ctrl-C ended it: its status says so, the summary says what was dropped.
    EXPECT_EQ(o.code, 130) << o.err;
    EXPECT_NE(o.err.find("connection lost"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("connected again"), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Table, VelmorMqttOutage,
                         ::testing::Values(OutageCase{"QueueHoldsThemAll", "10000"}, OutageCase{"QueueOfTen", "10"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelmorMqtt, AFrozenBrokerDoesNotHoldUpTheEndBeyondItsPromise)
{
    // Connected, then frozen: it takes bytes into the socket and acknowledges nothing. Ctrl-C
    // ends the run within 2 s, the goodbye included.
    MosquittoBroker broker;
    SimProcess sim(5, {});
    std::chrono::steady_clock::time_point stopped;
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "0", "--interval", "50", "--mqtt", broker.Url()},
                          [&](pid_t velmor) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(800));
                              broker.Freeze(true);
                              std::this_thread::sleep_for(std::chrono::milliseconds(500));
                              stopped = std::chrono::steady_clock::now();
                              ::kill(velmor, SIGINT);
                          });
    const auto took = std::chrono::steady_clock::now() - stopped;
    broker.Freeze(false);
    EXPECT_EQ(o.code, 130) << o.err;
    EXPECT_LT(took, std::chrono::milliseconds(2400)) << o.err;
    EXPECT_NE(o.err.find("not published"), std::string::npos) << o.err;
}

TEST(VelmorMqtt, ABrokerThatNeverAnswersLeavesPollingOnAndSaysSo)
{
    SimProcess sim(5, {});
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--count", "3", "--interval", "10", "--mqtt",
                           "mqtt://127.0.0.1:" + std::to_string(MosquittoBroker::FreePort())});
    EXPECT_EQ(o.code, 7) << o.err;
    std::istringstream out(o.out);
    int lines = 0;
    for (std::string line; std::getline(out, line);) ++lines;
    EXPECT_EQ(lines, 3) << o.out;
    EXPECT_NE(o.err.find("the broker does not answer ("), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the broker never answered; 3 samples not published"), std::string::npos) << o.err;
}

// A broker that wants a login: a wrong password or none is refused with exit 5 before any
// request goes out; the right one, from a file or the environment, is taken.
TEST(VelmorMqtt, ARefusedLoginIsExit5AndTheRightOneIsTaken)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("velmor-login-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string passwords = dir + "/passwords", right = dir + "/right", wrong = dir + "/wrong";
    ASSERT_EQ(RunProgram("/usr/bin/mosquitto_passwd", {"-b", "-c", passwords, "meter", "s3cret word"}, {}).code, 0);
    std::ofstream(right) << "s3cret word\n";
    std::ofstream(wrong) << "guess\n";
    MosquittoBroker broker("allow_anonymous false\npassword_file " + passwords + "\n");
    SimProcess sim(5, {});
    const std::vector<std::string> read = {"read", "--port", sim.LinkPath(), "--count", "2", "--interval", "10",
                                           "--mqtt", broker.Url()};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = read;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    auto o = Velmor(with({"--mqtt-user", "meter", "--mqtt-password-file", wrong}));
    EXPECT_EQ(o.code, 5) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("the broker refused the login"), std::string::npos) << o.err;
    o = Velmor(read);
    EXPECT_EQ(o.code, 5) << o.err;

    o = Velmor(with({"--mqtt-user", "meter", "--mqtt-password-file", right}));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("published 2, not published 0, dropped 0"), std::string::npos) << o.err;
    o = Velmor(with({"--mqtt-user", "meter"}), nullptr, {HomeEntry(), "VELMOR_MQTT_PASSWORD=s3cret word"});
    EXPECT_EQ(o.code, 0) << o.err;

    o = Velmor(with({"--mqtt-user", "meter", "--mqtt-password-file", dir + "/absent"}));
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_NE(o.err.find("--mqtt-password-file " + dir + "/absent: No such file or directory"), std::string::npos)
        << o.err;
    std::filesystem::remove_all(dir);
}

// Certificates of the test's own: two CAs; the broker's for 127.0.0.1 and localhost, one of it
// that has expired and one for another host; velmor's as a client, of either CA.
class TestCertificates {
public:
    TestCertificates()
    {
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir + "/san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        for (const std::string name : {"ca", "other-ca"})
            Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 Path(name + ".key"), "-out", Path(name + ".crt"), "-days", "2", "-subj", "/CN=velmor test " + name});
        Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             Path("broker.key"), "-out", Path("broker.csr"), "-subj", "/CN=localhost"});
        Run({"x509", "-req", "-in", Path("broker.csr"), "-CA", Path("ca.crt"), "-CAkey", Path("ca.key"),
             "-CAcreateserial", "-out", Path("broker.crt"), "-days", "2", "-extfile", Path("san.cnf")});
        Run({"x509", "-req", "-in", Path("broker.csr"), "-CA", Path("ca.crt"), "-CAkey", Path("ca.key"),
             "-CAcreateserial", "-out", Path("broker-expired.crt"), "-days", "-1", "-extfile", Path("san.cnf")});
        std::ofstream(m_dir + "/elsewhere.cnf") << "subjectAltName=DNS:elsewhere.example\n";
        Run({"x509", "-req", "-in", Path("broker.csr"), "-CA", Path("ca.crt"), "-CAkey", Path("ca.key"),
             "-CAcreateserial", "-out", Path("broker-elsewhere.crt"), "-days", "2", "-extfile", Path("elsewhere.cnf")});
        for (const std::string ca : {"ca", "other-ca"}) {
            const std::string name = ca == "ca" ? "client" : "client-other";
            Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 Path(name + ".key"), "-out", Path(name + ".csr"), "-subj", "/CN=velmor " + name});
            Run({"x509", "-req", "-in", Path(name + ".csr"), "-CA", Path(ca + ".crt"), "-CAkey", Path(ca + ".key"),
                 "-CAcreateserial", "-out", Path(name + ".crt"), "-days", "2"});
        }
    }
    ~TestCertificates() { std::filesystem::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    bool Made() const { return m_made; }

private:
    void Run(std::vector<std::string> args)
    {
        const ProgramOutcome o = RunProgram("/usr/bin/openssl", std::move(args), {HomeEntry()});
        m_made = m_made && o.code == 0;
        if (o.code != 0) ADD_FAILURE() << "openssl: " << o.err;
    }
    std::string m_dir = (std::filesystem::temp_directory_path() / ("velmor-tls-" + std::to_string(::getpid()))).string();
    bool m_made = true;
};

// mqtts: the broker's certificate is checked against --mqtt-cafile, and each way it fails is
// said as what it is; a broker that asks for a client certificate gets velmor's, and one that
// refuses it (none given, or of a CA it does not trust) is said so too.
TEST(VelmorMqtt, OverTlsEachCertificateTroubleIsToldApart)
{
    TestCertificates c;
    ASSERT_TRUE(c.Made());
    SimProcess sim(5, {});
    struct Case {
        const char* name;
        std::string brokerCert;
        bool requireClient;
        std::vector<std::string> options; // velmor's, after --mqtt
        int code;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"published", "broker.crt", false, {"--mqtt-cafile", c.Path("ca.crt")}, 0, "published 2, not published 0"},
        {"another CA", "broker.crt", false, {"--mqtt-cafile", c.Path("other-ca.crt")}, 7,
         ": the broker's certificate is not signed by the CA given; polling goes on"},
        {"expired", "broker-expired.crt", false, {"--mqtt-cafile", c.Path("ca.crt")}, 7,
         ": the broker's certificate has expired; polling goes on"},
        {"another host", "broker-elsewhere.crt", false, {"--mqtt-cafile", c.Path("ca.crt")}, 7,
         ": the broker's certificate is for another host; polling goes on"},
        {"client certificate taken", "broker.crt", true,
         {"--mqtt-cafile", c.Path("ca.crt"), "--mqtt-cert", c.Path("client.crt"), "--mqtt-key", c.Path("client.key")}, 0,
         "published 2, not published 0"},
        {"no client certificate", "broker.crt", true, {"--mqtt-cafile", c.Path("ca.crt")}, 7,
         ": the broker refused our certificate ("},
        {"a client certificate of another CA", "broker.crt", true,
         {"--mqtt-cafile", c.Path("ca.crt"), "--mqtt-cert", c.Path("client-other.crt"), "--mqtt-key",
          c.Path("client-other.key")},
         7, ": the broker refused our certificate ("},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MosquittoBroker broker("allow_anonymous true\ncafile " + c.Path("ca.crt") + "\ncertfile " + c.Path(k.brokerCert) +
                               "\nkeyfile " + c.Path("broker.key") + "\n" +
                               (k.requireClient ? "require_certificate true\n" : ""));
        // An IP address for the case of the other host: the certificate names localhost and 127.0.0.1.
        const std::string host = k.brokerCert == "broker-elsewhere.crt" ? "127.0.0.1" : "localhost";
        std::vector<std::string> args = {"read", "--port", sim.LinkPath(), "--count", "2", "--interval", "10",
                                         "--mqtt", "mqtts://" + host + ":" + std::to_string(broker.Port())};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const auto o = Velmor(args);
        EXPECT_EQ(o.code, k.code) << o.err;
        EXPECT_NE(o.err.find(k.said), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("the broker does not answer"), std::string::npos) << o.err;
    }
    // A key that is not one is refused before anything is asked.
    const auto o = Velmor({"read", "--port", sim.LinkPath(), "--mqtt", "mqtts://localhost:1", "--mqtt-cert",
                           c.Path("client.crt"), "--mqtt-key", c.Path("client.crt")});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "velmor: --mqtt-key " + c.Path("client.crt") + ": no PEM private key in it\n");
}

// A password or CA file that cannot serve is refused before anything is asked, with its reason:
// taken as no password it would show only later, as a refused login; a CA file that does not
// load, as a broker that never answers.
TEST(VelmorMqtt, APasswordOrCaFileThatCannotServeIsRefusedAtStart)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("velmor-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/empty") << "";
    std::ofstream(dir + "/blank") << "\nsecret\n";
    std::ofstream(dir + "/not-a-certificate") << "hello\n";
    SimProcess sim(5, {});
    struct Case {
        std::vector<std::string> options;
        std::string said;
    };
    const Case cases[] = {
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file", dir},
         "--mqtt-password-file " + dir + ": a folder, not a file"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file", "/dev/null"},
         "--mqtt-password-file /dev/null: not a regular file"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file", dir + "/empty"},
         "--mqtt-password-file " + dir + "/empty: its first line is empty: no password"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u", "--mqtt-password-file", dir + "/blank"},
         "--mqtt-password-file " + dir + "/blank: its first line is empty: no password"},
        {{"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-cafile", dir}, "--mqtt-cafile " + dir + ": a folder, not a file"},
        {{"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-cafile", dir + "/not-a-certificate"},
         "--mqtt-cafile " + dir + "/not-a-certificate: no PEM certificate in it"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"read", "--port", sim.LinkPath(), "--count", "1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto o = Velmor(args);
        EXPECT_EQ(o.code, 2) << c.said << ": " << o.err;
        EXPECT_EQ(o.err, "velmor: " + c.said + "\n");
        EXPECT_EQ(o.out, "");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
