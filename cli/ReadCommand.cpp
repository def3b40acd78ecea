// velmor read: the four inputs of one module or of several on one line, polled in rounds, to
// standard output and, with --mqtt, to a broker.

#include "Commands.h"

#include "BackgroundOutput.h"
#include "CommandSupport.h"
#include "HaDiscovery.h"
#include "Journal.h"
#include "LinePoller.h"
#include "ServiceNotify.h"
#include "StopSignals.h"
#ifdef VELMOR_HAVE_SINKS
#include "LineAccess.h"
#include "TlsServer.h"
#include "ModbusServerSink.h"
#include "MqttSession.h"
#include "MqttSink.h"
#include "VelmorTopics.h"
#ifdef VELMOR_HAVE_SPARKPLUG
#include "SparkplugIds.h"
#include "SparkplugNode.h"
#include "SparkplugSink.h"
#include "StateDirectory.h"
#endif

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#ifdef VELMOR_HAVE_SINKS
namespace {

// How long the removal of the discovery waits for the broker.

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

// A readable file with a PEM block whose label ends in `label` (a certificate, a private key of
// any kind), or why not.
std::string UnusablePem(const std::string& path, const char* label)
{
    std::string why = UnusableFile(path);
    if (!why.empty()) return why;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream lines(text);
    const std::string ending = label;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("-----BEGIN ", 0) == 0 && line.size() > ending.size() &&
            line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return "";
    }
    return std::string("CERTIFICATE-----") == label ? "no PEM certificate in it" : "no PEM private key in it";
}

// The CA file: a readable file with at least one PEM certificate in it, or why not.
std::string UnusableCaFile(const std::string& path)
{
    return UnusablePem(path, "CERTIFICATE-----");
}

// Modbus/TCP Security's TLS from --tls-cert, --tls-key (or the credential tls-key) and --tls-ca;
// null after saying why.
std::unique_ptr<TlsServer> SecureListener(const CliOptions& o)
{
#ifdef _WIN32
    (void)o;
    return nullptr; // refused with the command line
#else
    std::string key = o.tlsKey;
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (key.empty() && credentials && *credentials) key = std::string(credentials) + "/tls-key";
    if (key.empty()) {
        Tell(Priority::Error, "velmor: --tls-cert %s: no key for it (--tls-key, or the credential tls-key)\n",
             o.tlsCert.c_str());
        return nullptr;
    }
    std::string error;
    std::unique_ptr<TlsServer> tls = MakeTlsServer(o.tlsCert, key, o.tlsCa, error);
    if (!tls) Tell(Priority::Error, "velmor: mbaps: %s\n", error.c_str());
    return tls;
#endif
}

// Starts a listener (the server of the last readings, line access) on `address`, inside TLS when
// `secure`: -1, or the run's exit status after saying why.
template <typename Listener>
int StartListener(const CliOptions& o, Listener& listener, const char* option, const std::string& address, bool secure)
{
    if (secure) {
        std::unique_ptr<TlsServer> tls = SecureListener(o);
        if (!tls) return EXIT_BAD_USAGE;
        listener.SetTls(std::move(tls));
    }
    std::string error;
    if (!listener.Start(address, error)) {
        Tell(Priority::Error, "velmor: %s %s\n", option, error.c_str());
        return EXIT_PORT_FAILED;
    }
    return -1;
}

// The broker: velmor's topics over a session, and with --sparkplug the edge node over one of its
// own (each connection carries its layout's will).
struct Broker {
    std::shared_ptr<VelmorTopics> topics;
    std::unique_ptr<MqttSession> session;
#ifdef VELMOR_HAVE_SPARKPLUG
    std::shared_ptr<SparkplugNode> node;
    std::unique_ptr<MqttSession> sparkplug;
#endif
    // A run that ends before polling: goodbye without waiting for much.
    void Finish() const
    {
        if (session) session->Finish(kMqttFlushAfterStopMs);
#ifdef VELMOR_HAVE_SPARKPLUG
        if (sparkplug) sparkplug->Finish(kMqttFlushAfterStopMs);
#endif
    }
};

