#include "MqttSession.h"

#ifndef _WIN32
#include "BrokerCertificate.h"
#endif
#include "Journal.h"
#include "PublishQueue.h"

#include "Sockets.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Unacknowledged samples at a time: libmosquitto's own default window, so that none of them
// waits inside the library where the queue's bound cannot reach it.
constexpr size_t kWindow = 20;
constexpr int kKeepAliveSeconds = 30;
constexpr int kConnackWaitMs = 10000;
constexpr int kFirstBackoffMs = 1000;
constexpr int kLastBackoffMs = 30000;

std::string ErrorText(int rc)
{
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

// One turn of a connection: waits up to `ms` for its socket (or for `wake`, when given), then
// writes and reads what it can and keeps the connection alive. MOSQ_ERR_SUCCESS, or why the
// connection failed.
int Turn(mosquitto* m, int ms, const WakeSocket* wake = nullptr)
{
    SocketPoll p[2] = {{static_cast<Socket>(mosquitto_socket(m)), static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0},
                       {wake ? wake->Readable() : kNoSocket, POLLIN, 0}};
    if (PollSockets(p, wake ? 2 : 1, ms) < 0) return WouldBlock(LastSocketError()) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    if (wake && (p[1].revents & POLLIN)) wake->Drain();
    int rc = MOSQ_ERR_SUCCESS;
    if (p[0].revents & POLLOUT) rc = mosquitto_loop_write(m, 1);
    if (rc == MOSQ_ERR_SUCCESS && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) rc = mosquitto_loop_read(m, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(m);
    return rc;
}

void LibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

struct MqttSession::Shared {
    MqttSettings settings;
    std::shared_ptr<MqttLayout> layout;
    std::string url;
    WakeSocket wake;

    mutable std::mutex mutex;
    std::condition_variable changed;
    PublishQueue queue;
    State state = State::Connecting;
    std::string detail;
    Counts counts;
    int attempts = 0;   // connection attempts that ended (connected or not)
    // Where the publisher's life is, only ever forward: publishing; Finish asked to send what
    // is queued, then say goodbye; goodbye now; the thread has ended.
    enum class Phase { Publishing, Finishing, Quitting, Ended };
    Phase phase = Phase::Publishing;
    bool Quitting() const { return phase >= Phase::Quitting; }
    void MoveTo(Phase p) { phase = std::max(phase, p); }
    bool kick = false;      // connect now, without waiting out the back-off
    int connack = -1;       // the broker's answer to this attempt's login (the thread's own)
    std::string tlsFailure; // what the TLS library said went wrong in this attempt (the thread's own)
    int finalMid = -1;      // the goodbye's "offline", and whether the broker has it
    bool finalAcked = false;
    bool saidAway = false; // Start said the broker does not answer (yet)
    // Finish's promise: the goodbye waits for its acknowledgement no later than this.
    Clock::time_point finishBy = Clock::time_point::max();

    Shared(MqttSettings s, std::shared_ptr<MqttLayout> l)
        : settings(std::move(s)), layout(std::move(l)), url(UrlOf(settings.target)), queue(settings.queueBound, kWindow)
    {
    }
    void Wake() const { wake.Wake(); }

    // The queue's counts into the publisher's. Lock held.
    void Count()
    {
        counts.queued = static_cast<long>(queue.Size());
        counts.dropped = queue.Dropped();
        counts.published = queue.Published();
    }
    void Acknowledged(int mid)
    {
        std::lock_guard lock(mutex);
        if (mid == finalMid) finalAcked = true;
        queue.Acknowledged(mid);
        Count();
        changed.notify_all();
    }
    void SetState(State s, const std::string& why)
    {
        std::lock_guard lock(mutex);
        state = s;
        detail = why;
        ++attempts;
        changed.notify_all();
    }

    void Run();
    // One connection from its first packet to its end; true when velmor is done with it.
    bool Session(mosquitto* m, bool again);
    mosquitto* NewClient();
    // Why a connection failed: the library's text, or what failed in the TLS handshake rather
    // than "A TLS error occurred.": the broker refusing our certificate (its alert), or its own
    // certificate told apart (another CA, expired, another host).
    std::string ConnectionError(int rc) const
    {
#ifndef _WIN32
        // A refused client certificate shows to libmosquitto under TLS 1.3 as whatever the
        // closed connection makes of its next read (lost, a protocol error, a TLS error): any
        // failure before the broker answered the login is looked at.
        if (settings.target.tls && rc != MOSQ_ERR_SUCCESS && connack < 0 &&
            (rc != MOSQ_ERR_TLS || tlsFailure.empty())) {
            const std::string trouble = BrokerCertificateTrouble(settings.target.host, settings.target.port, settings.cafile,
                                                                 settings.certfile, settings.keyfile);
            if (!trouble.empty()) return trouble;
        }
#endif
        if (rc != MOSQ_ERR_TLS || tlsFailure.empty()) return ErrorText(rc);
        for (const char* refusal : {"alert bad certificate", "alert certificate required", "alert unknown ca",
                                    "alert certificate unknown", "alert certificate expired", "alert certificate revoked",
                                    "alert unsupported certificate", "alert access denied"})
            if (tlsFailure.find(refusal) != std::string::npos) return "the broker refused our certificate (" + tlsFailure + ")";
#ifndef _WIN32
        if (tlsFailure.find("certificate verify failed") != std::string::npos) {
            const std::string trouble = BrokerCertificateTrouble(settings.target.host, settings.target.port, settings.cafile,
                                                                 settings.certfile, settings.keyfile);
            if (!trouble.empty()) return trouble;
        }
#endif
        return "TLS: " + tlsFailure;
    }
    // Waits for `ms`, or until Finish or the end asks to go on at once.
    void Pause(int ms);
};

namespace {

void OnConnect(mosquitto*, void* user, int rc)
{
    static_cast<MqttSession::Shared*>(user)->connack = rc;
}

void OnPublish(mosquitto*, void* user, int mid)
{
    static_cast<MqttSession::Shared*>(user)->Acknowledged(mid);
}

void OnMessage(mosquitto*, void* user, const mosquitto_message* message)
{
    if (!message || !message->topic) return;
    const auto* shared = static_cast<MqttSession::Shared*>(user);
    shared->layout->Received(message->topic,
                             std::string(static_cast<const char*>(message->payload), message->payload ? message->payloadlen : 0));
}

// The library says what its TLS layer refused only in its log: "OpenSSL Error[0]:
// error:0A000086:SSL routines::certificate verify failed". The reason is its last part.
void OnLog(mosquitto*, void* user, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || !text || std::strncmp(text, "OpenSSL Error", 13) != 0) return;
    const char* reason = std::strrchr(text, ':');
    static_cast<MqttSession::Shared*>(user)->tlsFailure = reason && reason[1] ? reason + 1 : text;
}

} // namespace

mosquitto* MqttSession::Shared::NewClient()
{
    connack = -1;
    tlsFailure.clear();
    mosquitto* m = mosquitto_new(nullptr, true, this);
    if (!m) return nullptr;
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const MqttMessage will = layout->Will();
    mosquitto_will_set(m, will.topic.c_str(), static_cast<int>(will.payload.size()), will.payload.data(), 1, will.retain);
    if (!settings.user.empty())
        mosquitto_username_pw_set(m, settings.user.c_str(), settings.password.empty() ? nullptr : settings.password.c_str());
    if (settings.target.tls)
        mosquitto_tls_set(m, settings.cafile.empty() ? nullptr : settings.cafile.c_str(),
                          settings.cafile.empty() ? "/etc/ssl/certs" : nullptr,
                          settings.certfile.empty() ? nullptr : settings.certfile.c_str(),
                          settings.certfile.empty() ? nullptr : settings.keyfile.c_str(), nullptr);
    mosquitto_connect_callback_set(m, OnConnect);
    mosquitto_publish_callback_set(m, OnPublish);
    mosquitto_message_callback_set(m, OnMessage);
    mosquitto_log_callback_set(m, OnLog);
    return m;
}

void MqttSession::Shared::Pause(int ms)
{
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return kick || Quitting(); });
    kick = false;
}

