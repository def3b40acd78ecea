#pragma once
// A topic layout: what the gateway's MQTT session sends besides the messages queued on it. The
// session (MqttSession.h) owns the connection (queue, reconnection, will, TLS, login); a
// layout owns the topics and what they carry: its will, what it has to say each time a
// connection comes up (its births, its retained state), what changed since, and its goodbye.
// velmor's own topics are one layout (VelmorTopics.h); another is a sibling of it.
//
// The session calls a layout from its own thread; a layout's state changes on the poller's, so
// a layout guards its own state and says Changed() for the session to come and look.

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    int qos = 1; // 0: sent once, nothing waits for the broker's acknowledgement
};

// The session's counts of its queued messages.
struct MqttCounts {
    long published = 0; // acknowledged by the broker
    long queued = 0;    // held, not acknowledged yet
    long dropped = 0;   // dropped past the queue's bound
    bool everConnected = false;
};

class MqttLayout {
public:
    virtual ~MqttLayout() = default;
    // The will of the next connection; asked before each.
    virtual MqttMessage Will() = 0;
    // A connection is up (`again`: not the first): what the layout sent before counts as unsent.
    virtual void Connected(bool again) = 0;
    // What is to go out now, before the queued messages, in order.
    virtual std::vector<MqttMessage> Due(const MqttCounts& counts) = 0;
    // The goodbye of a clean end, in order; the session waits for the last one's acknowledgement
    // before it disconnects (a clean disconnect does not fire the will).
    virtual std::vector<MqttMessage> Goodbye(const MqttCounts& counts) = 0;

    // The topics the layout listens on (QoS 1), subscribed to as soon as a connection is up,
    // before anything is sent; what arrives on them is handed to Received.
    virtual std::vector<std::string> Subscriptions() { return {}; }
    virtual void Received(const std::string& /*topic*/, const std::string& /*payload*/) {}
    // Whether the layout still holds messages that it will send when it can: the end of a run
    // waits for them as it does for the queue.
    virtual bool Holding() { return false; }
    // Whether the layout wants this connection ended (its goodbye said) and a new one made at
    // once; asked after each Due.
    virtual bool Restart() { return false; }

    // The session's bell, rung by Changed().
    void Attach(std::function<void()> wake) { m_wake = std::move(wake); }

protected:
    void Changed() const
    {
        if (m_wake) m_wake();
    }

private:
    std::function<void()> m_wake;
};
