// velmor read as a Sparkplug B edge node, against a real mosquitto broker started by each test,
// every message seen and decoded by a host made of code nobody here wrote (SparkplugHost.h:
// npm's mqtt client and Eclipse Tahu's codec). Each case drives the node through one part of its
// life (births, a rebirth, a module's death and return, a primary host, a broker outage, a
// restart); every case's messages are held to the rules every edge node keeps (CheckRules).

#include "support/MosquittoBroker.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/SparkplugHost.h"
#include "support/TestFolder.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kNode = "spBv1.0/Plant/%s/Line1";

// A topic's parts: its message type and device ("" for the node's own).
struct TopicParts {
    std::string type, device;
};

TopicParts PartsOf(const std::string& topic)
{
    std::vector<std::string> levels;
    std::stringstream in(topic);
    for (std::string level; std::getline(in, level, '/');) levels.push_back(level);
    if (levels.size() == 3 && levels[1] == "STATE") return {"STATE", ""};
    if (levels.size() < 4) return {};
    return {levels[2], levels.size() > 4 ? levels[4] : ""};
}

std::string Type(const Json& m)
{
    return PartsOf(m["topic"].get<std::string>()).type;
}

std::string Device(const Json& m)
{
    return PartsOf(m["topic"].get<std::string>()).device;
}

const Json* MetricNamed(const Json& m, const std::string& name)
{
    for (const Json& metric : m["payload"]["metrics"])
        if (metric.value("name", "") == name) return &metric;
    return nullptr;
}

long long BdSeqOf(const Json& m)
{
    const Json* bdSeq = MetricNamed(m, "bdSeq");
    return bdSeq ? bdSeq->at("value").get<long long>() : -1;
}

std::vector<Json> OfType(const std::vector<Json>& messages, const std::string& type, const std::string& device = "*")
{
    std::vector<Json> found;
    for (const Json& m : messages)
        if (Type(m) == type && (device == "*" || Device(m) == device)) found.push_back(m);
    return found;
}

// The message types in order, each device's with its ID ("DBIRTH FT-101").
std::vector<std::string> Flow(const std::vector<Json>& messages)
{
    std::vector<std::string> flow;
    for (const Json& m : messages)
        if (Type(m) != "NCMD" && Type(m) != "STATE" && Type(m) != "DCMD")
            flow.push_back(Type(m) + (Device(m).empty() ? "" : " " + Device(m)));
    return flow;
}

