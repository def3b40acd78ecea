/*
 * Serves many Modbus TCP clients, plain or over TLS, from one thread that waits in a single poll.
 * Start opens the listening socket and then the thread; Run owns the clients and their sockets,
 * cuts requests out of what they send, passes them to m_answer and queues the replies. An answer
 * that comes later enters through Reply, which touches only m_inbox and the wake-up socket, so
 * client state needs no lock. Each pass takes in late replies, then goes through the clients, and
 * accepts new ones last.
 */
#include "ModbusTcpListener.h"

#include "HostPort.h"
#include "Journal.h"
#include "MbapReader.h"
#include "ModbusServerAnswers.h"
#include "Sockets.h"
#include "TlsServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kServerBusy = 0x06;

// A connection and what it has on its way in and out.
struct Client {
    Socket fd = kNoSocket;
    std::string peer; // "127.0.0.1:40212"
    MbapReader reader;
    std::vector<uint8_t> out;
    Clock::time_point lastActive{};  // its last whole request (or its connection)
    Clock::time_point requestBegan{}; // the first byte of the request not yet whole
    bool overLimit = false;           // came with every slot taken: answered busy, then closed
    bool closing = false;             // closed once what is queued has left
    bool waiting = false;             // its request is being answered elsewhere: the next waits
    uint64_t id = 0;
    // Over TLS: the connection, whether its handshake is still going, whether it waits to write.
    std::unique_ptr<TlsConnection> tls;
    bool handshaking = false;
    bool tlsWantsWrite = false;
    std::string role;
};

// The client's bytes now (0 and `gone` when it went, with `why` for a TLS failure).
size_t ReadSome(Client& c, uint8_t* buffer, size_t capacity, bool& gone, std::string& why)
{
    gone = false;
    if (!c.tls) {
        const long n = ReceiveSome(c.fd, buffer, capacity);
        if (n > 0) return static_cast<size_t>(n);
        // Zero is the peer's orderly close. A negative result that only means nothing is there yet
        // leaves the client connected.
        gone = n == 0 || !WouldBlock(LastSocketError());
        return 0;
    }
    size_t got = 0;
    switch (c.tls->Read(buffer, capacity, got)) {
    case TlsConnection::Io::Done: return got;
    case TlsConnection::Io::WantRead: return 0;
    // TLS may have to send before it can read on; the flag makes the next poll watch for room to
    // write even with no reply queued.
    case TlsConnection::Io::WantWrite: c.tlsWantsWrite = true; return 0;
    case TlsConnection::Io::Closed: gone = true; return 0;
    case TlsConnection::Io::Failed: gone = true; why = "TLS: " + c.tls->Error(); return 0;
    }
    return 0;
}

// What of `out` left now; false when the client went.
bool WriteSome(Client& c)
{
    if (!c.tls) {
        const long n = SendSome(c.fd, c.out.data(), c.out.size());
        // A full send buffer is no loss: the bytes stay in `out` and are tried again on a later
        // pass.
        if (n < 0) return WouldBlock(LastSocketError());
        // A send may take only part of the queue, so just what left is removed and the rest keeps
        // its order.
        c.out.erase(c.out.begin(), c.out.begin() + n);
        return true;
    }
    size_t sent = 0;
    c.tlsWantsWrite = false;
    switch (c.tls->Write(c.out.data(), c.out.size(), sent)) {
    case TlsConnection::Io::Done: c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent)); return true;
    case TlsConnection::Io::WantWrite: c.tlsWantsWrite = true; return true;
    case TlsConnection::Io::WantRead: return true;
    default: return false;
    }
}

std::string PeerOf(const sockaddr_storage& a)
{
    // Stays "?" with port 0 for an address family other than IPv4 and IPv6.
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    const bool v6 = a.ss_family == AF_INET6;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
    } else if (v6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
        port = ntohs(a6.sin6_port);
    }
    char text[INET6_ADDRSTRLEN + 16];
    // The brackets keep an IPv6 address's own colons apart from the port's: [::1]:40212.
    std::snprintf(text, sizeof text, v6 ? "[%s]:%d" : "%s:%d", host, port);
    return text;
}