void MqttSession::Shared::Run()
{
    LibraryOnce();
    int backoffMs = kFirstBackoffMs;
    bool connectedBefore = false;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (Quitting() || state == State::LoginRefused) break;
        }
        mosquitto* m = NewClient();
        if (!m) {
            SetState(State::Unreachable, "out of memory");
            break;
        }
        std::string why;
        int rc = mosquitto_connect(m, settings.target.host.c_str(), settings.target.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) why = ConnectionError(rc);
        // The broker's answer to the login.
        const auto until = Clock::now() + std::chrono::milliseconds(kConnackWaitMs);
        while (why.empty() && connack < 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                why = "no answer to the login";
                break;
            }
            rc = Turn(m, static_cast<int>(std::min<long>(left, 200)));
            if (rc != MOSQ_ERR_SUCCESS && connack < 0) why = ConnectionError(rc);
            std::lock_guard lock(mutex);
            if (Quitting()) why = "stopped";
        }
        if (why.empty() && connack != 0) {
            why = mosquitto_connack_string(connack);
            if (connack == 4 || connack == 5) {
                mosquitto_destroy(m);
                SetState(State::LoginRefused, why);
                break;
            }
        }
        if (!why.empty()) {
            mosquitto_destroy(m);
            SetState(State::Unreachable, why);
            Pause(backoffMs);
            backoffMs = std::min(backoffMs * 2, kLastBackoffMs);
            continue;
        }
        backoffMs = kFirstBackoffMs;
        {
            std::lock_guard lock(mutex);
            counts.everConnected = true;
        }
        SetState(State::Connected, "");
        const auto [firstAfterAway, queuedNow] = [&] {
            std::lock_guard lock(mutex);
            const bool first = saidAway && !connectedBefore;
            saidAway = false;
            return std::make_pair(first, counts.queued);
        }();
        if (firstAfterAway)
            Tell(Priority::Info, "velmor: %s: connected; %ld queued samples follow\n", url.c_str(), queuedNow);
        if (connectedBefore) {
            const Counts c = [&] {
                std::lock_guard lock(mutex);
                return counts;
            }();
            Tell(Priority::Info, "velmor: %s: connected again; %ld queued samples follow\n", url.c_str(), c.queued);
        }
        const bool finished = Session(m, connectedBefore);
        connectedBefore = true;
        mosquitto_destroy(m);
        if (finished) break;
    }
    std::lock_guard lock(mutex);
    MoveTo(Phase::Ended);
    changed.notify_all();
}

