/*
 * Carries bytes between one TCP client and the simulator's pseudo-terminal on a background thread.
 * Start opens the listening socket and a stop pipe, then launches Run, which waits in poll on the
 * pipe, the listener, the client and the line. Client bytes go to the line, through ComPortServer
 * first when the endpoint is RFC 2217, and line bytes go back to the client. The line is opened
 * anew for each client and closed when that client is dropped. Stop wakes the thread through the
 * pipe and joins it.
 */
#include "LineListener.h"

#include "ComPortServer.h"
#include "LineState.h"
#include "SimLine.h"
#include "TtyDevice.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Loops because send may take just part of the bytes. MSG_NOSIGNAL turns a client that has gone
// into a false return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool LineListener::Start(const NetworkEndpoint& endpoint, const std::string& linePath, std::string& error)
{
    m_endpoint = endpoint;
    m_linePath = linePath;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint.host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found) != 0 || !found) {
        error = endpoint.Text() + ": no such host";
        return false;
    }
    m_listen = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int one = 1;
    // Lets a restarted simulator bind the port while connections of the previous run are still in
    // TIME_WAIT.
    if (m_listen >= 0) ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (m_listen < 0 || ::bind(m_listen, found->ai_addr, found->ai_addrlen) != 0 || ::listen(m_listen, 2) != 0) {
        // The text is made before freeaddrinfo and close, which could overwrite errno.
        error = endpoint.Text() + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
        return false;
    }
    ::freeaddrinfo(found);
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Started last, since Run polls both the listener and the pipe from its first pass.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called twice or without a Start: the thread is then not joinable and the descriptors are
// -1. The join comes before the closing, so Run never polls a descriptor number that has been
// closed and perhaps reused. The std::ref list makes the loop reset the members themselves, not
// copies.
void LineListener::Stop()
{
    if (m_thread.joinable()) {
        const char quit = 'q';
        (void)::write(m_stop[1], &quit, 1);
        m_thread.join();
    }
    for (int& fd : {std::ref(m_listen), std::ref(m_stop[0]), std::ref(m_stop[1])}) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void LineListener::Run()
{
    const bool telnet = m_endpoint.kind == NetworkEndpoint::Kind::Rfc2217;
    int client = -1;
    TtyDevice line;
    ComPortServer comPort(
        [&](LineState& state) {
            // The line gets a copy, so when it refuses the settings, state is filled from what the
            // line reports and the client is told that.
            LineState tried = state;
            if (!line.SetState(tried)) line.GetState(state);
        },
        [&] { ::tcflush(line.Fd(), TCIOFLUSH); });
    auto drop = [&] {
        if (client >= 0) ::close(client);
        client = -1;
        line.Close();
    };
    for (;;) {
        // Rebuilt on each pass because client and line change. With no client the entry holds -1,
        // which poll ignores.
        pollfd fds[4] = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {client, POLLIN, 0}, {line.Fd(), POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                drop(); // the new client takes the line
                client = c;
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (!line.Open(m_linePath)) {
                    drop();
                    continue;
                }
                // Begin also runs for a raw client, as its 9600 8N1 is set on the line either way;
                // just the opening bytes are kept for Telnet.
                const std::vector<uint8_t> opening = comPort.Begin();
                LineState state = comPort.State();
                line.SetState(state);
                if (telnet) SendAll(client, opening);
            }
            // The other results in fds may belong to the client just replaced, so poll runs again
            // before they are used.
            continue;
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buffer[512];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                drop();
                continue;
            }
            // A raw client's bytes are line data as they stand. For Telnet, Feed fills data again
            // without the protocol bytes, and it can stay empty when a chunk held nothing but
            // requests.
            std::vector<uint8_t> data(buffer, buffer + n), reply;
            if (telnet) {
                data.clear();
                comPort.Feed(buffer, static_cast<size_t>(n), data, reply);
            }
            if (!reply.empty() && !SendAll(client, reply)) {
                drop();
                continue;
            }
            if (!data.empty() && !WriteWhole(line.Fd(), data.data(), data.size())) drop();
            continue;
        }
        if (client >= 0 && (fds[3].revents & POLLIN)) {
            uint8_t buffer[512];
            size_t got = 0;
            if (line.ReadBlock(buffer, sizeof buffer, got) == TtyDevice::ReadResult::Byte) {
                // Byte 255 starts a command in Telnet, so line data has to be escaped before it
                // goes to such a client.
                const std::vector<uint8_t> out =
                    telnet ? TelnetEscape(buffer, got) : std::vector<uint8_t>(buffer, buffer + got);
                if (!SendAll(client, out)) drop();
            }
        }
    }
    drop();
}
