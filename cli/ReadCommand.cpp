// velmor read: the four inputs of one module or of several on one line, polled in rounds, to
// standard output and, with --mqtt, to a broker.

#include "Commands.h"

#include "CommandSupport.h"
#include "HaDiscovery.h"
#include "InputUnits.h"
#include "Journal.h"
#include "ModuleQuery.h"
#include "MqttPublisher.h"
#include "PollSchedule.h"
#include "ReadStatus.h"
#include "SampleFormat.h"
#include "ScanPlan.h"
#include "ServiceNotify.h"
#include "StopSignals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// How long the end of a run waits for the broker to take what is queued.
constexpr int kFlushMs = 10000;
constexpr int kFlushAfterStopMs = 2000;

// The failures of a run, by kind.
struct Tally {
    long samples = 0, timeouts = 0, checkErrors = 0, exceptions = 0, ioErrors = 0, other = 0;
    void Add(const Result& r)
    {
        ++samples;
        timeouts += r.kind == Result::Timeout;
        checkErrors += r.kind == Result::CheckBytes;
        exceptions += r.kind == Result::Exception;
        ioErrors += r.kind == Result::Gone;
        other += r.kind == Result::Failed || r.kind == Result::Mismatch;
    }
    void Add(const Tally& t)
    {
        samples += t.samples, timeouts += t.timeouts, checkErrors += t.checkErrors;
        exceptions += t.exceptions, ioErrors += t.ioErrors, other += t.other;
    }
    long Failed() const { return timeouts + checkErrors + exceptions + ioErrors + other; }
    std::string Text() const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "samples %ld (%ld read, %ld failed: time-outs %ld, check-byte errors %ld, exceptions %ld, "
                      "I/O errors %ld, other %ld)",
                      samples, samples - Failed(), Failed(), timeouts, checkErrors, exceptions, ioErrors, other);
        return text;
    }
};

// One module of the line.
struct PolledModule {
    int id = 0;
    bool ready = false; // its parameters are read: it is polled every round
    ModuleInfo info;
    Clock::time_point nextAsk{}; // when one that is not ready is asked again
    long asked = 0;              // its parameter reads so far
    long seq = 0;                // its samples so far
    Tally tally;
    int failedInARow = 0;        // its reads that failed since the last one read
    bool online = false;         // as published: it answers
    // For <prefix>/<id>/stats: its sample reads and how long the answered ones took.
    long answers = 0;
    double responseMsSum = 0, responseMsWorst = 0;
    // The last sample published (--deadband): its values, when, and whether it was read.
    std::array<double, 4> publishedValues{};
    Clock::time_point publishedAt{};
    bool publishedOk = false;
    bool publishedAny = false;
};

// Whether a sample goes to the broker: every one, or with --deadband only one that moved an
// input by more than the deadband, came --max-age after the last one published, or changes
// whether the module is read (a failed read is always published, once in a row at least).
bool ShouldPublish(const CliOptions& o, PolledModule& m, const Result& r, const std::array<uint16_t, 4>& raw)
{
    if (o.deadband <= 0) return true;
    std::array<double, 4> values{};
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = r.ok() ? ToEngineering(m.info.ModelIndex(), m.info.mode, raw[k]).value : 0;
    const auto now = Clock::now();
    bool publish = !m.publishedAny || m.publishedOk != r.ok() || !r.ok() ||
                   now - m.publishedAt >= std::chrono::milliseconds(static_cast<int64_t>(o.maxAgeSeconds * 1000));
    for (size_t k = 0; k < values.size() && !publish; ++k)
        publish = std::fabs(values[k] - m.publishedValues[k]) > o.deadband;
    if (!publish) return false;
    m.publishedValues = values;
    m.publishedAt = now;
    m.publishedOk = r.ok();
    m.publishedAny = true;
    return true;
}