// What every edge node's messages keep, session by session (a session: an NBIRTH and what
// follows it up to the node's death or the next NBIRTH):
//  - NBIRTH, DBIRTH, DDATA, DDEATH at QoS 0, unretained; NDEATH at QoS 1, unretained;
//  - NBIRTH seq 0, each later message of the session one more (after 255, 0); NDEATH no seq;
//  - bdSeq (Int64) in NBIRTH and NDEATH only, the NDEATH's that of its NBIRTH;
//  - Node Control/Rebirth in the NBIRTH, Boolean false, without an alias;
//  - every other birth metric with its name, type and alias (unique over the node); data by
//    alias only, each alias one the device's birth declared; every metric with its time;
//  - a device's data and death only after its birth in the same session, none after its death
//    until it is born again; every payload with its time.
void CheckRules(const std::vector<Json>& messages)
{
    long long bdSeq = -1;
    int seq = -1;
    std::map<std::string, std::set<long long>> born; // device -> aliases of its birth
    for (size_t k = 0; k < messages.size(); ++k) {
        const Json& m = messages[k];
        const std::string type = Type(m), device = Device(m), where = "message " + std::to_string(k) + " " +
                                                                      m["topic"].get<std::string>();
        if (type == "STATE" || type == "NCMD" || type == "DCMD") continue;
        ASSERT_TRUE(m.contains("payload")) << where << ": " << m.dump();
        const Json& p = m["payload"];
        EXPECT_FALSE(m["retain"].get<bool>()) << where;
        // The will is made before the connection: a time of its own would mean nothing.
        EXPECT_TRUE(type == "NDEATH" || p.contains("timestamp")) << where;
        if (type == "NDEATH") {
            EXPECT_EQ(m["qos"].get<int>(), 1) << where;
            EXPECT_FALSE(p.contains("seq")) << where;
            ASSERT_EQ(p["metrics"].size(), 1u) << where;
            EXPECT_EQ(p["metrics"][0]["type"].get<std::string>(), "Int64") << where;
            if (bdSeq >= 0) EXPECT_EQ(BdSeqOf(m), bdSeq) << where << ": the death of another session";
            bdSeq = -1;
            seq = -1;
            born.clear();
            continue;
        }
        EXPECT_EQ(m["qos"].get<int>(), 0) << where;
        ASSERT_TRUE(p.contains("seq")) << where;
        const int got = p["seq"].get<int>();
        if (type == "NBIRTH") {
            EXPECT_EQ(got, 0) << where;
            bdSeq = BdSeqOf(m);
            EXPECT_GE(bdSeq, 0) << where;
            EXPECT_LE(bdSeq, 255) << where;
            const Json* rebirth = MetricNamed(m, "Node Control/Rebirth");
            ASSERT_NE(rebirth, nullptr) << where;
            EXPECT_EQ(rebirth->at("type").get<std::string>(), "Boolean") << where;
            EXPECT_FALSE(rebirth->at("value").get<bool>()) << where;
            EXPECT_FALSE(rebirth->contains("alias")) << where;
            EXPECT_EQ(MetricNamed(m, "bdSeq")->at("type").get<std::string>(), "Int64") << where;
            born.clear();
        } else {
            ASSERT_GE(seq, 0) << where << ": before any NBIRTH";
            EXPECT_EQ(got, (seq + 1) % 256) << where;
            EXPECT_EQ(MetricNamed(m, "bdSeq"), nullptr) << where;
        }
        seq = got;
        if (type == "NBIRTH" || type == "DBIRTH") {
            std::set<long long> aliases;
            for (const Json& metric : p["metrics"]) {
                EXPECT_TRUE(metric.contains("name") && metric.contains("type") && metric.contains("timestamp")) << where;
                if (metric.value("name", "") == "Node Control/Rebirth") continue;
                EXPECT_TRUE(metric.contains("alias")) << where;
                if (metric.contains("alias")) EXPECT_TRUE(aliases.insert(metric["alias"].get<long long>()).second) << where;
            }
            if (type == "DBIRTH") born[device] = aliases;
            for (const auto& [other, theirs] : born)
                if (other != device)
                    for (const long long alias : aliases) EXPECT_FALSE(theirs.count(alias)) << where << ": alias shared";
        } else if (type == "DDATA") {
            ASSERT_TRUE(born.count(device)) << where << ": data of a device not born";
            EXPECT_FALSE(p["metrics"].empty()) << where;
            for (const Json& metric : p["metrics"]) {
                EXPECT_FALSE(metric.contains("name")) << where;
                EXPECT_TRUE(metric.contains("timestamp")) << where;
                EXPECT_TRUE(born[device].count(metric.value("alias", -1LL))) << where << ": an alias its birth lacks";
            }
        } else if (type == "DDEATH") {
            EXPECT_TRUE(born.erase(device)) << where << ": the death of a device not born";
        }
    }
}

struct NodeRun {
    MosquittoBroker broker;
    TestFolder folder{"sparkplug"};
    std::string Folder() const { return folder.Path().string(); }
    // velmor as the edge node Plant/Line1, its bdSeq kept in the test's folder.
    std::vector<std::string> Environment() const { return {HomeEntry(), "STATE_DIRECTORY=" + Folder()}; }
    ProgramOutcome Run(std::vector<std::string> args, std::function<void(pid_t)> meanwhile = nullptr)
    {
        for (const char* a : {"--mqtt", "", "--sparkplug", "Plant/Line1"}) args.push_back(a);
        args[args.size() - 3] = broker.Url();
        return Velmor(std::move(args), std::move(meanwhile), Environment());
    }
};