bool MqttSession::Shared::Session(mosquitto* m, bool again)
{
    auto publish = [&](const MqttMessage& message, int* mid) {
        return mosquitto_publish(m, mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                 message.payload.data(), message.qos, message.retain);
    };
    int rc = MOSQ_ERR_SUCCESS;
    // The layout's topics first: what it is sent answers what it sends.
    for (const std::string& topic : layout->Subscriptions())
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
    layout->Connected(again);
    std::string why;
    bool goodbye = false;
    bool restart = false;
    // libmosquitto is called with our lock released: its callbacks take the lock under its own.
    for (;;) {
        std::vector<PublishQueue::Message> toHand;
        Counts countsNow;
        {
            std::lock_guard lock(mutex);
            countsNow = counts;
            // Reserved for the connection: the bound cannot drop them meanwhile.
            toHand = queue.Reserve();
            goodbye = Quitting() || (phase == Phase::Finishing && queue.Size() == 0);
        }
        // The layout's first: a queued message must not reach the broker before what it follows
        // (a module's info, a birth).
        for (const MqttMessage& message : layout->Due(countsNow))
            if (rc == MOSQ_ERR_SUCCESS) rc = publish(message, nullptr);
        if (goodbye && layout->Holding() && !Quitting()) goodbye = false;
        restart = rc == MOSQ_ERR_SUCCESS && !goodbye && layout->Restart();
        if (restart) goodbye = true;
        std::vector<int> mids;
        for (const PublishQueue::Message& message : toHand) {
            int mid = -1;
            if (rc == MOSQ_ERR_SUCCESS) rc = publish({message.topic, message.payload, false}, &mid);
            if (rc != MOSQ_ERR_SUCCESS) break;
            mids.push_back(mid);
        }
        if (!toHand.empty()) {
            // Acknowledgements come only on this thread (below, in Turn): the reserved messages
            // are still where they were.
            std::lock_guard lock(mutex);
            queue.Handed(mids);
            Count();
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            why = ErrorText(rc);
            break;
        }
        if (goodbye) break;
        rc = Turn(m, 1000, &wake);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = ErrorText(rc);
            break;
        }
    }
    if (goodbye) {
        // The layout's goodbye, written out before the connection is closed.
        Counts countsNow;
        {
            std::lock_guard lock(mutex);
            countsNow = counts;
        }
        const std::vector<MqttMessage> last = layout->Goodbye(countsNow);
        int mid = -1;
        for (size_t k = 0; k < last.size(); ++k) publish(last[k], k + 1 == last.size() ? &mid : nullptr);
        {
            // Its acknowledgement can only be read below, by this thread.
            std::lock_guard lock(mutex);
            finalAcked = last.empty();
            finalMid = mid;
        }
        // Its acknowledgement read before closing: a socket closed with bytes unread is reset,
        // and the broker may then take the goodbye for a lost client and send the will too.
        Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        {
            std::lock_guard lock(mutex);
            until = std::min(until, finishBy);
        }
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (finalAcked) break;
            }
            if (Clock::now() >= until || Turn(m, 100) != MOSQ_ERR_SUCCESS) break;
        }
        mosquitto_disconnect(m);
        mosquitto_loop_write(m, 1);
        if (!restart) return true;
        std::lock_guard lock(mutex);
        queue.TakeBack();
        Count();
        state = State::Connecting; // and at once, without a back-off (Run)
        changed.notify_all();
        return false;
    }
    std::lock_guard lock(mutex);
    queue.TakeBack();
    Count();
    state = State::Connecting;
    Tell(Priority::Warning, "velmor: %s: connection lost (%s); connecting again, %ld samples queued\n", url.c_str(),
                 why.c_str(), counts.queued);
    changed.notify_all();
    return false;
}

