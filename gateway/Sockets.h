#pragma once
// The few socket calls the gateway's servers and its MQTT session make, the same on both
// platforms: BSD sockets on Linux, Winsock on Windows (which polls sockets alone: a thread is
// woken through a socket of its own, WakeSocket).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using SocketPoll = WSAPOLLFD;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using SocketPoll = pollfd;
#endif

// Winsock started once for the process (nothing to do on Linux).
void StartSockets();
// Waits up to `ms` (-1: no end) for the sockets' events: poll(), WSAPoll().
int PollSockets(SocketPoll* sockets, size_t count, int ms);
void CloseSocket(Socket s);
// Not blocking, not inherited by programs started later.
void MakeNonBlocking(Socket s);
// The error of the last socket call, and whether it only says "not now".
int LastSocketError();
bool WouldBlock(int error);
std::string SocketErrorText(int error);
// A non-blocking send or receive: bytes moved, 0 (receive: the peer closed), or -1 with
// LastSocketError() (never a signal for a closed peer).
long SendSome(Socket s, const uint8_t* data, size_t length);
long ReceiveSome(Socket s, uint8_t* data, size_t capacity);

// A socket that becomes readable when Wake() is called from another thread, so that a thread
// polling sockets can be woken: a pipe on Linux, a loopback datagram socket on Windows.
class WakeSocket {
public:
    WakeSocket();
    ~WakeSocket();
    WakeSocket(const WakeSocket&) = delete;
    WakeSocket& operator=(const WakeSocket&) = delete;

    bool Valid() const { return m_read != kNoSocket; }
    Socket Readable() const { return m_read; }
    void Wake() const;
    // Takes back every wake so far.
    void Drain() const;

private:
    Socket m_read = kNoSocket;
    Socket m_write = kNoSocket;
};