std::string Topic(const char* type)
{
    char topic[128];
    std::snprintf(topic, sizeof topic, kNode, type);
    return topic;
}

Json RebirthRequest()
{
    return {{"timestamp", 1}, {"metrics", {{{"name", "Node Control/Rebirth"}, {"type", "Boolean"}, {"value", true}}}}};
}

} // namespace

// The births first, each module a device (its --tag or ID<n>) with its inputs, marks and
// settings; then data by exception, by alias, with seq running over 255; the node's death at
// the end. The JSON topics go on beside it.
TEST(VelmorSparkplug, BirthsThenDataByExceptionWithSeqPast255ThenTheNodesDeath)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3", "--module", "id=7,model=V10", "--module", "id=12,mode=1", "--waveform"});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const auto o = run.Run({"read", "--port", sim.LinkPath(), "--ids", "3,7,12", "--count", "100", "--interval", "0",
                            "--tag", "3=FT/101"});
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return !m.empty() && Type(m.back()) == "NDEATH"; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    const std::vector<std::string> flow = Flow(got);
    ASSERT_GE(flow.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(flow.begin(), flow.begin() + 1), std::vector<std::string>{"NBIRTH"});
    EXPECT_EQ(flow.back(), "NDEATH");
    // Each device born before its data; '/' is no part of a device ID.
    for (const char* device : {"FT_101", "ID7", "ID12"}) {
        const auto births = OfType(got, "DBIRTH", device);
        ASSERT_EQ(births.size(), 1u) << device;
    }
    const Json birth = OfType(got, "DBIRTH", "ID7")[0];
    const Json* ai3 = MetricNamed(birth, "AI3");
    ASSERT_NE(ai3, nullptr);
    EXPECT_EQ(ai3->at("type").get<std::string>(), "Float");
    EXPECT_EQ(ai3->at("properties")["engUnit"]["value"].get<std::string>(), "V");
    EXPECT_EQ(MetricNamed(birth, "AI0 Mark")->at("type").get<std::string>(), "String");
    EXPECT_EQ(MetricNamed(birth, "Module/ID")->at("value").get<int>(), 7);
    EXPECT_EQ(MetricNamed(birth, "Module/Baud Rate")->at("value").get<int>(), 9600);
    EXPECT_EQ(MetricNamed(birth, "Module/Parity")->at("value").get<std::string>(), "none");
    EXPECT_EQ(MetricNamed(birth, "Module/Model")->at("value").get<std::string>(), "KVT-6150-V10");
    EXPECT_EQ(MetricNamed(OfType(got, "DBIRTH", "ID12")[0], "Module/Mode")->at("value").get<std::string>(), "4-20mA");
    EXPECT_EQ(MetricNamed(OfType(got, "DBIRTH", "ID12")[0], "AI0")->at("properties")["engUnit"]["value"], "mA");
    const Json nbirth = OfType(got, "NBIRTH")[0];
    EXPECT_EQ(BdSeqOf(nbirth), 0) << "the first session ever";
    // The line as velmor was given it (under Wine the COM number the test mapped to it).
    const std::string line = MetricNamed(nbirth, "Properties/Line")->at("value").get<std::string>();
    if (WineLoader())
        EXPECT_EQ(line.rfind("COM", 0), 0u) << line;
    else
        EXPECT_EQ(line, sim.LinkPath());
    EXPECT_NE(MetricNamed(nbirth, "Properties/Version"), nullptr);
    // The waveform moves every input each read: 3 births' reads, then up to 99 data each.
    const size_t data = OfType(got, "DDATA").size();
    EXPECT_GT(data, 256u) << "seq does not get past 255";
    EXPECT_LE(data, 297u);
    // velmor's own topics beside it, and both summaries.
    EXPECT_NE(o.err.find(": published 300, not published 0, dropped 0\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(": Sparkplug: published " + std::to_string(data) + ", not published 0, dropped 0"),
              std::string::npos) << o.err;
}