MqttSession::MqttSession(MqttSettings settings, std::shared_ptr<MqttLayout> layout)
    : m_shared(std::make_shared<Shared>(std::move(settings), std::move(layout)))
{
    // The bell rings for as long as the session's state lives; the layout may outlive it.
    m_shared->layout->Attach([weak = std::weak_ptr<Shared>(m_shared)] {
        if (const auto shared = weak.lock()) shared->Wake();
    });
}

MqttSession::~MqttSession()
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->MoveTo(Shared::Phase::Quitting);
        m_shared->changed.notify_all();
    }
    m_shared->Wake();
    // A connection attempt that hangs (a broker behind a firewall that drops packets) cannot be
    // cut short: leave the thread to it; it holds its own reference to what it uses.
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->changed.wait_for(lock, std::chrono::seconds(3), [&] { return m_shared->phase == Shared::Phase::Ended; })) {
        lock.unlock();
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

MqttSession::State MqttSession::Start(int waitMs, std::string& detail)
{
    m_thread = std::thread([shared = m_shared] { shared->Run(); });
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_shared->attempts > 0; });
    detail = m_shared->detail;
    const State state = m_shared->attempts > 0 ? m_shared->state : State::Unreachable;
    // velmor says it goes on without the broker: it says so too when the broker comes.
    m_shared->saidAway = state != State::Connected;
    return state;
}

const std::string& MqttSession::Url() const
{
    return m_shared->url;
}

void MqttSession::Publish(std::string topic, std::string payload)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.Push({std::move(topic), std::move(payload)});
        m_shared->Count();
    }
    m_shared->Wake();
}

bool MqttSession::LoginRefused() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state == State::LoginRefused;
}

MqttSession::Counts MqttSession::Snapshot() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->counts;
}

MqttSession::Counts MqttSession::Finish(int waitMs, const std::function<bool()>& stopped)
{
    // The whole end keeps to `waitMs`: what is queued gets all but the last quarter (a second
    // at most), the goodbye the rest, however the broker behaves (a frozen one acknowledges
    // nothing).
    const auto finishBy = Clock::now() + std::chrono::milliseconds(waitMs);
    const auto flushBy = finishBy - std::chrono::milliseconds(std::min(waitMs / 4, 1000));
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->MoveTo(Shared::Phase::Finishing);
        m_shared->kick = true;
        m_shared->finishBy = finishBy;
        m_shared->changed.notify_all();
    }
    int attemptsBefore = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        attemptsBefore = m_shared->attempts;
    }
    m_shared->Wake();
    const auto until = flushBy;
    for (;;) {
        {
            // Done, or the broker still does not answer the attempt made for the end.
            std::unique_lock lock(m_shared->mutex);
            if (m_shared->changed.wait_for(lock, std::chrono::milliseconds(50), [&] {
                    return m_shared->phase == Shared::Phase::Ended ||
                           (m_shared->state != State::Connected && m_shared->attempts > attemptsBefore);
                }))
                break;
        }
        if (Clock::now() >= until || (stopped && stopped())) break;
    }
    // Whatever is left: goodbye now.
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->MoveTo(Shared::Phase::Quitting);
        m_shared->changed.notify_all();
    }
    m_shared->Wake();
    {
        // A thread stuck in a connection attempt is left to it (the destructor says how).
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait_until(lock, finishBy + std::chrono::milliseconds(200), [&] { return m_shared->phase == Shared::Phase::Ended; });
    }
    return Snapshot();
}
