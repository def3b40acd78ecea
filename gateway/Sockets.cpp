/*
 * Implements the same socket calls twice, for Winsock and for POSIX, one set being chosen at
 * compile time. WakeSocket joins two ends: Wake sends a byte to the readable one, and Drain reads
 * until nothing is left. Both ends are non-blocking, or Drain would hang on its last read and Wake
 * on a full buffer. If the ends cannot be made they stay kNoSocket, Valid() says so, and Wake and
 * Drain do nothing.
 */
#include "Sockets.h"

#include <cstring>

#ifdef _WIN32

void StartSockets()
{
    // A static local is initialised once even when several threads get here together. A failed
    // start is not reported here; it shows in the socket calls that follow.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

int PollSockets(SocketPoll* sockets, size_t count, int ms)
{
    return ::WSAPoll(sockets, static_cast<ULONG>(count), ms);
}

void CloseSocket(Socket s)
{
    ::closesocket(s);
}

void MakeNonBlocking(Socket s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

int LastSocketError()
{
    return ::WSAGetLastError();
}

bool WouldBlock(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

std::string SocketErrorText(int error)
{
    // The system allocates the text and stores its address here, hence the odd cast below and the
    // LocalFree. It stays null when the system has no text for the number.
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (text) {
        // With length -1 the count includes the closing zero, which is trimmed below along with
        // the line end and full stop.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
        ::LocalFree(text);
        while (!out.empty() && (out.back() == '\0' || out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
            out.pop_back();
    }
    return out.empty() ? "socket error " + std::to_string(error) : out;
}

long SendSome(Socket s, const uint8_t* data, size_t length)
{
    // No flag here keeps the call from waiting, so the socket must have been through
    // MakeNonBlocking first.
    return ::send(s, reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
}

long ReceiveSome(Socket s, uint8_t* data, size_t capacity)
{
    return ::recv(s, reinterpret_cast<char*>(data), static_cast<int>(capacity), 0);
}

WakeSocket::WakeSocket()
{
    StartSockets();
    // A datagram socket on the loopback that the other end sends one byte to.
    m_read = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    m_write = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    // Binding to port 0 lets the system pick a free port; getsockname writes it into `a`, which
    // then tells the other end where to connect.
    if (m_read == kNoSocket || m_write == kNoSocket || ::bind(m_read, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(m_read, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
        ::connect(m_write, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (m_read != kNoSocket) ::closesocket(m_read);
        if (m_write != kNoSocket) ::closesocket(m_write);
        m_read = m_write = kNoSocket;
        return;
    }
    MakeNonBlocking(m_read);
    MakeNonBlocking(m_write);
}

WakeSocket::~WakeSocket()
{
    if (m_read != kNoSocket) ::closesocket(m_read);
    if (m_write != kNoSocket) ::closesocket(m_write);
}

void WakeSocket::Wake() const
{
    const char one = 1;
    if (m_write != kNoSocket) ::send(m_write, &one, 1, 0);
}

void WakeSocket::Drain() const
{
    char buffer[64];
    while (m_read != kNoSocket && ::recv(m_read, buffer, sizeof buffer, 0) > 0) {
    }
}

#else

void StartSockets() {}

int PollSockets(SocketPoll* sockets, size_t count, int ms)
{
    return ::poll(sockets, count, ms);
}

void CloseSocket(Socket s)
{
    ::close(s);
}

void MakeNonBlocking(Socket s)
{
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
}

int LastSocketError()
{
    return errno;
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

std::string SocketErrorText(int error)
{
    return std::strerror(error);
}

long SendSome(Socket s, const uint8_t* data, size_t length)
{
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into an EPIPE error; MSG_DONTWAIT keeps even
    // a blocking socket from waiting.
    return ::send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long ReceiveSome(Socket s, uint8_t* data, size_t capacity)
{
    return ::recv(s, data, capacity, MSG_DONTWAIT);
}

WakeSocket::WakeSocket()
{
    int fds[2];
    // pipe2 sets both flags as the pipe is made, so a program started by another thread in between
    // cannot inherit it.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_read = fds[0];
    m_write = fds[1];
}

WakeSocket::~WakeSocket()
{
    if (m_read >= 0) ::close(m_read);
    if (m_write >= 0) ::close(m_write);
}

void WakeSocket::Wake() const
{
    const char one = 1;
    if (m_write >= 0) {
        // The result can be ignored: if the pipe is full, the bytes in it already keep the other
        // end readable.
        [[maybe_unused]] const ssize_t n = ::write(m_write, &one, 1);
    }
}

void WakeSocket::Drain() const
{
    char buffer[64];
    while (m_read >= 0 && ::read(m_read, buffer, sizeof buffer) > 0) {
    }
}

#endif
