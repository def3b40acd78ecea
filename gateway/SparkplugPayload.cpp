/*
 * Converts between plain SparkplugPayload values and protobuf bytes, through the structs
 * protobuf-c generates. Going out, EncodeSparkplug gives each metric a MetricStore, Fill points it
 * at the caller's strings and picks the value field by the metric's type, and the finished payload
 * is measured and packed. Coming in, DecodeSparkplug unpacks the bytes into a temporary tree and
 * copies what it needs out before the tree is freed. Nothing is kept between calls.
 */
#include "SparkplugPayload.h"

#include "SparkplugPayload.pb-c.h"

#include <memory>

namespace {

// These travel in the 32-bit int_value. Type 4 lies inside the range but is 64 bits wide, so it is
// left to IsInteger64.
bool IsInteger32(uint32_t type)
{
    return type >= 1 && type <= 7 && type != 4; // Int8..Int32, UInt8..UInt32
}

bool IsInteger64(uint32_t type)
{
    return type == 4 || type == 8 || type == 13; // Int64, UInt64, DateTime
}

bool IsText(uint32_t type)
{
    return type == 12 || type == 14 || type == 15; // String, Text, UUID
}

// A field protobuf-c writes only when its flag says it is there.
template <typename Field, typename Value>
void PutOptional(protobuf_c_boolean& has, Field& field, const std::optional<Value>& value)
{
    if (!value) return;
    has = true;
    field = *value;
}

// Everything a packed metric points to, alive until the payload is written.
struct MetricStore {
    // Once Fill has set a unit, the members point at one another (metric to properties, properties
    // to the arrays, unitValues to unit), so a filled store must not be copied or moved.
    SparkplugB__Metric metric = SPARKPLUG_B__METRIC__INIT;
    SparkplugB__PropertySet properties = SPARKPLUG_B__PROPERTY_SET__INIT;
    SparkplugB__PropertyValue unit = SPARKPLUG_B__PROPERTY_VALUE__INIT;
    SparkplugB__PropertyValue* unitValues[1] = {nullptr};
    char* unitKeys[1] = {nullptr};
};

void Fill(MetricStore& s, const SparkplugMetric& m)
{
    static char engUnitKey[] = "engUnit";
    SparkplugB__Metric& p = s.metric;
    // The text is borrowed, not copied: the source metric must stay alive and unchanged until the
    // bytes are packed. The cast only suits protobuf-c's non-const fields; packing does not write
    // through them.
    if (!m.name.empty()) p.name = const_cast<char*>(m.name.c_str());
    PutOptional(p.has_alias, p.alias, m.alias);
    PutOptional(p.has_timestamp, p.timestamp, m.timestamp);
    PutOptional(p.has_datatype, p.datatype, m.type);
    if (m.historical) {
        p.has_is_historical = true;
        p.is_historical = true;
    }
    if (!m.engUnit.empty()) {
        s.unit.has_type = true;
        s.unit.type = static_cast<uint32_t>(SparkplugType::String);
        s.unit.value_case = SPARKPLUG_B__PROPERTY_VALUE__VALUE_STRING_VALUE;
        s.unit.string_value = const_cast<char*>(m.engUnit.c_str());
        s.unitKeys[0] = engUnitKey;
        s.unitValues[0] = &s.unit;
        s.properties.n_keys = s.properties.n_values = 1;
        s.properties.keys = s.unitKeys;
        s.properties.values = s.unitValues;
        p.properties = &s.properties;
    }
    // Leaving here keeps value_case unset, so a null metric still carries its name, alias, type
    // and unit but no value.
    if (m.null) {
        p.has_is_null = true;
        p.is_null = true;
        return;
    }
    const uint32_t type = m.type.value_or(0);
    if (IsInteger32(type)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_INT_VALUE;
        // Keeps the low 32 bits, which is how a negative number travels: -5 held in the 64-bit
        // integer goes out as 4294967291, and DecodeSparkplug returns it as that, without
        // extending the sign.
        p.int_value = static_cast<uint32_t>(m.integer);
    } else if (IsInteger64(type)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_LONG_VALUE;
        p.long_value = m.integer;
    } else if (type == static_cast<uint32_t>(SparkplugType::Float)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_FLOAT_VALUE;
        p.float_value = static_cast<float>(m.real);
    } else if (type == static_cast<uint32_t>(SparkplugType::Double)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_DOUBLE_VALUE;
        p.double_value = m.real;
    } else if (type == static_cast<uint32_t>(SparkplugType::Boolean)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_BOOLEAN_VALUE;
        p.boolean_value = m.boolean;
    } else if (IsText(type)) {
        p.value_case = SPARKPLUG_B__METRIC__VALUE_STRING_VALUE;
        p.string_value = const_cast<char*>(m.text.c_str());
    }
}

} // namespace

