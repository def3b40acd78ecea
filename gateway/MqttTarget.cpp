/*
 * Turns the --mqtt URL into a host, a port and a TLS flag, and chooses or checks the topic prefix.
 * ParseMqttUrl works from the left (scheme, host, port) and stops at the first part that does not
 * fit; it writes to `target` as it goes, so after a false return the target may be half filled.
 * CheckTopicPrefix judges a prefix, while TopicPrefixOf takes the one given or builds the default
 * from the port, and checks nothing itself.
 */
#include "MqttTarget.h"

#include "JsonText.h"

#ifdef VELMOR_HAVE_SINKS
#include <mosquitto.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// As the broker's library judges a topic where it is there; else the system's own rule (shortest
// forms only, no surrogates), which is the same.
bool ValidUtf8(const std::string& text)
{
#ifdef VELMOR_HAVE_SINKS
    return mosquitto_validate_utf8(text.c_str(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
#else
    return IsUtf8(text);
#endif
}

bool Fail(std::string& error, const std::string& url, const char* why)
{
    error = "bad --mqtt: '" + url + "' (" + why + ")";
    return false;
}

} // namespace

bool ParseMqttUrl(const std::string& url, MqttTarget& target, std::string& error)
{
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        target = MqttTarget{false, "", 1883};
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
#ifdef _WIN32
        // libmosquitto for mingw-w64 is built without TLS (Debian has no OpenSSL for it).
        return Fail(error, url, "mqtts:// is not in the Windows build of velmor, which has no TLS library: mqtt:// only");
#endif
        target = MqttTarget{true, "", 8883};
        rest = url.substr(8);
    } else {
        return Fail(error, url, "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos)
        return Fail(error, url, "no credentials in the URL: --mqtt-user and --mqtt-password-file");
    std::string port;
    // The brackets keep an IPv6 address's colons apart from the port's: [::1]:1884 gives host ::1
    // and port 1884.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close == 1) return Fail(error, url, "an IPv6 address goes in [ ]");
        target.host = rest.substr(1, close - 1);
        if (target.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return Fail(error, url, "not an IPv6 address");
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return Fail(error, url, "HOST[:PORT]");
        if (!rest.empty()) port = rest.substr(1);
        if (!rest.empty() && port.empty()) return Fail(error, url, "a port after ':'");
    } else {
        // Without brackets the first colon splits: fe80::1 leaves ":1" as the port, which is
        // refused below.
        const size_t colon = rest.find(':');
        target.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return Fail(error, url, "a port after ':'");
        }
        if (target.host.empty()) return Fail(error, url, "no host");
        for (const unsigned char c : target.host)
            if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return Fail(error, url, "HOST[:PORT]");
    }
    if (!port.empty()) {
        // Digits only, since strtol would also take a sign or leading blanks; five at most cannot
        // overflow a long. 70000 gets through here and fails the range test.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return Fail(error, url, "the port is 1..65535");
        const long n = std::strtol(port.c_str(), nullptr, 10);
        if (n < 1 || n > 65535) return Fail(error, url, "the port is 1..65535");
        target.port = static_cast<int>(n);
    }
    return true;
}

namespace {

constexpr size_t kMaxTopicPrefixBytes = 1024;

} // namespace

bool CheckTopicPrefix(const std::string& prefix, std::string& error)
{
    // The first rule broken gives the reason. The empty test has to come before front() and
    // back(), which are undefined on an empty string.
    const char* why = nullptr;
    if (prefix.empty()) why = "empty";
    else if (prefix.find_first_of("+#") != std::string::npos) why = "no wildcard + or # in a topic one publishes to";
    else if (prefix.front() == '/' || prefix.back() == '/') why = "no '/' at either end";
    else if (std::any_of(prefix.begin(), prefix.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        why = "no control characters";
    else if (prefix.size() > kMaxTopicPrefixBytes)
        why = "at most 1024 bytes: every topic and discovery message repeats it";
    else if (prefix.find('\0') != std::string::npos || !ValidUtf8(prefix))
        why = "not valid UTF-8";
    if (!why) return true;
    // A prefix far too long is named by its start only.
    const std::string shown = prefix.size() > 80 ? prefix.substr(0, 80) + "..." : prefix;
    error = "bad --topic-prefix: '" + shown + "' (" + why + ")";
    return false;
}

std::string DefaultTopicPrefix(const std::string& port)
{
    std::string line = port.substr(port.find_last_of('/') == std::string::npos ? 0 : port.find_last_of('/') + 1);
    // A port that ends in a slash leaves nothing after it, and the topic would have an empty
    // level.
    if (line.empty()) line = "line";
    // Each byte of a non-ASCII character becomes its own '_', so the result is plain ASCII and
    // thus valid UTF-8.
    std::replace_if(
        line.begin(), line.end(), [](unsigned char c) { return c == '+' || c == '#' || c < 0x20 || c >= 0x7F; }, '_');
    return "velmor/" + line;
}

std::string UrlOf(const MqttTarget& target)
{
    const bool v6 = target.host.find(':') != std::string::npos;
    return std::string(target.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" : "") + target.host + (v6 ? "]" : "") + ":" +
           std::to_string(target.port);
}

std::string TopicPrefixOf(const GatewaySettings& settings, const std::string& port)
{
    return settings.topicPrefix.empty() ? DefaultTopicPrefix(port) : settings.topicPrefix;
}