// Values that do not move are not sent again; a mark is sent when it changes.
TEST(VelmorSparkplug, OnlyWhatChangedGoesOutAndAMarkWhenItChanges)
{
    NodeRun run;
    const std::string fifo = run.Folder() + "/calibrator";
    SimProcess sim(5, {"--id", "3", "--mode", "1", "--control", fifo});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const auto o = run.Run({"read", "--port", sim.LinkPath(), "--ids", "3", "--count", "0", "--interval", "50",
                            "--sparkplug-only"},
                           [&](pid_t velmor) {
                               host.WaitFor([](const auto& m) { return !OfType(m, "DBIRTH").empty(); }, 10000);
                               std::this_thread::sleep_for(std::chrono::milliseconds(500)); // nothing moves
                               std::ofstream(fifo) << "AI1 2.000 mA\n" << std::flush;       // failure low
                               host.WaitFor([](const auto& m) { return !OfType(m, "DDATA").empty(); }, 10000);
                               std::this_thread::sleep_for(std::chrono::milliseconds(500));
                               ::kill(velmor, SIGINT);
                           });
    EXPECT_EQ(o.code, 130) << o.err;
    EXPECT_EQ(o.err.find(": published 0, not published"), std::string::npos) << "no JSON topics with --sparkplug-only";
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return !m.empty() && Type(m.back()) == "NDEATH"; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    const auto data = OfType(got, "DDATA");
    ASSERT_EQ(data.size(), 1u) << "only the one change goes out";
    const Json birth = OfType(got, "DBIRTH")[0];
    const long long ai1 = MetricNamed(birth, "AI1")->at("alias").get<long long>();
    const long long mark1 = MetricNamed(birth, "AI1 Mark")->at("alias").get<long long>();
    std::map<long long, Json> changed;
    for (const Json& metric : data[0]["payload"]["metrics"]) changed[metric["alias"].get<long long>()] = metric["value"];
    EXPECT_EQ(changed.size(), 2u) << data[0].dump();
    EXPECT_NEAR(changed[ai1].get<double>(), 2.0, 0.001);
    EXPECT_EQ(changed[mark1].get<std::string>(), "failure low");
    EXPECT_EQ(MetricNamed(birth, "AI1 Mark")->at("value").get<std::string>(), "ok");
}

// A host's rebirth request: the births again at once, the same bdSeq, no death between; any
// other command is refused and said.
TEST(VelmorSparkplug, ARebirthRequestBringsTheBirthsAgainAndOtherCommandsAreRefused)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3", "--module", "id=7", "--waveform"});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const auto o = run.Run({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "0", "--interval", "20"},
                           [&](pid_t velmor) {
                               host.WaitFor([](const auto& m) { return OfType(m, "DDATA").size() >= 4; }, 10000);
                               host.Publish(Topic("NCMD"), RebirthRequest());
                               host.WaitFor([](const auto& m) { return OfType(m, "NBIRTH").size() >= 2; }, 10000);
                               host.Publish(Topic("NCMD"),
                                            {{"timestamp", 1}, {"metrics", {{{"name", "Node Control/Reboot"}, {"type", "Boolean"}, {"value", true}}}}});
                               host.Publish("spBv1.0/Plant/DCMD/Line1/ID7",
                                            {{"timestamp", 1}, {"metrics", {{{"name", "Module/ID"}, {"type", "UInt8"}, {"value", 9}}}}});
                               host.WaitFor([](const auto& m) { return OfType(m, "DDATA").size() >= 12; }, 10000);
                               ::kill(velmor, SIGINT);
                           });
    EXPECT_EQ(o.code, 130) << o.err;
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return !m.empty() && Type(m.back()) == "NDEATH"; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    const auto nbirths = OfType(got, "NBIRTH");
    ASSERT_EQ(nbirths.size(), 2u);
    EXPECT_EQ(BdSeqOf(nbirths[0]), BdSeqOf(nbirths[1])) << "a rebirth is no new session";
    EXPECT_EQ(OfType(got, "NDEATH").size(), 1u) << "no death before the rebirth";
    // Right after the second NBIRTH: both devices' births, before any data.
    const std::vector<std::string> flow = Flow(got);
    const auto second = std::find(std::next(std::find(flow.begin(), flow.end(), "NBIRTH")), flow.end(), "NBIRTH");
    ASSERT_GE(flow.end() - second, 3);
    EXPECT_EQ(std::set<std::string>(second + 1, second + 3), (std::set<std::string>{"DBIRTH ID3", "DBIRTH ID7"}));
    EXPECT_NE(o.err.find("a rebirth was asked for"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\"Node Control/Reboot\" refused"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("DCMD/Line1/ID7: refused"), std::string::npos) << o.err;
}

