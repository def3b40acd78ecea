/*
 * Turns what the poller reports about modules into MQTT traffic. Module info, discovery messages,
 * availability and counts are handed to the topics object as state, while samples that pass the
 * deadband filter are queued on the session. Finish comes last: it drains that queue and turns the
 * outcome into an exit status.
 */
#include "MqttSink.h"

#include "ExitStatus.h"
#include "HaDiscovery.h"
#include "InputUnits.h"
#include "Journal.h"
#include "MqttSession.h"
#include "VelmorTopics.h"

#include <cmath>
#include <cstdio>

namespace {

// A module's counts as published on <prefix>/<id>/stats.
std::string CountsJson(const ModuleCounts& c)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "{\"requests\": %ld, \"answers\": %ld, \"timeouts\": %ld, \"check_failures\": %ld, "
                  "\"exceptions\": %ld, \"mean_response_ms\": %.2f, \"worst_response_ms\": %.2f}",
                  c.requests, c.answers, c.timeouts, c.checkFailures, c.exceptions, c.meanResponseMs, c.worstResponseMs);
    return text;
}

} // namespace

MqttSink::MqttSink(const GatewaySettings& settings, MqttSession& session, VelmorTopics& topics)
    : m_o(settings), m_session(session), m_topics(topics)
{
}

void MqttSink::ModuleRead(const ModuleInfo& info, const LineSetting& line)
{
    if (!m_o.haDiscovery.empty())
        for (const RetainedMessage& message :
             HaDiscoveryMessages(m_o.haDiscovery, m_topics.Prefix(), info, ModuleTag(m_o, info.id)))
            m_topics.SetRetained(message.topic, message.payload);
    m_topics.SetInfo(info.id, ModuleJson(info, line));
}

void MqttSink::Availability(int id, bool online)
{
    m_topics.SetAvailable(id, online);
}

// Every sample goes to the broker, or with --deadband only one that moved an input by more than
// the deadband, came --max-age after the last one published, or changes whether the module is
// read (a failed read is always published, once in a row at least).
bool MqttSink::ShouldPublish(const ModuleInfo& info, const InputSample& sample, const Result& r)
{
    // Without a deadband nothing is recorded in m_published.
    if (m_o.deadband <= 0) return true;
    Published& last = m_published[info.id];
    std::array<double, 4> values{};
    // A failed read stores zeros that are never compared: the change of ok alone publishes the
    // next good read.
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = r.ok() ? ToEngineering(info.model, info.mode, sample.raw[k]).value : 0;
    const auto now = Clock::now();
    // The age limit is cut to whole milliseconds: 2.5 s gives 2500.
    bool publish = !last.any || last.ok != r.ok() || !r.ok() ||
                   now - last.at >= std::chrono::milliseconds(static_cast<int64_t>(m_o.maxAgeSeconds * 1000));
    // One input is enough, and the move must exceed the deadband. With 0.5 and 10.0 published,
    // 10.3 is held back and 10.6 goes out.
    for (size_t k = 0; k < values.size() && !publish; ++k) publish = std::fabs(values[k] - last.values[k]) > m_o.deadband;
    if (!publish) return false;
    // Updated only on publishing, so a slow drift adds up against the last value sent instead of
    // slipping through in small steps.
    last = Published{values, now, r.ok(), true};
    return true;
}

void MqttSink::Sample(const ModuleInfo& info, const InputSample& sample, long seq, const Result& r)
{
    if (ShouldPublish(info, sample, r)) m_session.Publish(m_topics.InputsTopic(info.id), SampleMessage(info, sample, seq, SampleStatusOf(r)));
}

void MqttSink::Counts(int id, const ModuleCounts& counts)
{
    m_topics.SetStats(id, CountsJson(counts));
}

// -1 means no fault. Only a refused login counts, since the session retries other connection
// failures itself.
int MqttSink::Fault() const
{
    return m_session.LoginRefused() ? EXIT_LOGIN_REFUSED : -1;
}

// A negative `code` means no exit status is decided yet; one already set is kept, whatever the
// broker did.
int MqttSink::Finish(bool stopped, int code)
{
    const MqttSession::Counts c = m_session.Finish(stopped ? kMqttFlushAfterStopMs : kMqttFlushMs);
    const char* url = m_session.Url().c_str();
    if (m_session.LoginRefused()) {
        Tell(Priority::Error, "velmor: %s: the broker refused the login; published %ld, not published %ld, dropped %ld\n",
             url, c.published, c.queued, c.dropped);
        if (code < 0) code = EXIT_LOGIN_REFUSED;
    } else if (!c.everConnected) {
        Tell(Priority::Error, "velmor: %s: the broker never answered; %ld samples not published\n", url,
             c.queued + c.dropped);
        if (code < 0) code = EXIT_NOT_PUBLISHED;
    } else {
        Tell(Priority::Info, "velmor: %s: published %ld, not published %ld, dropped %ld\n", url, c.published, c.queued,
             c.dropped);
        // A single sample left over is enough: 98 published and 2 still queued gives
        // EXIT_NOT_PUBLISHED.
        if (code < 0 && (c.queued > 0 || c.dropped > 0)) code = EXIT_NOT_PUBLISHED;
    }
    return code;
}
