#include "TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

void StartWinsock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

int ErrnoOf(int wsaError)
{
    switch (wsaError) {
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET: return ECONNRESET;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return EHOSTUNREACH;
    case WSAENOTCONN:
    case WSAESHUTDOWN: return EPIPE;
    default: return EIO;
    }
}

SOCKET Socket(intptr_t s)
{
    return static_cast<SOCKET>(s);
}

int MsLeft(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// select() for one socket: 1 ready, 0 timed out, -1 failed.
int SelectOne(SOCKET s, bool write, int timeoutMs)
{
    fd_set set, failed;
    FD_ZERO(&set);
    FD_ZERO(&failed);
    FD_SET(s, &set);
    FD_SET(s, &failed);
    timeval t{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &t);
    if (r > 0 && FD_ISSET(s, &failed) && !FD_ISSET(s, &set)) return -1;
    return r > 0 ? 1 : r;
}

} // namespace

TcpSocket::TcpSocket() : m_socket(static_cast<intptr_t>(INVALID_SOCKET)) {}

TcpSocket::~TcpSocket()
{
    Close();
}

bool TcpSocket::Valid() const
{
    return Socket(m_socket) != INVALID_SOCKET;
}

void TcpSocket::Close()
{
    if (Valid()) ::closesocket(Socket(m_socket));
    m_socket = static_cast<intptr_t>(INVALID_SOCKET);
    if (m_readable) ::WSACloseEvent(static_cast<WSAEVENT>(m_readable));
    m_readable = nullptr;
}

bool TcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs)
{
    Close();
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        m_error = ENOENT;
        return false;
    }
    m_error = ECONNREFUSED;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = found; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            m_error = ErrnoOf(::WSAGetLastError());
            continue;
        }
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        const BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        int error = 0;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                const int r = SelectOne(s, true, MsLeft(until));
                int soError = 0;
                int length = sizeof soError;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
                error = r == 0 ? WSAETIMEDOUT : r < 0 ? (soError ? soError : WSAECONNREFUSED) : soError;
            }
        }
        if (error == 0) {
            ::freeaddrinfo(found);
            m_socket = static_cast<intptr_t>(s);
            // The event the channel's monitor waits on beside its own: bytes came, or the peer closed.
            WSAEVENT readable = ::WSACreateEvent();
            ::WSAEventSelect(s, readable, FD_READ | FD_CLOSE);
            m_readable = readable;
            return true;
        }
        m_error = ErrnoOf(error);
        ::closesocket(s);
    }
    ::freeaddrinfo(found);
    return false;
}

TcpSocket::Io TcpSocket::Receive(uint8_t* buffer, size_t capacity, size_t& got)
{
    got = 0;
    const int n = ::recv(Socket(m_socket), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n > 0) {
        got = static_cast<size_t>(n);
        return Io::Done;
    }
    if (n == 0) {
        m_error = ECONNRESET;
        return Io::Closed;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return Io::WouldBlock;
    m_error = ErrnoOf(error);
    return Io::Failed;
}

TcpSocket::Io TcpSocket::Send(const uint8_t* data, size_t length, size_t& sent)
{
    sent = 0;
    const int n = ::send(Socket(m_socket), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n >= 0) {
        sent = static_cast<size_t>(n);
        return Io::Done;
    }
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return Io::WouldBlock;
    m_error = ErrnoOf(error);
    return Io::Failed;
}

TcpSocket::Wait TcpSocket::WaitReadable(int timeoutMs)
{
    const int r = SelectOne(Socket(m_socket), false, timeoutMs);
    if (r > 0) return Wait::Ready;
    if (r == 0) return Wait::Timeout;
    m_error = ErrnoOf(::WSAGetLastError());
    return Wait::Failed;
}

TcpSocket::Wait TcpSocket::WaitWritable(int timeoutMs, const WaitableEvent* cancel)
{
    // A socket and an event cannot share one select(): short slices, the stop looked at between.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cancel && cancel->IsSet()) return Wait::Cancelled;
        const int left = MsLeft(until);
        const int r = SelectOne(Socket(m_socket), true, left < 10 ? left : 10);
        if (r > 0) return Wait::Ready;
        if (r < 0) {
            m_error = ErrnoOf(::WSAGetLastError());
            return Wait::Failed;
        }
        if (left == 0) return Wait::Timeout;
    }
}

size_t TcpSocket::Available() const
{
    u_long queued = 0;
    if (!Valid() || ::ioctlsocket(Socket(m_socket), FIONREAD, &queued) != 0) return 0;
    return static_cast<size_t>(queued);
}

void TcpSocket::AcknowledgeNow() {}

int64_t TcpSocket::RoundTripUs() const
{
    return 0;
}

NativeEventHandle TcpSocket::ReadableHandle() const
{
    return m_readable;
}

void TcpSocket::ClearReadable() const
{
    WSANETWORKEVENTS events{};
    if (Valid() && m_readable) ::WSAEnumNetworkEvents(Socket(m_socket), static_cast<WSAEVENT>(m_readable), &events);
}