// The broker's settings from the command line; false after saying what is wrong with them.
bool BrokerSettings(const CliOptions& o, MqttSettings& settings)
{
    std::string error;
    ParseMqttUrl(o.mqttUrl, settings.target, error); // checked with the command line
    settings.cafile = o.mqttCafile;
    if (!settings.cafile.empty()) {
        if (const std::string why = UnusableCaFile(settings.cafile); !why.empty()) {
            Tell(Priority::Error, "velmor: --mqtt-cafile %s: %s\n", settings.cafile.c_str(), why.c_str());
            return false;
        }
    }
    if (!o.mqttCert.empty()) {
        // The key: --mqtt-key, else the service's credential (the key never in the config).
        settings.certfile = o.mqttCert;
        settings.keyfile = o.mqttKey;
        const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
        if (settings.keyfile.empty() && credentials && *credentials) settings.keyfile = std::string(credentials) + "/mqtt-key";
        if (settings.keyfile.empty()) {
            Tell(Priority::Error, "velmor: --mqtt-cert %s: no key for it (--mqtt-key, or the credential mqtt-key)\n",
                 o.mqttCert.c_str());
            return false;
        }
        for (const auto& [option, path, pem] :
             {std::tuple{"--mqtt-cert", settings.certfile, "CERTIFICATE-----"}, std::tuple{o.mqttKey.empty() ? "the credential" : "--mqtt-key", settings.keyfile, "PRIVATE KEY-----"}})
            if (const std::string why = UnusablePem(path, pem); !why.empty()) {
                Tell(Priority::Error, "velmor: %s %s: %s\n", option, path.c_str(), why.c_str());
                return false;
            }
    }
    settings.user = o.mqttUser;
    if (!settings.user.empty() && !ReadPassword(o, settings.password)) return false;
    settings.queueBound = static_cast<size_t>(o.mqttQueue);
    return true;
}

// Starts a session and waits for its first attempt. The exit status for a run that must not
// start (a login refused), or -1.
int StartSession(MqttSession& session, const CliOptions& o)
{
    const std::string& url = session.Url();
    std::string detail;
    switch (session.Start(5000, detail)) {
    case MqttSession::State::LoginRefused:
        Tell(Priority::Error, "velmor: %s: the broker refused the login (%s)\n", url.c_str(), detail.c_str());
        return EXIT_LOGIN_REFUSED;
    case MqttSession::State::Connected: break;
    default:
        // A certificate refused is said as what it is: the broker answers, the handshake fails.
        if (detail.rfind("the broker", 0) == 0)
            Tell(Priority::Warning, "velmor: %s: %s; polling goes on, and up to %ld samples wait for the broker\n",
                 url.c_str(), detail.c_str(), o.mqttQueue);
        else
            Tell(Priority::Warning,
                 "velmor: %s: the broker does not answer (%s); polling goes on, and up to %ld samples wait until it "
                 "does\n",
                 url.c_str(), detail.empty() ? "no answer within 5 s" : detail.c_str(), o.mqttQueue);
    }
    return -1;
}

#ifdef VELMOR_HAVE_SPARKPLUG
// The edge node's settings: its IDs, the primary host, where its bdSeq is kept, its properties.
SparkplugSettings EdgeNodeSettings(const CliOptions& o)
{
    SparkplugSettings s;
    s.group = o.sparkplugGroup;
    s.node = o.sparkplugNode;
    s.primaryHost = o.sparkplugHost;
    if (const std::string directory = StateDirectory(); !directory.empty())
        s.bdSeqFile = directory + "/sparkplug-" + SparkplugDeviceId(o.sparkplugGroup) + "-" +
                      SparkplugDeviceId(o.sparkplugNode) + ".bdseq";
    s.bound = static_cast<size_t>(o.mqttQueue);
    s.deadband = o.deadband;
    s.maxAgeSeconds = o.maxAgeSeconds;
    s.properties = {{"Version", VELMOR_VERSION},
                    {"Line", o.port},
                    {"Line Setting", std::to_string(o.line.baud) + " baud, parity " + o.line.parity}};
    return s;
}
#endif

