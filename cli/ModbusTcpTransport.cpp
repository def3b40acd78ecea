#include "ModbusTcpTransport.h"

#include "ModbusTcpFrames.h"
#include "HostPort.h"
#include "TcpSocket.h"

#ifndef _WIN32
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

constexpr const char* kScheme = "modbus://";
constexpr const char* kTlsScheme = "modbus+tls://";
constexpr int kConnectMs = 3000;
constexpr int kQueueAllowanceMs = 100;

#ifndef _WIN32
std::string TlsReason()
{
    const unsigned long e = ERR_peek_last_error();
    const char* reason = e ? ERR_reason_error_string(e) : nullptr;
    ERR_clear_error();
    return reason ? reason : "the connection went";
}
#endif

class ModbusTcpTransport final : public LineTransport {
public:
    ModbusTcpTransport(std::string host, uint16_t port, std::string text, bool tls, GatewayTls files)
        : m_host(std::move(host)), m_port(port), m_text(std::move(text)), m_tls(tls), m_files(std::move(files))
    {
    }
    ~ModbusTcpTransport() override { Close(); }

    bool Open(uint32_t, char, std::string& error) override
    {
        if (m_socket.Valid()) return true; // the gateway's serial side is its own
        if (!m_socket.Connect(m_host, m_port, kConnectMs)) {
            error = m_text + ": " + ErrnoText(m_socket.Error());
            return false;
        }
#ifndef _WIN32
        if (m_tls && !Handshake(error)) {
            Close();
            return false;
        }
#endif
        return true;
    }
    void Close() override
    {
#ifndef _WIN32
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
        if (m_ctx) SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
#endif
        m_socket.Close();
        m_in.clear();
        m_rtu.clear();
    }

    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        for (;;) {
            if (!m_rtu.empty()) {
                while (got < capacity && !m_rtu.empty()) {
                    buffer[got++] = m_rtu.front();
                    m_rtu.pop_front();
                }
                return Got::Bytes;
            }
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Deadline;
            if (!TlsHolds()) {
                const int woke = WaitableEvent::WaitEitherFor(m_socket.ReadableHandle(), stop.Handle(), left);
                if (woke == 1) return Got::Stopped;
                if (woke == 2) return Got::Deadline;
                if (woke < 0) return m_error = errno, Got::Failed;
                m_socket.ClearReadable();
            }
            uint8_t chunk[512];
            size_t n = 0;
#ifndef _WIN32
            if (m_ssl) {
                const Got g = ReceiveTls(chunk, sizeof chunk, n);
                if (g != Got::Bytes) return g;
                m_in.insert(m_in.end(), chunk, chunk + n);
                TakeReplies();
                continue;
            }
#endif
            switch (m_socket.Receive(chunk, sizeof chunk, n)) {
            case TcpSocket::Io::Done: m_in.insert(m_in.end(), chunk, chunk + n); break;
            case TcpSocket::Io::WouldBlock: break;
            case TcpSocket::Io::Closed: return m_error = ECONNRESET, Got::Gone;
            case TcpSocket::Io::Failed:
                m_error = m_socket.Error();
                return m_error == ECONNRESET || m_error == EPIPE ? Got::Gone : Got::Failed;
            }
            TakeReplies();
        }
    }
    long Flush() override
    {
        const long dropped = static_cast<long>(m_rtu.size());
        m_rtu.clear();
        return dropped;
    }
    bool Send(const uint8_t* frame, size_t length) override
    {
        std::vector<uint8_t> adu;
        if (!AduOfRtuRequest(frame, length, static_cast<uint16_t>(m_transaction + 1), adu)) {
            m_error = EINVAL;
            return false;
        }
        ++m_transaction;
#ifndef _WIN32
        if (m_ssl) return SendTls(adu);
#endif
        size_t done = 0;
        while (done < adu.size()) {
            size_t sent = 0;
            const TcpSocket::Io io = m_socket.Send(adu.data() + done, adu.size() - done, sent);
            if (io == TcpSocket::Io::Done) {
                done += sent;
                continue;
            }
            if (io != TcpSocket::Io::WouldBlock || m_socket.WaitWritable(1000, nullptr) != TcpSocket::Wait::Ready) {
                m_error = m_socket.Error() ? m_socket.Error() : EPIPE;
                return false;
            }
        }
        return true;
    }
    bool CanChangeLine() const override { return false; }
    // A gateway queues a request behind the others on its line (its own poll's among them):
    // every answer's wait has that allowance beside the connection's round trip.
    int RoundTripMs() const override { return kQueueAllowanceMs + static_cast<int>((m_socket.RoundTripUs() + 999) / 1000); }

private:
    // Whether the TLS library holds bytes it has read already (the socket would not say so).
    bool TlsHolds() const
    {
#ifndef _WIN32
        return m_ssl && SSL_pending(m_ssl) > 0;
#else
        return false;
#endif
    }