// A module's counts as published on <prefix>/<id>/stats.
std::string StatsJson(const PolledModule& m)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "{\"requests\": %ld, \"answers\": %ld, \"timeouts\": %ld, \"check_failures\": %ld, "
                  "\"exceptions\": %ld, \"mean_response_ms\": %.2f, \"worst_response_ms\": %.2f}",
                  m.tally.samples, m.answers, m.tally.timeouts, m.tally.checkErrors, m.tally.exceptions,
                  m.answers ? m.responseMsSum / static_cast<double>(m.answers) : 0.0, m.responseMsWorst);
    return text;
}

// A sample's status as published: the words the dialog's session log uses.
std::string StatusOf(const Result& r)
{
    switch (r.kind) {
    case Result::Ok: return kReadOk;
    case Result::Timeout: return kReadNoResponse;
    case Result::CheckBytes: return kReadCheckFailure;
    case Result::Exception: return ReadExceptionStatus(r.exception);
    case Result::Mismatch: return "echo differs";
    case Result::Gone: return "device gone";
    default: return "failed";
    }
}

// What a file named by an option is not, when it cannot serve: "" when it is a regular file
// that can be read.
std::string UnusableFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "";
}

// The password: the first line of --mqtt-password-file, or VELMOR_MQTT_PASSWORD, or (run by
// systemd with LoadCredential=mqtt-password:...) the credential mqtt-password. False after
// saying why, for a file that cannot serve: a file that names no password would only show as a
// refused login much later.
bool ReadPassword(const CliOptions& o, std::string& password)
{
    std::string file = o.mqttPasswordFile;
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (file.empty() && !std::getenv("VELMOR_MQTT_PASSWORD") && credentials && *credentials) {
        const std::string credential = std::string(credentials) + "/mqtt-password";
        if (::access(credential.c_str(), F_OK) == 0) file = credential;
    }
    if (!file.empty()) {
        std::string why = UnusableFile(file);
        if (why.empty()) {
            std::ifstream in(file);
            std::getline(in, password);
            if (!password.empty() && password.back() == '\r') password.pop_back();
            if (!in && !in.eof()) why = std::strerror(errno ? errno : EIO);
            else if (password.empty()) why = "its first line is empty: no password";
        }
        if (!why.empty()) {
            Tell(Priority::Error, "velmor: %s %s: %s\n",
                         o.mqttPasswordFile.empty() ? "the credential" : "--mqtt-password-file", file.c_str(), why.c_str());
            return false;
        }
        return true;
    }
    if (const char* env = std::getenv("VELMOR_MQTT_PASSWORD")) password = env;
    return true;
}

// The CA file: a readable file with at least one PEM certificate in it, or why not.
std::string UnusableCaFile(const std::string& path)
{
    std::string why = UnusableFile(path);
    if (!why.empty()) return why;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return "no PEM certificate in it";
    return "";
}

std::string TopicPrefixOf(const CliOptions& o)
{
    return o.topicPrefix.empty() ? DefaultTopicPrefix(o.port) : o.topicPrefix;
}

// The name a module goes by on a dashboard: its --tag, "" for its model and ID.
std::string TagOf(const CliOptions& o, int id)
{
    const auto tag = o.moduleTags.find(o.moduleTags.count(0) ? 0 : id);
    return tag == o.moduleTags.end() ? std::string() : tag->second;
}

