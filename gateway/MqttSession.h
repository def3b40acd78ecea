#pragma once
// The gateway's MQTT session (libmosquitto), on a thread of its own: the line is never held up
// by the network, and the network never loses a message quietly. What goes on which topic is a
// layout's (MqttLayout.h); the session carries it.
//
// Messages queued with Publish wait in the order given and go out QoS 1, at most a window of
// them unacknowledged at a time; one leaves the queue only when the broker has acknowledged it.
// When the connection goes, what was unacknowledged goes back to the head of the queue, and the
// session connects again after 1 s, 2 s, 4 s ... at most 30 s. Past the queue's bound the oldest
// waiting message is dropped and counted. Each connection carries the layout's will; once it is
// up, what the layout has due goes out before the queue, and at the end the layout's goodbye.
//
// A refused login (bad user name or password, not authorised) ends the session for good: it
// will not mend itself. Every other failure is retried.

#include "MqttLayout.h"
#include "MqttTarget.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

struct MqttSettings {
    MqttTarget target;
    std::string cafile;   // mqtts://: the CA certificates; "": the system's
    std::string certfile; // mqtts://: our client certificate and its key; "": none
    std::string keyfile;
    std::string user;     // "": no login
    std::string password; // with `user`
    size_t queueBound = 10000;
};

// How long the end of a run waits for the broker to take what is queued; after a stop signal
// less, so that a stop is not held up by a broker that is away.
constexpr int kMqttFlushMs = 10000;
constexpr int kMqttFlushAfterStopMs = 2000;

class MqttSession {
public:
    enum class State { Connecting, Connected, Unreachable, LoginRefused };
    using Counts = MqttCounts;

    // The layout is shared with the session's thread, which may outlive the session (below).
    MqttSession(MqttSettings settings, std::shared_ptr<MqttLayout> layout);
    // Ends the thread without waiting for what is queued (Finish waits).
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Starts connecting and waits up to `waitMs` for the first attempt's outcome: Connected,
    // Unreachable (with why in `detail`; attempts go on) or LoginRefused.
    State Start(int waitMs, std::string& detail);
    // One message for `topic`, queued (QoS 1, not retained).
    void Publish(std::string topic, std::string payload);
    bool LoginRefused() const;
    // The broker's URL as velmor says it everywhere ("mqtt://127.0.0.1:1883").
    const std::string& Url() const;
    Counts Snapshot() const;
    // Connects at once if not connected, waits up to `waitMs` for the queue to be acknowledged
    // (less once `stopped` says so), then says the layout's goodbye and disconnects. What is
    // still queued then is lost; the counts say how much.
    Counts Finish(int waitMs, const std::function<bool()>& stopped = nullptr);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