// A module that stops answering: its death after --offline-after failed reads, no data until
// it answers again, then its birth (with its values) and data.
TEST(VelmorSparkplug, AModulesDeathAndReturn)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3", "--waveform", "--module", "id=7,pause=4:6"});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const auto o = run.Run({"read", "--port", sim.LinkPath(), "--ids", "3,7", "--count", "20", "--interval", "20",
                            "--timeout", "50", "--offline-after", "2", "--sparkplug-only"});
    EXPECT_EQ(o.code, 1) << "reads failed\n" << o.err;
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return !m.empty() && Type(m.back()) == "NDEATH"; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    // Its births and death, and its data between them (each read moves its inputs): after its
    // parameters three reads (a birth and two data), none while it is silent (six), then after
    // its parameters again a birth and ten data.
    std::vector<std::string> flow7;
    for (const std::string& step : Flow(got))
        if (step.find("ID7") != std::string::npos || step[0] == 'N') flow7.push_back(step);
    const std::vector<std::string> expected = [] {
        std::vector<std::string> e = {"NBIRTH", "DBIRTH ID7", "DDATA ID7", "DDATA ID7", "DDEATH ID7", "DBIRTH ID7"};
        e.insert(e.end(), 20 - 3 - 6 - 1, "DDATA ID7");
        e.push_back("NDEATH");
        return e;
    }();
    EXPECT_EQ(flow7, expected);
    EXPECT_EQ(OfType(got, "DDATA", "ID3").size(), 19u);
}

// With a primary host: no birth until its STATE says online; when it goes offline, the node's
// death and a new session that waits again; what was read meanwhile follows the next births,
// as history, in time order.
TEST(VelmorSparkplug, APrimaryHostGatesTheBirthsAndItsAbsenceIsBridgedWithHistory)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3", "--waveform"});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const std::string state = "spBv1.0/STATE/Scada1";
    const auto now = [] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count());
    };
    host.PublishText(state, "{\"online\": false, \"timestamp\": " + now() + "}", true);
    const auto o = run.Run(
        {"read", "--port", sim.LinkPath(), "--ids", "3", "--count", "0", "--interval", "50", "--sparkplug-only",
         "--sparkplug-host", "Scada1"},
        [&](pid_t velmor) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(OfType(host.Messages(), "NBIRTH").empty()) << "born before the host is online";
            host.PublishText(state, "{\"online\": true, \"timestamp\": " + now() + "}", true);
            host.WaitFor([](const auto& m) { return OfType(m, "DDATA").size() >= 5; }, 10000);
            host.PublishText(state, "{\"online\": false, \"timestamp\": " + now() + "}", true);
            host.WaitFor([](const auto& m) { return !OfType(m, "NDEATH").empty(); }, 10000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // about 20 reads held
            EXPECT_EQ(OfType(host.Messages(), "NBIRTH").size(), 1u) << "born again while the host is away";
            // An older STATE delivered late changes nothing.
            host.PublishText(state, "{\"online\": true, \"timestamp\": 1}", false);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(OfType(host.Messages(), "NBIRTH").size(), 1u) << "an old STATE taken for the host";
            host.PublishText(state, "{\"online\": true, \"timestamp\": " + now() + "}", true);
            // Until live data follows the second births' history.
            host.WaitFor([](const auto& m) {
                size_t births = 0;
                for (const Json& message : m) {
                    births += Type(message) == "NBIRTH";
                    if (births >= 2 && Type(message) == "DDATA" &&
                        !message["payload"]["metrics"][0].value("isHistorical", false))
                        return true;
                }
                return false;
            }, 10000);
            ::kill(velmor, SIGINT);
        });
    EXPECT_EQ(o.code, 130) << o.err;
    EXPECT_NE(o.err.find("the primary host Scada1 is offline"), std::string::npos) << o.err;
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return OfType(m, "NDEATH").size() >= 2; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    const auto nbirths = OfType(got, "NBIRTH");
    ASSERT_EQ(nbirths.size(), 2u);
    EXPECT_EQ(BdSeqOf(nbirths[1]), BdSeqOf(nbirths[0]) + 1) << "the second session's connection";
    // After the second births: the held reads first, historical, oldest first, each older than
    // the births; then live data again.
    size_t k = 0;
    while (k < got.size() && !(Type(got[k]) == "NBIRTH" && BdSeqOf(got[k]) == BdSeqOf(nbirths[1]))) ++k;
    const long long bornAt = got[k]["payload"]["timestamp"].get<long long>();
    long long last = 0, historical = 0;
    bool live = false;
    for (++k; k < got.size(); ++k) {
        if (Type(got[k]) != "DDATA") continue;
        const Json& metric = got[k]["payload"]["metrics"][0];
        const bool old = metric.value("isHistorical", false);
        if (old) {
            EXPECT_FALSE(live) << "history after live data";
            EXPECT_LE(metric["timestamp"].get<long long>(), bornAt);
            EXPECT_GE(metric["timestamp"].get<long long>(), last) << "history out of time order";
            last = metric["timestamp"].get<long long>();
            ++historical;
        } else {
            live = true;
        }
    }
    EXPECT_GE(historical, 10) << "the reads of the host's absence";
    EXPECT_TRUE(live);
}