long SecondsSince(Clock::time_point then, Clock::time_point now)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

} // namespace

ModbusTcpListener::ModbusTcpListener(std::string name, std::chrono::seconds clientIdle, Answer answer)
    : m_name(std::move(name)), m_clientIdle(clientIdle), m_answer(std::move(answer)), m_listen(kNoSocket)
{
}

ModbusTcpListener::~ModbusTcpListener()
{
    Stop();
}

bool ModbusTcpListener::Start(const std::string& hostPort, std::string& error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, host, port)) {
        error = hostPort + ": not HOST:PORT";
        return false;
    }
    // Comes before the first socket call: on Windows getaddrinfo fails until the sockets library
    // is started.
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0 || !found) {
        error = hostPort + ": " + (rc ? ::gai_strerror(rc) : "no such host");
        return false;
    }
    // Only the first address found is listened on, so a name with both an IPv6 and an IPv4 address
    // serves just the one listed first.
    const Socket listening = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    const int one = 1;
#ifdef _WIN32
    // Windows lets a second listener share the port unless asked not to.
    if (listening != kNoSocket)
        ::setsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
#else
    // Lets a restarted gateway bind again while connections of its last run still linger in
    // TIME_WAIT.
    if (listening != kNoSocket) ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    if (listening == kNoSocket || ::bind(listening, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        ::listen(listening, kMostClients) != 0) {
        // The error is read before the clean-up calls, which may overwrite it.
        error = hostPort + ": " + SocketErrorText(LastSocketError());
        ::freeaddrinfo(found);
        if (listening != kNoSocket) CloseSocket(listening);
        return false;
    }
    ::freeaddrinfo(found);
    // The accept loop in Run takes connections until there are no more; on a blocking socket its
    // last call would hang the thread and every client with it.
    MakeNonBlocking(listening);
    m_listen = static_cast<std::uintptr_t>(listening);
    m_wake = std::make_unique<WakeSocket>();
    // After a failure here the listening socket stays in m_listen, and Stop closes it.
    if (!m_wake->Valid()) {
        error = "the server's wake-up socket: " + SocketErrorText(LastSocketError());
        return false;
    }
    // Started last, since Run uses m_listen, m_wake and m_tls from its first pass.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ModbusTcpListener::Stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake-up, so the thread woken by it finds it set. The sockets
        // go only after the join, as Run polls them until it returns. A second Stop finds no
        // thread and no socket and does nothing.
        m_quit = true;
        m_wake->Wake();
        m_thread.join();
    }
    if (static_cast<Socket>(m_listen) != kNoSocket) CloseSocket(static_cast<Socket>(m_listen));
    m_listen = static_cast<std::uintptr_t>(kNoSocket);
    m_wake.reset();
}

void ModbusTcpListener::Reply(uint64_t client, std::vector<uint8_t> reply)
{
    {
        // Queued first, woken second: Run drains the wake-up before it empties the inbox, so a
        // reply that just misses one pass has its wake-up still pending and ends the next poll at
        // once.
        std::lock_guard<std::mutex> lock(m_inboxLock);
        m_inbox.emplace_back(client, std::move(reply));
    }
    if (m_wake) m_wake->Wake();
}