// Connects to the broker before the first request. Returns the exit status for a run that
// must not start (a login refused, bad settings), or -1.
int StartPublisher(const CliOptions& o, Broker& mqtt)
{
    MqttSettings settings;
    if (!BrokerSettings(o, settings)) return EXIT_BAD_USAGE;
#ifdef VELMOR_HAVE_SPARKPLUG
    if (!o.sparkplugGroup.empty()) {
        mqtt.node = std::make_shared<SparkplugNode>(EdgeNodeSettings(o));
        mqtt.sparkplug = std::make_unique<MqttSession>(settings, mqtt.node);
        if (const int code = StartSession(*mqtt.sparkplug, o); code >= 0) return code;
        if (o.sparkplugOnly) return -1;
    }
#endif
    mqtt.topics = std::make_shared<VelmorTopics>(TopicPrefixOf(o, o.port));
    mqtt.session = std::make_unique<MqttSession>(std::move(settings), mqtt.topics);
    return StartSession(*mqtt.session, o);
}

// --ha-discovery-remove: the modules' discovery messages emptied, and nothing polled.
int RemoveDiscovery(const CliOptions& given)
{
    CliOptions o = given;
    o.sparkplugGroup.clear(); // velmor's own topics only: an edge node has nothing to remove
    Broker mqtt;
    if (const int code = StartPublisher(o, mqtt); code >= 0) return code;
    for (const int id : o.ids) {
        for (const RetainedMessage& message : HaDiscoveryRemoval(o.haDiscovery, TopicPrefixOf(o, o.port), id))
            mqtt.topics->SetRetained(message.topic, message.payload);
        // The module's own retained topics go with its sensors: nothing is left to say it exists.
        const std::string module = TopicPrefixOf(o, o.port) + "/" + std::to_string(id);
        mqtt.topics->SetRetained(module + "/info", "");
        mqtt.topics->SetRetained(module + "/availability", "");
    }
    const MqttSession::Counts counts = mqtt.session->Finish(kMqttFlushMs, [] { return StopSignals::Caught() != 0; });
    if (!counts.everConnected) {
        Tell(Priority::Error, "velmor: %s: the broker never answered; nothing was removed\n", mqtt.session->Url().c_str());
        return EXIT_NOT_PUBLISHED;
    }
    Tell(Priority::Info, "velmor: %s: the discovery of %zu %s removed under %s\n", mqtt.session->Url().c_str(), o.ids.size(),
         o.ids.size() == 1 ? "module" : "modules", o.haDiscovery.c_str());
    return EXIT_DONE;
}

} // namespace
#endif