struct OutageCase {
    const char* name;
    const char* queue; // --mqtt-queue
};

class VelmorSparkplugOutage : public ::testing::TestWithParam<OutageCase> {};

// The broker goes away for two seconds: reads are held (at most --mqtt-queue of them, the oldest
// dropped first and counted), and follow the births of the next session as history, oldest first.
TEST_P(VelmorSparkplugOutage, IsBridgedWithHistoryAfterTheNextBirths)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3", "--waveform"});
    auto host = std::make_unique<SparkplugHost>(run.broker.Port());
    ASSERT_TRUE(host->Ready());
    std::vector<Json> before;
    const auto o = run.Run({"read", "--port", sim.LinkPath(), "--ids", "3", "--count", "0", "--interval", "50",
                            "--sparkplug-only", "--mqtt-queue", GetParam().queue},
                           [&](pid_t velmor) {
                               host->WaitFor([](const auto& m) { return OfType(m, "DDATA").size() >= 5; }, 10000);
                               run.broker.Stop();
                               before = host->Messages();
                               host.reset();
                               // A host waiting for the broker, so that it sees the births.
                               host = std::make_unique<SparkplugHost>(run.broker.Port(), false);
                               std::this_thread::sleep_for(std::chrono::seconds(2));
                               run.broker.Start();
                               host->WaitReady();
                               host->WaitFor([](const auto& m) { return OfType(m, "DDATA").size() >= 40; }, 20000);
                               ::kill(velmor, SIGINT);
                           });
    EXPECT_EQ(o.code, 130) << o.err;
    ASSERT_TRUE(host->WaitFor([](const auto& m) { return !m.empty() && Type(m.back()) == "NDEATH"; }, 10000));
    const std::vector<Json> after = host->Messages();
    CheckRules(before);
    CheckRules(after);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(Type(after[0]), "NBIRTH");
    EXPECT_GT(BdSeqOf(after[0]), BdSeqOf(OfType(before, "NBIRTH")[0])) << "a new session, a new bdSeq";
    long long historical = 0, last = 0;
    for (const Json& m : OfType(after, "DDATA")) {
        const Json& metric = m["payload"]["metrics"][0];
        if (!metric.value("isHistorical", false)) break;
        EXPECT_GE(metric["timestamp"].get<long long>(), last);
        last = metric["timestamp"].get<long long>();
        ++historical;
    }
    const size_t at = o.err.find("dropped ", o.err.find("Sparkplug: published"));
    ASSERT_NE(at, std::string::npos) << o.err;
    const long dropped = std::stol(o.err.substr(at + 8));
    if (std::string(GetParam().queue) == "5") {
        // Reads taken while the broker was still thought there went to a dead connection
        // (QoS 0): only those held after are history.
        EXPECT_EQ(historical, 5);
        EXPECT_GE(dropped, 15) << "two seconds of reads at 50 ms, five kept";
    } else {
        EXPECT_GE(historical, 20) << "two seconds of reads at 50 ms";
        EXPECT_EQ(dropped, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VelmorSparkplugOutage,
                         ::testing::Values(OutageCase{"HeldWhole", "10000"}, OutageCase{"HeldFive", "5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// bdSeq goes on across runs (kept in the state directory), and a node that vanishes gets the
// death its broker holds for it: the will, with the bdSeq of its birth.
TEST(VelmorSparkplug, BdSeqGoesOnAcrossRunsAndTheWillMatchesTheBirth)
{
    NodeRun run;
    SimProcess sim(5, {"--id", "3"});
    SparkplugHost host(run.broker.Port());
    ASSERT_TRUE(host.Ready());
    const std::vector<std::string> args = {"read", "--port", sim.LinkPath(), "--ids", "3", "--count", "0",
                                           "--interval", "100", "--sparkplug-only"};
    for (int k = 0; k < 2; ++k) {
        const auto o = run.Run(args, [&](pid_t velmor) {
            host.WaitFor([&](const auto& m) { return static_cast<int>(OfType(m, "DBIRTH").size()) > k; }, 10000);
            ::kill(velmor, k == 0 ? SIGINT : SIGKILL); // the second vanishes
        });
        EXPECT_EQ(o.code, k == 0 ? 130 : 128 + SIGKILL) << o.err;
    }
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return OfType(m, "NDEATH").size() >= 2; }, 60000))
        << "the broker never sent the will";
    // A line of its own: the killed run left its pseudo-terminal exclusive (the simulator holds
    // the other end, so it is never closed whole).
    SimProcess another(6, {"--id", "3"});
    const auto third = run.Run({"read", "--port", another.LinkPath(), "--ids", "3", "--count", "1", "--sparkplug-only"});
    EXPECT_EQ(third.code, 0) << third.err;
    ASSERT_TRUE(host.WaitFor([](const auto& m) { return OfType(m, "NDEATH").size() >= 3; }, 10000));
    const std::vector<Json> got = host.Messages();
    CheckRules(got);
    std::vector<long long> births, deaths;
    for (const Json& m : OfType(got, "NBIRTH")) births.push_back(BdSeqOf(m));
    for (const Json& m : OfType(got, "NDEATH")) deaths.push_back(BdSeqOf(m));
    EXPECT_EQ(births, (std::vector<long long>{0, 1, 2}));
    EXPECT_EQ(deaths, births);
    EXPECT_EQ(FileText(run.folder.Path() / "sparkplug-Plant-Line1.bdseq"), "2\n");
}

// What a command line cannot mean is refused before anything starts.
TEST(VelmorSparkplug, OptionsThatCannotWorkAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--sparkplug", "Plant/Line1"}, "--sparkplug goes with --mqtt"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "PlantLine1"}, "bad --sparkplug (GROUP/EDGE_NODE"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "Plant/Line/1"}, "the edge node ID holds '/'"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "Pl+ant/Line1"}, "the group ID holds '+'"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "/Line1"}, "the group ID is empty"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug-host", "Scada1"}, "go with --sparkplug"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "P/N", "--sparkplug-host", "Sc#ada"}, "the host ID holds '#'"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--sparkplug", "P/N", "--sparkplug-only", "--ha-discovery"},
         "which --sparkplug-only leaves out"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"read", "--port", "/nonexistent/tty", "--ids", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto o = Velmor(args);
        EXPECT_EQ(o.code, 2) << c.says << "\n" << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
}
