/*
 * Serves one TCP client at a time as if it were a serial line, raw or Telnet. Start opens the
 * listening socket, and WaitFor then drives everything on the caller's thread: it accepts clients,
 * reads what they send into m_data and drops those that went. Take hands those bytes over and Send
 * writes the answers back. An m_client of INVALID_SOCKET means nobody is connected, which leaves
 * the listening socket untouched, so the next client can still come.
 */
#include "SocketLine.h"

#include "LinePacing.h"
#include "SystemErrorText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

void StartWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

} // namespace

// The second callback empties m_data, the buffer Receive has m_comPort fill. m_data is declared
// after m_comPort, so the callback must not run during construction.
SocketLine::SocketLine()
    : m_listen(INVALID_SOCKET), m_client(INVALID_SOCKET), m_comPort([](LineState&) {}, [this] { m_data.clear(); })
{
}

SocketLine::~SocketLine()
{
    Drop();
    if (m_listen != INVALID_SOCKET) ::closesocket(m_listen);
    for (void* event : {m_listenEvent, m_clientEvent})
        if (event) ::WSACloseEvent(event);
}

bool SocketLine::Start(const NetworkEndpoint& endpoint, std::string& error)
{
    StartWinsock();
    m_telnet = endpoint.kind == NetworkEndpoint::Kind::Rfc2217;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint.host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found) != 0 || !found) {
        error = endpoint.Text() + ": no such host";
        return false;
    }
    const SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // Windows lets a second listener share a port unless asked not to.
    const BOOL exclusive = TRUE;
    if (s != INVALID_SOCKET)
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    if (s == INVALID_SOCKET || ::bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        ::listen(s, 2) != 0) {
        // The error text is taken before the cleanup calls, which could change WSAGetLastError.
        error = endpoint.Text() + ": " + SystemErrorText(::WSAGetLastError());
        ::freeaddrinfo(found);
        if (s != INVALID_SOCKET) ::closesocket(s);
        return false;
    }
    ::freeaddrinfo(found);
    // Stored only once listening works, so a failed Start leaves the destructor no socket to
    // close.
    m_listen = s;
    m_listenEvent = ::WSACreateEvent();
    m_clientEvent = ::WSACreateEvent();
    ::WSAEventSelect(m_listen, m_listenEvent, FD_ACCEPT);
    return true;
}

void SocketLine::Drop()
{
    if (m_client == INVALID_SOCKET) return;
    ::closesocket(m_client);
    m_client = INVALID_SOCKET;
}

void SocketLine::Accept()
{
    // Resets the event as well; left set, it would wake WaitFor again at once, without end.
    WSANETWORKEVENTS events{};
    ::WSAEnumNetworkEvents(m_listen, m_listenEvent, &events);
    const SOCKET c = ::accept(m_listen, nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    Drop(); // the new client takes the line
    m_client = c;
    const BOOL one = TRUE;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    ::WSAEventSelect(c, m_clientEvent, FD_READ | FD_CLOSE); // also makes it non-blocking
    // Bytes of the client before must not run into the new one's first request.
    m_data.clear();
    m_newClient = true;
    const std::vector<uint8_t> opening = m_comPort.Begin();
    if (m_telnet && !SendAll(opening.data(), opening.size())) Drop();
}

bool SocketLine::Receive()
{
    // Reset before reading, so bytes that arrive during the loop set the event again.
    WSANETWORKEVENTS events{};
    ::WSAEnumNetworkEvents(m_client, m_clientEvent, &events);
    for (;;) {
        uint8_t buffer[512];
        const int n = ::recv(m_client, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return true;
        // Zero is the client's orderly close, a negative count an error. Bytes already in m_data
        // survive the Drop that follows, and WaitFor still reports them.
        if (n <= 0) return false;
        if (!m_telnet) {
            m_data.insert(m_data.end(), buffer, buffer + n);
            continue;
        }
        std::vector<uint8_t> reply;
        m_comPort.Feed(buffer, static_cast<size_t>(n), m_data, reply);
        if (!reply.empty() && !SendAll(reply.data(), reply.size())) return false;
    }
}

SocketLine::Wait SocketLine::WaitFor(int ms, void* stop)
{
    const DWORD until = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (!m_data.empty()) return Wait::Bytes;
        // The lowest signalled index wins, so stop goes ahead of socket traffic. The client's
        // event comes last so that the count can leave it out when nobody is connected.
        HANDLE handles[3] = {stop, m_listenEvent, m_clientEvent};
        const DWORD count = m_client != INVALID_SOCKET ? 3 : 2;
        DWORD left = until;
        if (until != INFINITE) {
            // Accepting or reading does not restart the time: with ms 5 and a client taken after 3
            // ms, 2 ms are left.
            const ULONGLONG spent = ::GetTickCount64() - start;
            if (spent >= until) return Wait::Quiet;
            left = static_cast<DWORD>(until - spent);
        }
        const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, left);
        if (r == WAIT_TIMEOUT) return Wait::Quiet;
        if (r == WAIT_OBJECT_0) return Wait::Stopped;
        if (r == WAIT_OBJECT_0 + 1) Accept();
        else if (r == WAIT_OBJECT_0 + 2) {
            if (!Receive()) Drop(); // the next client is awaited
        } else
            return Wait::Failed;
    }
}

std::vector<uint8_t> SocketLine::Take()
{
    std::vector<uint8_t> data;
    data.swap(m_data);
    return data;
}

bool SocketLine::NewClient()
{
    // Reading clears the flag, so a client is reported once, however many waits went by before.
    const bool fresh = m_newClient;
    m_newClient = false;
    return fresh;
}

bool SocketLine::SendAll(const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length && m_client != INVALID_SOCKET) {
        const int n = ::send(m_client, reinterpret_cast<const char*>(data + done), static_cast<int>(length - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(m_client, &writable);
        // Each full send buffer gets its own second to drain, so a long block to a slow client may
        // take longer in all.
        timeval wait{1, 0};
        if (::select(0, nullptr, &writable, nullptr, &wait) <= 0) return false;
    }
    return done == length;
}

bool SocketLine::Send(const std::vector<uint8_t>& bytes, bool pace, uint32_t baud, char parity)
{
    if (m_client == INVALID_SOCKET) return false;
    auto sendBlock = [&](const uint8_t* data, size_t length) {
        const std::vector<uint8_t> out = m_telnet ? TelnetEscape(data, length) : std::vector<uint8_t>(data, data + length);
        return SendAll(out.data(), out.size());
    };
    // Paced bytes go through sendBlock one by one, so in Telnet mode each is escaped by itself.
    const bool sent = pace ? WritePaced(bytes.data(), bytes.size(), baud, parity,
                                        [&](const uint8_t* b) { return sendBlock(b, 1); })
                           : sendBlock(bytes.data(), bytes.size());
    if (!sent) Drop();
    return sent;
}
