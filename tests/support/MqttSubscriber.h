#pragma once
// A subscriber of the test's own (libmosquitto, its threaded loop): every message on a topic
// filter, in the order the broker delivered them. With a client ID it keeps its session
// across a broker restart (clean session off, QoS 1), so that nothing published while it was
// away is lost to it.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class MqttSubscriber {
public:
    MqttSubscriber(int port, std::string filter, const std::string& clientId = "") : m_filter(std::move(filter))
    {
        mosquitto_lib_init();
        m_client = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
        mosquitto_connect_callback_set(m_client, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<MqttSubscriber*>(self);
            if (rc == 0) mosquitto_subscribe(m, nullptr, s->m_filter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<MqttSubscriber*>(self);
            std::lock_guard lock(s->m_mutex);
            s->m_subscribed = true;
            s->m_changed.notify_all();
        });
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<MqttSubscriber*>(self);
            std::lock_guard lock(s->m_mutex);
            s->m_messages.push_back(
                {m->topic, std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
                 m->retain});
            s->m_changed.notify_all();
        });
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_subscribed; });
    }
    ~MqttSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    bool Subscribed()
    {
        std::lock_guard lock(m_mutex);
        return m_subscribed;
    }
    std::vector<MqttMessage> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Waits up to `ms` for what was received to satisfy `done`.
    bool WaitFor(const std::function<bool(const std::vector<MqttMessage>&)>& done, int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(m_messages); });
    }

private:
    mosquitto* m_client = nullptr;
    std::string m_filter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_subscribed = false;
    std::vector<MqttMessage> m_messages;
};