std::string EncodeSparkplug(const SparkplugPayload& payload)
{
    // Sized in full before the loop, because metrics keeps addresses into stores; growing the
    // vector while filling would leave them dangling.
    std::vector<MetricStore> stores(payload.metrics.size());
    std::vector<SparkplugB__Metric*> metrics(payload.metrics.size());
    for (size_t k = 0; k < payload.metrics.size(); ++k) {
        Fill(stores[k], payload.metrics[k]);
        metrics[k] = &stores[k].metric;
    }
    SparkplugB__Payload p = SPARKPLUG_B__PAYLOAD__INIT;
    PutOptional(p.has_timestamp, p.timestamp, payload.timestamp);
    PutOptional(p.has_seq, p.seq, payload.seq);
    p.n_metrics = metrics.size();
    p.metrics = metrics.data();
    // The pack call takes no buffer size, so the string must have exactly the measured length, and
    // p must not change between the two calls.
    std::string bytes(sparkplug_b__payload__get_packed_size(&p), '\0');
    sparkplug_b__payload__pack(&p, reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

bool DecodeSparkplug(const std::string& bytes, SparkplugPayload& payload, std::string& error)
{
    const std::unique_ptr<SparkplugB__Payload, void (*)(SparkplugB__Payload*)> p(
        sparkplug_b__payload__unpack(nullptr, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())),
        [](SparkplugB__Payload* unpacked) { sparkplug_b__payload__free_unpacked(unpacked, nullptr); });
    if (!p) {
        error = "not a Sparkplug B payload";
        return false;
    }
    // Reset only after a successful unpack: on failure the caller's payload stays as it was, and
    // on success nothing of its earlier contents remains.
    payload = SparkplugPayload{};
    if (p->has_timestamp) payload.timestamp = p->timestamp;
    if (p->has_seq) payload.seq = p->seq;
    for (size_t k = 0; k < p->n_metrics; ++k) {
        const SparkplugB__Metric& in = *p->metrics[k];
        SparkplugMetric m;
        if (in.name) m.name = in.name;
        if (in.has_alias) m.alias = in.alias;
        if (in.has_timestamp) m.timestamp = in.timestamp;
        if (in.has_datatype) m.type = in.datatype;
        m.historical = in.has_is_historical && in.is_historical;
        m.null = in.has_is_null && in.is_null;
        // The field that was sent decides, not the datatype, so a metric that came by alias
        // without a type still yields its value. A float is widened to double: 0.1 comes back as
        // about 0.100000001.
        switch (in.value_case) {
        case SPARKPLUG_B__METRIC__VALUE_INT_VALUE: m.integer = in.int_value; break;
        case SPARKPLUG_B__METRIC__VALUE_LONG_VALUE: m.integer = in.long_value; break;
        case SPARKPLUG_B__METRIC__VALUE_FLOAT_VALUE: m.real = in.float_value; break;
        case SPARKPLUG_B__METRIC__VALUE_DOUBLE_VALUE: m.real = in.double_value; break;
        case SPARKPLUG_B__METRIC__VALUE_BOOLEAN_VALUE: m.boolean = in.boolean_value; break;
        case SPARKPLUG_B__METRIC__VALUE_STRING_VALUE: m.text = in.string_value ? in.string_value : ""; break;
        default: break;
        }
        // Keys and values are parallel arrays; stopping at the shorter one keeps a payload with
        // unequal lengths from being read past its end.
        if (in.properties)
            for (size_t j = 0; j < in.properties->n_keys && j < in.properties->n_values; ++j)
                if (std::string(in.properties->keys[j]) == "engUnit" && in.properties->values[j]->value_case ==
                                                                           SPARKPLUG_B__PROPERTY_VALUE__VALUE_STRING_VALUE)
                    m.engUnit = in.properties->values[j]->string_value;
        payload.metrics.push_back(std::move(m));
    }
    return true;
}