// Connects to the broker before the first request. Returns the exit status for a run that
// must not start (a login refused, bad settings), or -1.
int StartPublisher(const CliOptions& o, std::unique_ptr<MqttPublisher>& mqtt)
{
    MqttSettings settings;
    std::string error;
    ParseMqttUrl(o.mqttUrl, settings.target, error); // checked with the command line
    settings.cafile = o.mqttCafile;
    if (!settings.cafile.empty()) {
        if (const std::string why = UnusableCaFile(settings.cafile); !why.empty()) {
            Tell(Priority::Error, "velmor: --mqtt-cafile %s: %s\n", settings.cafile.c_str(), why.c_str());
            return EXIT_BAD_USAGE;
        }
    }
    settings.user = o.mqttUser;
    if (!settings.user.empty() && !ReadPassword(o, settings.password)) return EXIT_BAD_USAGE;
    settings.prefix = TopicPrefixOf(o);
    settings.queueBound = static_cast<size_t>(o.mqttQueue);
    const std::string url = UrlOf(settings.target);
    mqtt = std::make_unique<MqttPublisher>(std::move(settings));
    std::string detail;
    switch (mqtt->Start(5000, detail)) {
    case MqttPublisher::State::LoginRefused:
        Tell(Priority::Error, "velmor: %s: the broker refused the login (%s)\n", url.c_str(), detail.c_str());
        return EXIT_LOGIN_REFUSED;
    case MqttPublisher::State::Connected: break;
    default:
        Tell(Priority::Warning,
             "velmor: %s: the broker does not answer (%s); polling goes on, and up to %ld samples wait until it "
             "does\n",
             url.c_str(), detail.empty() ? "no answer within 5 s" : detail.c_str(), o.mqttQueue);
    }
    return -1;
}

// --wait-for-port: opens the port again, once a second, until it can be had (an adapter plugged
// back in); `alive` runs meanwhile (the service's watchdog). False when a stop came first.
bool WaitForPort(const CliOptions& o, ModuleLink& link, LineSetting line, const std::function<void()>& alive)
{
    std::string said;
    for (;;) {
        std::string device, error;
        if (!ResolvePort(o.port, device)) error = o.port + ": no such port in the port map";
        else if (link.Open(device, line, o.rs485, error)) break;
        if (error != said) Tell(Priority::Warning, "velmor: %s; waiting for it\n", error.c_str());
        said = error;
        alive();
        if (!WaitUntil(Clock::now() + std::chrono::seconds(1))) return false;
    }
    Tell(Priority::Info, "velmor: %s is back; polling goes on\n", o.port.c_str());
    return true;
}

// --ha-discovery-remove: the modules' discovery messages emptied, and nothing polled.
int RemoveDiscovery(const CliOptions& o)
{
    std::unique_ptr<MqttPublisher> mqtt;
    if (const int code = StartPublisher(o, mqtt); code >= 0) return code;
    for (const int id : o.ids)
        for (const RetainedMessage& message : HaDiscoveryRemoval(o.haDiscovery, TopicPrefixOf(o), id))
            mqtt->SetRetained(message.topic, message.payload);
    const MqttPublisher::Counts counts = mqtt->Finish(kFlushMs, StopSignals::Fd());
    if (!counts.everConnected) {
        Tell(Priority::Error, "velmor: %s: the broker never answered; nothing was removed\n", mqtt->Url().c_str());
        return EXIT_NOT_PUBLISHED;
    }
    Tell(Priority::Info, "velmor: %s: the discovery of %zu %s removed under %s\n", mqtt->Url().c_str(), o.ids.size(),
         o.ids.size() == 1 ? "module" : "modules", o.haDiscovery.c_str());
    return EXIT_DONE;
}

} // namespace