void ModbusTcpListener::Run()
{
    const Socket listening = static_cast<Socket>(m_listen);
    // A list, because `close` may erase one client while iterators to others are in use, and
    // because its order matches that of the poll entries.
    std::list<Client> clients;
    // Returns the client after the closed one; the loop below must go on from that, as the old
    // iterator is no longer valid. A null `why` leaves no journal line here.
    auto close = [&](std::list<Client>::iterator c, const char* why) {
        if (why) Tell(Priority::Info, "velmor: %s: %s closed: %s\n", m_name.c_str(), c->peer.c_str(), why);
        // The TLS goodbye while the socket is still ours: once closed, its number may be
        // another thread's file.
        c->tls.reset();
        CloseSocket(c->fd);
        return clients.erase(c);
    };
    auto accept = [&](Clock::time_point now) {
        for (;;) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const Socket fd = ::accept(listening, reinterpret_cast<sockaddr*>(&address), &length);
            // The usual way out: no further connection is waiting.
            if (fd == kNoSocket) return;
            MakeNonBlocking(fd);
            // Replies are small, and with Nagle's algorithm on one could be held back until the
            // client acknowledges the last.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            Client c;
            c.fd = fd;
            c.peer = PeerOf(address);
            c.lastActive = now;
            // Numbers start at 1 and are not used again, so a late Reply for a client that left
            // cannot reach another that came after it.
            c.id = ++m_lastClient;
            if (m_tls) {
                c.tls = m_tls->Accept(static_cast<std::intptr_t>(fd));
                if (!c.tls) {
                    CloseSocket(fd);
                    continue;
                }
                // The handshake goes on in the main loop, one step per pass, so a slow client does
                // not hold up the accepting.
                c.handshaking = true;
            }
            // Clients waiting for their busy answer take no slot. With 16 served and as many again
            // to be turned away, the list holds at most 32.
            const size_t served = static_cast<size_t>(
                std::count_if(clients.begin(), clients.end(), [](const Client& k) { return !k.overLimit; }));
            if (served >= kMostClients) {
                // The longest idle client makes room, if it is idle at all.
                auto idlest = clients.end();
                for (auto k = clients.begin(); k != clients.end(); ++k)
                    if (!k->overLimit && k->reader.Held() == 0 && k->out.empty() &&
                        (idlest == clients.end() || k->lastActive < idlest->lastActive))
                        idlest = k;
                // With clients idle for 0.5, 3 and 8 s, the one at 8 s goes. If the longest has
                // been idle for only 0.7 s, nobody goes and the new client is over the limit.
                if (idlest != clients.end() && now - idlest->lastActive >= milliseconds(kIdleForRoomMs)) {
                    Tell(Priority::Info, "velmor: %s: all %d connections taken; %s (idle %ld s) makes room for %s\n",
                         m_name.c_str(), kMostClients, idlest->peer.c_str(), SecondsSince(idlest->lastActive, now), c.peer.c_str());
                    close(idlest, nullptr);
                } else if (clients.size() >= 2 * kMostClients) {
                    CloseSocket(fd); // busy answers pending already for as many again
                    continue;
                } else {
                    c.overLimit = true;
                }
            }
            clients.push_back(std::move(c));
        }
    };
    for (;;) {
        const auto now = Clock::now();
        // The nearest deadline of any client: a request not whole, an idle client, a busy one.
        auto next = now + std::chrono::seconds(1);
        for (const Client& c : clients) {
            if (c.handshaking) next = std::min(next, c.lastActive + milliseconds(kRequestWithinMs));
            // A started request counts from its first byte. A client over the limit that has sent
            // nothing counts from its connection.
            if (c.reader.Held() > 0 || c.overLimit)
                next = std::min(next, (c.reader.Held() > 0 ? c.requestBegan : c.lastActive) + milliseconds(kRequestWithinMs));
            if (!c.waiting) next = std::min(next, c.lastActive + m_clientIdle);
        }
        // Entry 0 is the wake-up socket and 1 the listening one; the clients follow from 2 in list
        // order, which the loop below relies on.
        std::vector<SocketPoll> fds = {{m_wake->Readable(), POLLIN, 0}, {listening, POLLIN, 0}};
        // A closing client is no longer read. Room to write is asked for only when something waits
        // to go, since a socket is nearly always writable and the poll would otherwise return at
        // once, again and again.
        for (const Client& c : clients)
            fds.push_back({c.fd, static_cast<short>((c.closing ? 0 : POLLIN) | (c.out.empty() && !c.tlsWantsWrite ? 0 : POLLOUT)),
                           0});
        // The cast cuts fractions off, so 1 ms is added: 1.4 ms left becomes a wait of 2 ms, not
        // one that ends just before the deadline. A deadline already past gives 0 or 1, not a
        // negative wait, which poll takes as endless.
        const int waitMs = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<milliseconds>(next - now).count() + 1));
        if (PollSockets(fds.data(), fds.size(), waitMs) < 0) {
            if (WouldBlock(LastSocketError())) continue;
            break;
        }
        if (fds[0].revents) {
            m_wake->Drain();
            if (m_quit) break;
        }
        // Read again after the poll, which may have slept up to about a second; the time-outs
        // below are measured against this moment.
        const auto at = Clock::now();
        // Replies answered elsewhere, to their clients (gone meanwhile: dropped).
        std::set<uint64_t> resume;
        {
            std::lock_guard<std::mutex> lock(m_inboxLock);
            for (auto& [id, reply] : m_inbox)
                for (Client& c : clients)
                    if (c.id == id && c.waiting) {
                        c.out.insert(c.out.end(), reply.begin(), reply.end());
                        c.waiting = false;
                        c.lastActive = at;
                        // The client's next request may already sit in its reader, where the poll
                        // cannot see it; this makes the loop below look there even without a new
                        // event.
                        resume.insert(id);
                    }
            m_inbox.clear();
        }
        // The clients this poll looked at; one accepted now is looked at from the next pass on.
        size_t i = 2;
        // The index moves on with each turn, also when a client is closed, so it stays in step
        // with the entries polled before any were erased.
        for (auto c = clients.begin(); c != clients.end(); ++i) {
            const short revents = i < fds.size() ? fds[i].revents : 0;
            const bool resumed = c->id && resume.count(c->id);
            if (c->handshaking) {
                if (at - c->lastActive > milliseconds(kRequestWithinMs)) {
                    c = close(c, "no TLS handshake within 2 s");
                    continue;
                }
                if (!(revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) {
                    ++c;
                    continue;
                }
                c->tlsWantsWrite = false;
                const TlsConnection::Io io = c->tls->Handshake();
                if (io == TlsConnection::Io::WantRead || io == TlsConnection::Io::WantWrite) {
                    c->tlsWantsWrite = io == TlsConnection::Io::WantWrite;
                    ++c;
                    continue;
                }
                if (io != TlsConnection::Io::Done) {
                    Tell(Priority::Warning, "velmor: %s: %s closed: no TLS handshake (%s)\n", m_name.c_str(), c->peer.c_str(),
                         c->tls->Error().empty() ? "it went" : c->tls->Error().c_str());
                    c = close(c, nullptr);
                    continue;
                }
                // No `continue` here: the first request may have arrived along with the end of the
                // handshake and be held by the TLS library already, where the poll would not
                // report it.
                c->handshaking = false;
                c->role = c->tls->Role();
                Tell(Priority::Info, "velmor: %s: %s: TLS, certificate \"%s\", role %s\n", m_name.c_str(), c->peer.c_str(),
                     c->tls->Subject().c_str(), c->role.empty() ? "none (reads)" : c->role.c_str());
            }
            // A hang-up or an error goes through the read as well, which is where the loop learns
            // that the client is gone. TLS clients are tried on every pass, as the library may
            // hold bytes the socket no longer shows.
            if (revents & (POLLIN | POLLHUP | POLLERR) || resumed || c->tls) {
                uint8_t buffer[4096];
                bool gone = false;
                std::string lost;
                size_t n = 0;
                // Over TLS what the library holds is read whole, as often as it has some.
                do {
                    // A plain client that is here only because its reply came has nothing to read.
                    // Plain sockets are read once a pass, 4096 bytes at most, and the next poll
                    // reports the rest.
                    n = revents & (POLLIN | POLLHUP | POLLERR) || c->tls ? ReadSome(*c, buffer, sizeof buffer, gone, lost) : 0;
                    if (n > 0) {
                        // Checked before Feed, while an empty reader still shows that these bytes
                        // begin a request.
                        if (c->reader.Held() == 0) c->requestBegan = at;
                        c->reader.Feed(buffer, n);
                    }
                } while (c->tls && n > 0);
                if (gone) {
                    if (!lost.empty()) Tell(Priority::Warning, "velmor: %s: %s closed: %s\n", m_name.c_str(), c->peer.c_str(), lost.c_str());
                    c = close(c, nullptr);
                    continue;
                }
                std::vector<uint8_t> request;
                std::string why;
                MbapReader::Status status;
                bool bad = false, whole = false;
                // Takes every whole request that has come, in order. Closing and waiting are
                // tested before Next, because Next hands the request out: one behind an unanswered
                // request must stay in the reader until the reply is here.
                while (!c->closing && !c->waiting && (status = c->reader.Next(request, why)) != MbapReader::Status::Need) {
                    if (status == MbapReader::Status::Bad) {
                        Tell(Priority::Warning, "velmor: %s: %s closed: %s\n", m_name.c_str(), c->peer.c_str(), why.c_str());
                        bad = true;
                        break;
                    }
                    c->lastActive = at;
                    whole = true;
                    const std::vector<uint8_t> reply =
                        c->overLimit ? ModbusTcpException(request, kServerBusy) : m_answer(c->id, c->peer, c->role, request);
                    // Another thread may call Reply before this line runs, but the inbox is
                    // emptied only by this thread on a later pass, when the flag is set.
                    if (reply.empty()) c->waiting = true; // Reply() brings it
                    c->out.insert(c->out.end(), reply.begin(), reply.end());
                    if (c->overLimit) {
                        Tell(Priority::Warning,
                             "velmor: %s: all %d connections busy; %s answered busy (exception 06) and closed\n",
                             m_name.c_str(), kMostClients, c->peer.c_str());
                        // The busy answer is still queued, so the connection stays open until it
                        // has left.
                        c->closing = true;
                    }
                }
                if (bad) {
                    c = close(c, nullptr);
                    continue;
                }
                // If 30 bytes bring two requests of 12 and the first 6 of a third, the third gets
                // its full 2 s from now, not from the start of the first.
                if (whole) c->requestBegan = at; // what is held now began in these bytes
                // Tested after the replies of this pass are queued, so the queue may pass the
                // limit for a moment before the client is dropped.
                if (c->out.size() > kMostQueuedBytes) {
                    c = close(c, "it does not read its replies");
                    continue;
                }
            }
            // Tried at once without waiting for the poll to report room, so a reply usually leaves
            // in the pass that made it.
            if (!c->out.empty() && !WriteSome(*c)) {
                c = close(c, nullptr);
                continue;
            }
            if (c->closing && c->out.empty()) {
                c = close(c, nullptr);
                continue;
            }
            // Comes after the parsing, so a request completed in this very pass is not taken for a
            // late one.
            if (c->reader.Held() > 0 && at - c->requestBegan > milliseconds(kRequestWithinMs)) {
                c = close(c, "a request not whole within 2 s");
                continue;
            }
            // Covers a client that sends no request to be turned away, and one that does not take
            // its busy answer: its request renewed lastActive, so it gets 2 s more.
            if (c->overLimit && at - c->lastActive > milliseconds(kRequestWithinMs)) {
                c = close(c, nullptr);
                continue;
            }
            // A client whose answer is still being made is not idle, however long that takes.
            // Bytes alone do not renew lastActive; a whole request or a late reply does.
            if (!c->waiting && at - c->lastActive > m_clientIdle) {
                c = close(c, ("idle for " + std::to_string(m_clientIdle.count()) + " s").c_str());
                continue;
            }
            ++c;
        }
        // Accepting last keeps the list and the poll entries matched during the loop above.
        if (fds[1].revents & POLLIN) accept(at);
    }
    // Reached on Stop or a failed poll. Replies still queued are dropped, and the listening socket
    // is left for Stop to close.
    for (Client& c : clients) {
        c.tls.reset();
        CloseSocket(c.fd);
    }
}
