#pragma once
// velmor's samples to an MQTT broker (libmosquitto), from a thread of its own: the line is
// never held up by the network, and the network never loses a sample quietly.
//
// Samples wait in a queue in the order given and go out QoS 1, at most a window of them
// unacknowledged at a time; a sample leaves the queue only when the broker has acknowledged
// it. When the connection goes, what was unacknowledged goes back to the head of the queue,
// and velmor connects again after 1 s, 2 s, 4 s ... at most 30 s. Past the queue's bound the
// oldest waiting sample is dropped and counted. After each connection: "online" (retained)
// on <prefix>/status, every module's info and availability (retained), after a reconnection
// the counts on <prefix>/stats; the will is "offline" (retained) on <prefix>/status. At the
// end: the counts, every module "offline", then the line "offline". <prefix>/status carries
// nothing but "online" and "offline", so that a dashboard can take it as an availability topic.
// A module's availability is "online" only while the line's is: a consumer that sees the line
// "offline" (velmor ended or died) takes every module of it as offline too.
//
// A refused login (bad user name or password, not authorised) ends the publishing for good:
// it will not mend itself. Every other failure is retried.

#include "MqttTarget.h"

#include <memory>
#include <string>
#include <thread>

struct MqttSettings {
    MqttTarget target;
    std::string cafile;   // mqtts://: the CA certificates; "": the system's
    std::string user;     // "": no login
    std::string password; // with `user`
    std::string prefix;   // see MqttTarget.h
    size_t queueBound = 10000;
};

// How long the end of a run waits for the broker to take what is queued; after a stop signal
// less, so that a stop is not held up by a broker that is away.
constexpr int kMqttFlushMs = 10000;
constexpr int kMqttFlushAfterStopMs = 2000;

class MqttPublisher {
public:
    enum class State { Connecting, Connected, Unreachable, LoginRefused };
    struct Counts {
        long published = 0; // samples the broker acknowledged
        long queued = 0;    // samples held, not acknowledged yet
        long dropped = 0;   // samples dropped past the bound
        bool everConnected = false;
    };

    explicit MqttPublisher(MqttSettings settings);
    // Ends the thread without waiting for what is queued (Finish waits).
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting and waits up to `waitMs` for the first attempt's outcome: Connected,
    // Unreachable (with why in `detail`; attempts go on) or LoginRefused.
    State Start(int waitMs, std::string& detail);
    // A module's parameters (JSON) for <prefix>/<id>/info, retained.
    void SetInfo(int id, const std::string& json);
    // Whether a module answers, for <prefix>/<id>/availability ("online", "offline"), retained.
    void SetAvailable(int id, bool online);
    // A retained message of a topic of its own (a dashboard's discovery; "" removes what the
    // topic held): sent once a connection, before the samples, and again when it changes.
    void SetRetained(const std::string& topic, const std::string& payload);
    // A module's counts (JSON) for <prefix>/<id>/stats: the newest is sent (not retained), an
    // older one not sent yet is dropped for it.
    void SetStats(int id, const std::string& json);
    // One sample (JSON) for <prefix>/<id>/inputs.
    void Publish(int id, std::string json);
    bool LoginRefused() const;
    // The broker's URL as velmor says it everywhere ("mqtt://127.0.0.1:1883").
    const std::string& Url() const;
    Counts Snapshot() const;
    // Connects at once if not connected, waits up to `waitMs` for the queue to be acknowledged
    // (less when `stopFd` becomes readable), then says goodbye (counts, "offline") and
    // disconnects. What is still queued then is lost; the counts say how much.
    Counts Finish(int waitMs, int stopFd);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