int RunRead(const CliOptions& o)
{
    if (o.haDiscoveryRemove) return RemoveDiscovery(o);
    ModuleLink link;
    ServiceNotify service;
    if (!OpenLink(o, link, o.line)) {
        if (!o.waitForPort) return EXIT_PORT_FAILED;
        if (!WaitForPort(o, link, o.line, [&] { service.Alive(); })) return StopSignals::ExitStatus();
    }
    const bool several = o.ids.size() > 1;
    // A silent module costs one time-out a round, not one per retry.
    link.SetRetryTimeouts(!several);

    std::unique_ptr<MqttPublisher> mqtt;
    if (!o.mqttUrl.empty())
        if (const int code = StartPublisher(o, mqtt); code >= 0) return code;
    // Run as a service: ready once the line is open and the broker connected or queued for.
    service.Ready("polling " + std::to_string(o.ids.size()) + (o.ids.size() == 1 ? " module" : " modules") + " on " +
                  o.port);

    std::vector<PolledModule> modules;
    for (const int id : o.ids) {
        modules.emplace_back();
        modules.back().id = id;
    }
    const auto absentRetry = std::chrono::seconds(o.absentRetrySeconds);
    // CSV rows of failed parameter reads before the header is out, and whether it is.
    std::vector<std::string> absentRows;
    bool csvStarted = false;
    // Reads a module's parameters (model and mode give the units); false when the run must end,
    // with `code` set.
    auto askParameters = [&](PolledModule& m, int& code) {
        ++m.asked;
        const auto askedAt = std::chrono::system_clock::now();
        m.info.id = static_cast<uint8_t>(m.id);
        const Result r = QueryParameters(link, static_cast<uint8_t>(m.id), m.info);
        if (r.kind == Result::Interrupted) {
            code = StopSignals::ExitStatus();
            return false;
        }
        if (r.kind == Result::Gone) {
            Tell(Priority::Warning, "velmor: ID %d: %s\n", m.id, Describe(r).c_str());
            code = EXIT_PORT_FAILED;
            return false;
        }
        if (!r.ok()) {
            if (o.csv) {
                InputSample attempt;
                attempt.time = askedAt;
                const std::string row = SampleCsv(o.port, m.info, false, attempt, StatusOf(r));
                if (csvStarted) {
                    if (!PrintText(row)) code = EXIT_OUTPUT_FAILED;
                } else {
                    absentRows.push_back(row);
                }
            }
            if (m.asked == 1)
                Tell(Priority::Warning, "velmor: ID %d: %s%s\n", m.id, Describe(r).c_str(),
                             several ? ("; asking again every " + std::to_string(o.absentRetrySeconds) + " s").c_str()
                                     : "");
            m.nextAsk = Clock::now() + absentRetry;
            code = ExitCodeOf(r);
            if (mqtt && m.asked == 1) mqtt->SetAvailable(m.id, false);
            return true;
        }
        m.ready = true;
        m.online = true;
        m.failedInARow = 0;
        if (m.asked > 1)
            Tell(Priority::Info, "velmor: ID %d answers now: %s\n", m.id, ModuleText(m.info, m.info.line).c_str());
        if (mqtt) {
            if (!o.haDiscovery.empty())
                for (const RetainedMessage& message : HaDiscoveryMessages(o.haDiscovery, TopicPrefixOf(o), m.info, TagOf(o, m.id)))
                    mqtt->SetRetained(message.topic, message.payload);
            mqtt->SetInfo(m.id, ModuleJson(m.info, link.Line()));
            mqtt->SetAvailable(m.id, true);
        }
        return true;
    };

    int code = -1; // set when the run must end with it
    int lastFailure = 0;
    // A counted run asks every module once before its first round, so that its rounds are
    // whole. A run until interrupted finds its modules within its rounds instead, as many a
    // round as the interval allows: a line of many absent IDs never holds up the modules that
    // answer, and each is sampled from the round it answered in.
    const bool findInRounds = several && o.count == 0;
    for (PolledModule& m : modules) {
        if (findInRounds) break;
        int status = 0;
        if (!askParameters(m, status)) return status;
        lastFailure = m.ready ? lastFailure : status;
    }
    if (o.csv) {
        // The rows of the parameter reads that failed at start: a module that never answers
        // leaves its trace in the file too.
        if (!PrintText(SampleCsvHeader())) return EXIT_OUTPUT_FAILED;
        for (const std::string& row : absentRows)
            if (!PrintText(row)) return EXIT_OUTPUT_FAILED;
        absentRows.clear();
        csvStarted = true;
    }
    const bool anyReady = std::any_of(modules.begin(), modules.end(), [](const PolledModule& m) { return m.ready; });
    // One module that does not answer, or a counted run on a line where none does, ends here;
    // a run until interrupted waits for them.
    if (!anyReady && !findInRounds) {
        if (several) Tell(Priority::Error, "velmor: no module answered\n");
        return lastFailure;
    }
    lastFailure = 0;

    int goneInARow = 0;
    long skipped = 0;

    // Rounds keep to their slots (PollSchedule.h): never back to back to catch up, unless
    // --interval 0 asks for exactly that.
    const auto start = Clock::now();
    const auto interval = std::chrono::milliseconds(o.intervalMs);
    // The most a question may take: its request on the wire and the time-out.
    const auto askCost = std::chrono::milliseconds(
        TimeoutFor(o, link.Line()) + static_cast<int>(RequestWireMs(link.Line().baud, link.Line().parity)) + 1);
    long slot = 0, rounds = 0;
    auto nextStats = Clock::now() + std::chrono::seconds(o.statsIntervalSeconds);
    while (code < 0 && (o.count == 0 || rounds < o.count)) {
        service.Alive();
        if (mqtt && Clock::now() >= nextStats) {
            for (const PolledModule& m : modules) mqtt->SetStats(m.id, StatsJson(m));
            nextStats += std::chrono::seconds(o.statsIntervalSeconds);
        }
        if (mqtt && mqtt->LoginRefused()) {
            code = EXIT_LOGIN_REFUSED;
            break;
        }
        if (rounds > 0 && o.intervalMs > 0) {
            const SlotChoice next = NextSlot(slot, Clock::now() - start, interval);
            skipped += next.skipped;
            slot = next.slot;
            if (!WaitUntil(start + slot * interval)) break;
        }
        if (StopSignals::Caught()) break;
        // Modules not found yet are asked when their time comes, as many a round as what the
        // interval leaves after the samples allows (one at least, so that every one is asked).
        const auto roundStart = Clock::now();
        const long readyNow = std::count_if(modules.begin(), modules.end(), [](const PolledModule& m) { return m.ready; });
        int askedThisRound = 0;
        for (PolledModule& m : modules) {
            if (m.ready || Clock::now() < m.nextAsk || code >= 0 || StopSignals::Caught()) continue;
            const auto used = Clock::now() - roundStart + (readyNow + 1) * askCost;
            if (askedThisRound > 0 && (o.intervalMs == 0 || used > interval)) break;
            ++askedThisRound;
            int status = 0;
            if (!askParameters(m, status)) code = status;
        }
        if (code >= 0) break;
        if (std::none_of(modules.begin(), modules.end(), [](const PolledModule& m) { return m.ready; })) {
            Clock::time_point next = Clock::time_point::max();
            for (const PolledModule& m : modules) next = std::min(next, m.nextAsk);
            if (!WaitUntil(next)) break;
            continue;
        }
        for (PolledModule& m : modules) {
            if (!m.ready || code >= 0 || StopSignals::Caught()) continue;
            InputSample sample;
            sample.time = std::chrono::system_clock::now();
            const auto asked = Clock::now();
            const Result r = QueryInputs(link, static_cast<uint8_t>(m.id), sample.raw);
            if (r.kind == Result::Interrupted) break;
            if (r.ok() || r.kind == Result::Exception) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                ++m.answers;
                m.responseMsSum += ms;
                m.responseMsWorst = std::max(m.responseMsWorst, ms);
            }
            m.tally.Add(r);
            ++m.seq;
            // Offline after --offline-after failed reads in a row, online again at its next answer.
            m.failedInARow = r.ok() ? 0 : m.failedInARow + 1;
            const bool online = m.online ? m.failedInARow < o.offlineAfter : r.ok();
            if (mqtt && online != m.online) mqtt->SetAvailable(m.id, online);
            m.online = online;
            if (mqtt && ShouldPublish(o, m, r, sample.raw))
                mqtt->Publish(m.id, SampleMessage(m.info, sample, m.seq, StatusOf(r)));
            goneInARow = r.kind == Result::Gone ? goneInARow + 1 : 0;
            if (!r.ok()) {
                lastFailure = ExitCodeOf(r);
                if (o.csv && !PrintText(SampleCsv(o.port, m.info, true, sample, StatusOf(r)))) code = EXIT_OUTPUT_FAILED;
                if (several)
                    Tell(Priority::Warning, "velmor: %s ID %d sample %ld: %s\n", IsoTime(sample.time).c_str(), m.id,
                                 m.seq, Describe(r).c_str());
                else
                    Tell(Priority::Warning, "velmor: %s sample %ld: %s\n", IsoTime(sample.time).c_str(), m.seq,
                                 Describe(r).c_str());
                if (goneInARow >= 3 && o.waitForPort) {
                    Tell(Priority::Warning, "velmor: %s is gone\n", link.Device().c_str());
                    // While the port is away no module answers.
                    for (PolledModule& each : modules) {
                        if (mqtt && each.online) mqtt->SetAvailable(each.id, false);
                        each.online = false;
                    }
                    if (!WaitForPort(o, link, link.Line(), [&] { service.Alive(); })) break;
                    goneInARow = 0;
                } else if (goneInARow >= 3) {
                    Tell(Priority::Error, "velmor: %s is gone; stopping\n", link.Device().c_str());
                    code = EXIT_PORT_FAILED;
                }
                continue;
            }
            if (o.csv) {
                if (!PrintText(SampleCsv(o.port, m.info, true, sample, kReadOk))) code = EXIT_OUTPUT_FAILED;
                continue;
            }
            std::string line = o.json ? SampleJson(m.info, sample, m.seq) : SampleText(m.info, sample);
            if (several && !o.json) line = "ID " + std::to_string(m.id) + "  " + line;
            if (!Print(line)) code = EXIT_OUTPUT_FAILED;
        }
        ++rounds;
    }

    service.Stopping();
    Tally all;
    for (const PolledModule& m : modules) all.Add(m.tally);
    Tell(Priority::Info, "velmor: %s; %s; slots skipped %ld\n", all.Text().c_str(), DiscardText(link).c_str(),
                 skipped);
    if (several)
        for (const PolledModule& m : modules) {
            if (m.ready) {
                Tell(Priority::Info, "velmor: ID %d: %s\n", m.id, m.tally.Text().c_str());
                continue;
            }
            if (m.asked == 0)
                Tell(Priority::Warning, "velmor: ID %d: not asked yet\n", m.id);
            else if (m.asked == 1)
                Tell(Priority::Warning, "velmor: ID %d: never answered (asked once)\n", m.id);
            else
                Tell(Priority::Warning, "velmor: ID %d: never answered (asked %ld times)\n", m.id, m.asked);
            if (lastFailure == 0) lastFailure = EXIT_NO_ANSWER; // a module of the list was never read
        }
    if (mqtt) {
        for (const PolledModule& m : modules) mqtt->SetStats(m.id, StatsJson(m));
        const bool stopped = StopSignals::Caught() != 0;
        const MqttPublisher::Counts c = mqtt->Finish(stopped ? kFlushAfterStopMs : kFlushMs, -1);
        const char* url = mqtt->Url().c_str();
        if (mqtt->LoginRefused()) {
            Tell(Priority::Error, "velmor: %s: the broker refused the login; published %ld, not published %ld, "
                                 "dropped %ld\n", url, c.published, c.queued, c.dropped);
            if (code < 0) code = EXIT_LOGIN_REFUSED;
        } else if (!c.everConnected) {
            Tell(Priority::Error, "velmor: %s: the broker never answered; %ld samples not published\n", url,
                         c.queued + c.dropped);
            if (code < 0) code = EXIT_NOT_PUBLISHED;
        } else {
            Tell(Priority::Info, "velmor: %s: published %ld, not published %ld, dropped %ld\n", url, c.published,
                         c.queued, c.dropped);
            if (code < 0 && (c.queued > 0 || c.dropped > 0)) code = EXIT_NOT_PUBLISHED;
        }
    }
    // A run ended by a stop signal says so in its status, whatever its samples were; its
    // summary and the broker's goodbye came first.
    if (StopSignals::Caught() && (code < 0 || code == EXIT_NOT_PUBLISHED)) return StopSignals::ExitStatus();
    return code >= 0 ? code : lastFailure;
}