int RunRead(const CliOptions& o)
{
#if defined(VELMOR_HAVE_SINKS) && !defined(VELMOR_HAVE_SPARKPLUG)
    if (!o.sparkplugGroup.empty()) {
        Tell(Priority::Error, "velmor: --sparkplug: not in this build of velmor (built without protobuf-c)\n");
        return EXIT_BAD_USAGE;
    }
#endif
#ifdef VELMOR_HAVE_SINKS
    if (o.haDiscoveryRemove) return RemoveDiscovery(o);
#else
    // This build has no libmosquitto (a Windows build made without scripts/mingw-libraries.sh):
    // it reads and prints.
    const char* sink = o.haDiscoveryRemove ? "--ha-discovery-remove" : !o.mqttUrl.empty() ? "--mqtt"
                       : !o.modbusServer.empty()                     ? "--modbus-server"
                       : !o.lineAccess.empty()                       ? "--line-access"
                                                                     : nullptr;
    if (sink) {
        Tell(Priority::Error, "velmor: %s: not in this build of velmor (built without libmosquitto); read prints "
                              "its samples\n", sink);
        return EXIT_BAD_USAGE;
    }
#endif
    ModuleLink link;
    ServiceNotify service;
    const bool opened = OpenLink(o, link, o.line);
    if (!opened && !o.waitForPort) return EXIT_PORT_FAILED;
    // A silent module costs one time-out a round, not one per retry.
    link.SetRetryTimeouts(o.ids.size() == 1);

#ifdef VELMOR_HAVE_SINKS
    Broker mqtt;
    if (!o.mqttUrl.empty())
        if (const int code = StartPublisher(o, mqtt); code >= 0) return code;
#endif
    if (!opened) {
        // The service is up and says what it waits for; its modules are offline meanwhile.
        service.Ready("waiting for " + o.port);
#ifdef VELMOR_HAVE_SINKS
        if (mqtt.session)
            for (const int id : o.ids) mqtt.topics->SetAvailable(id, false);
#endif
        if (!WaitForPort(o, link, o.line, [&] { service.Alive(); }, false)) {
#ifdef VELMOR_HAVE_SINKS
            mqtt.Finish();
#endif
            return StopSignals::ExitStatus();
        }
    }
    if (const uint64_t watchdogMs = service.WatchdogUsec() / 1000; watchdogMs && static_cast<uint64_t>(o.intervalMs) > watchdogMs / 2)
        Tell(Priority::Warning,
             "velmor: --interval %ld ms is more than half the watchdog's %llu ms: it is pinged while waiting, but a "
             "round that hangs is found late\n",
             static_cast<long>(o.intervalMs), static_cast<unsigned long long>(watchdogMs));
    // Run as a service: ready once the line is open and the broker connected or queued for.
    service.Ready("polling " + std::to_string(o.ids.size()) + (o.ids.size() == 1 ? " module" : " modules") + " on " +
                  o.port);
    std::vector<SampleSink*> sinks;
#ifdef VELMOR_HAVE_SINKS
    std::unique_ptr<MqttSink> broker;
    if (mqtt.session) {
        broker = std::make_unique<MqttSink>(o, *mqtt.session, *mqtt.topics);
        sinks.push_back(broker.get());
    }
#ifdef VELMOR_HAVE_SPARKPLUG
    std::unique_ptr<SparkplugSink> edgeNode;
    if (mqtt.sparkplug) {
        edgeNode = std::make_unique<SparkplugSink>(o, *mqtt.sparkplug, *mqtt.node);
        sinks.push_back(edgeNode.get());
    }
#endif
    std::unique_ptr<ModbusServerSink> server;
    if (!o.modbusServer.empty()) {
        const Staleness staleness{std::chrono::milliseconds(o.intervalMs), std::chrono::milliseconds(TimeoutFor(o, o.line))};
        server = std::make_unique<ModbusServerSink>(std::set<int>(o.ids.begin(), o.ids.end()), staleness,
                                                    std::chrono::seconds(o.clientIdleSeconds));
        if (const int code = StartListener(o, *server, "--modbus-server", o.modbusServer, o.modbusServerTls); code >= 0) {
            mqtt.Finish();
            return code;
        }
        Tell(Priority::Info, "velmor: sharing the last readings over Modbus TCP on %s\n", o.modbusServer.c_str());
        sinks.push_back(server.get());
    }
#endif
    // A gateway's poll never waits on a reader of its output: its sinks would go stale.
    struct OutputAside {
        explicit OutputAside(bool on) : on(on)
        {
            if (on) BackgroundOutput::Start();
        }
        ~OutputAside()
        {
            if (on) BackgroundOutput::Stop(2000);
        }
        const bool on;
    } aside(!sinks.empty() || !o.lineAccess.empty());
#ifdef VELMOR_HAVE_SINKS
    std::unique_ptr<LineAccess> access;
    if (!o.lineAccess.empty()) {
        access = std::make_unique<LineAccess>(o.lineAccessWrites, std::chrono::seconds(o.clientIdleSeconds));
        if (const int code = StartListener(o, *access, "--line-access", o.lineAccess, o.lineAccessTls); code >= 0) {
            mqtt.Finish();
            return code;
        }
        Tell(Priority::Info, "velmor: the line open to Modbus TCP clients on %s (%s)\n", o.lineAccess.c_str(),
             o.lineAccessTls      ? "Modbus/TCP Security: reads, and writes for the engineer role"
             : o.lineAccessWrites ? "reads and writes"
                                  : "reads only");
    }
#endif
    LinePoller poller(o, o, o.ids, o.csvBom, link, sinks, service);
#ifdef VELMOR_HAVE_SINKS
    poller.SetLineAccess(access.get());
#endif
    if (const int code = poller.Begin(); code >= 0) return code;
    return poller.End(poller.Rounds());
}
