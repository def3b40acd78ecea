// The edge node on whatever the broker hands it: any bytes on its command topics and on the
// primary host's STATE never break it, and whatever it sends afterwards decodes, keeps its seq
// running and its births first. Also: a payload read and written again reads the same.
//
// The input: one byte picks the topic (NCMD, DCMD, STATE), the rest is the payload.

#include "Journal.h"
#include "SparkplugNode.h"
#include "SparkplugPayload.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The node's journal lines go nowhere here: every odd input would write one.
void Tell(Priority, const char*, ...) {}

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool SameMetrics(const SparkplugPayload& a, const SparkplugPayload& b)
{
    if (a.metrics.size() != b.metrics.size() || a.seq != b.seq || a.timestamp != b.timestamp) return false;
    for (size_t k = 0; k < a.metrics.size(); ++k) {
        const SparkplugMetric &x = a.metrics[k], &y = b.metrics[k];
        if (x.name != y.name || x.alias != y.alias || x.type != y.type || x.null != y.null || x.text != y.text)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

    SparkplugPayload decoded;
    std::string why;
    if (DecodeSparkplug(payload, decoded, why)) {
        SparkplugPayload again;
        Check(DecodeSparkplug(EncodeSparkplug(decoded), again, why));
        Check(SameMetrics(decoded, again));
    }

    SparkplugSettings settings;
    settings.group = "G";
    settings.node = "N";
    settings.primaryHost = data[0] & 4 ? "H" : "";
    SparkplugNode node(settings);
    node.Will();
    node.Connected(false);
    ModuleInfo info;
    info.id = 3;
    node.DeviceRead(3, "ID3", info);
    node.DeviceSample(3, SparkplugNode::SystemClock::now(), {4, 8, 12, 20}, {});
    const char* topics[] = {"spBv1.0/G/NCMD/N", "spBv1.0/G/DCMD/N/ID3", "spBv1.0/STATE/H"};
    int seq = -1;
    for (int round = 0; round < 2; ++round) {
        node.Received(topics[data[0] % 3], payload);
        node.Restart();
        for (const MqttMessage& m : node.Due({})) {
            SparkplugPayload sent;
            Check(DecodeSparkplug(m.payload, sent, why));
            Check(sent.seq.has_value());
            if (m.topic == "spBv1.0/G/NBIRTH/N") seq = -1;
            Check(static_cast<int>(*sent.seq) == (seq + 1) % 256);
            seq = static_cast<int>(*sent.seq);
        }
        node.DeviceSample(3, SparkplugNode::SystemClock::now(), {5, 9, 13, 21}, {});
    }
    return 0;
}