#ifndef _WIN32
    // TLS over the connection made: the gateway's certificate checked (its CA, its address),
    // ours shown when given. False with `error` in words an engineer acts on.
    bool Handshake(std::string& error)
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx) return error = m_text + ": " + TlsReason(), false;
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_load_verify_locations(m_ctx, m_files.ca.c_str(), nullptr) != 1)
            return error = "--tls-ca " + m_files.ca + ": " + TlsReason(), false;
        if (!m_files.cert.empty()) {
            std::string key = m_files.key;
            const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
            if (key.empty() && credentials && *credentials) key = std::string(credentials) + "/tls-key";
            if (SSL_CTX_use_certificate_chain_file(m_ctx, m_files.cert.c_str()) != 1)
                return error = "--tls-cert " + m_files.cert + ": " + TlsReason(), false;
            if (SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(m_ctx) != 1)
                return error = "the key " + key + " (of --tls-cert): " + TlsReason(), false;
        }
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_ssl = SSL_new(m_ctx);
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, m_host.c_str()) != 1) {
            X509_VERIFY_PARAM_set1_host(param, m_host.c_str(), 0);
            SSL_set_tlsext_host_name(m_ssl, m_host.c_str());
        }
        SSL_set_fd(m_ssl, m_socket.ReadableHandle());
        const auto until = Clock::now() + std::chrono::milliseconds(kConnectMs);
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_connect(m_ssl);
            if (rc == 1) break;
            const int why = SSL_get_error(m_ssl, rc);
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if ((why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) && left > 0) {
                if (why == SSL_ERROR_WANT_READ) m_socket.WaitReadable(left);
                else m_socket.WaitWritable(left, nullptr);
                continue;
            }
            const long verdict = SSL_get_verify_result(m_ssl);
            error = m_text + ": " +
                    (verdict != X509_V_OK ? std::string("the gateway's certificate: ") + X509_verify_cert_error_string(verdict)
                     : left <= 0          ? std::string("no TLS handshake within 3 s")
                                          : "no TLS handshake (" + TlsReason() + ")");
            return false;
        }
        return true;
    }
    Got ReceiveTls(uint8_t* chunk, size_t capacity, size_t& n)
    {
        ERR_clear_error();
        if (SSL_read_ex(m_ssl, chunk, capacity, &n)) return Got::Bytes;
        switch (SSL_get_error(m_ssl, 0)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE: n = 0; return Got::Bytes;
        case SSL_ERROR_ZERO_RETURN:
        case SSL_ERROR_SYSCALL: return m_error = ECONNRESET, Got::Gone;
        default: return m_error = EPROTO, Got::Failed;
        }
    }
    bool SendTls(const std::vector<uint8_t>& adu)
    {
        size_t done = 0;
        while (done < adu.size()) {
            size_t sent = 0;
            ERR_clear_error();
            if (SSL_write_ex(m_ssl, adu.data() + done, adu.size() - done, &sent)) {
                done += sent;
                continue;
            }
            const int why = SSL_get_error(m_ssl, 0);
            if (why == SSL_ERROR_WANT_WRITE && m_socket.WaitWritable(1000, nullptr) == TcpSocket::Wait::Ready) continue;
            if (why == SSL_ERROR_WANT_READ && m_socket.WaitReadable(1000) == TcpSocket::Wait::Ready) continue;
            m_error = EPIPE;
            return false;
        }
        return true;
    }
#endif

    // Each whole reply of the transaction last sent, as the RTU frame it stands for.
    void TakeReplies()
    {
        std::vector<uint8_t> rtu;
        TakeRepliesAsRtu(m_in, m_transaction, rtu);
        m_rtu.insert(m_rtu.end(), rtu.begin(), rtu.end());
    }

    std::string m_host;
    uint16_t m_port;
    std::string m_text;
    bool m_tls;
    GatewayTls m_files;
#ifndef _WIN32
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
#endif
    TcpSocket m_socket;
    uint16_t m_transaction = 0;
    std::vector<uint8_t> m_in;
    std::deque<uint8_t> m_rtu;
};

} // namespace

bool IsModbusTcpGateway(const std::string& device)
{
    return device.rfind(kScheme, 0) == 0 || device.rfind(kTlsScheme, 0) == 0;
}

bool MakeModbusTcpTransport(const std::string& device, const GatewayTls& tls, std::unique_ptr<LineTransport>& transport,
                            std::string& error)
{
    const bool secure = device.rfind(kTlsScheme, 0) == 0;
    std::string rest = device.substr(std::strlen(secure ? kTlsScheme : kScheme));
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        error = device + ": a Modbus TCP gateway's address holds no user or password: modbus://HOST[:PORT]";
        return false;
    }
    // HOST:PORT or [ADDRESS]:PORT; or the host alone, on Modbus's own port.
    std::string host, port;
    if (!SplitHostPort(rest, host, port)) {
        host = rest;
        port = secure ? "802" : "502";
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        else if (host.find_first_of(":[]") != std::string::npos) host.clear();
    }
    if (host.empty()) {
        error = device + ": not modbus://HOST[:PORT]";
        return false;
    }
#ifdef _WIN32
    if (secure) {
        error = device + ": modbus+tls:// is not in the Windows build of velmor, which has no TLS library";
        return false;
    }
#endif
    transport = std::make_unique<ModbusTcpTransport>(host, static_cast<uint16_t>(std::stoi(port)), device, secure, tls);
    return true;
}
