/*
 * Carries Modbus RTU exchanges to a Modbus TCP gateway inside TLS, and tells from a device string
 * whether it names such a gateway. The factory only parses the address; the TCP connection and the
 * handshake wait for Open. Send wraps an RTU frame under a new transaction number and writes it
 * through TLS. Receive gathers decrypted bytes, turns replies carrying the current transaction
 * back into RTU bytes and hands those out, so a caller sees what a serial line would give. Both
 * directions share the transaction number, which ties a reply to the latest request.
 */
#include "ModbusTcpTransport.h"

#include "ModbusTcpFrames.h"
#include "NetworkEndpoint.h"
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
// Bounds the TCP connect and the TLS handshake separately, so Open can take about 6 s in all. The
// handshake's time-out message spells out 3 s and has to change with this value.
constexpr int kConnectMs = 3000;

#ifndef _WIN32
std::string TlsReason()
{
    // The newest entry names the failure. The queue is emptied afterwards so that an old entry
    // cannot turn up in a later message.
    const unsigned long e = ERR_peek_last_error();
    const char* reason = e ? ERR_reason_error_string(e) : nullptr;
    ERR_clear_error();
    return reason ? reason : "the connection went";
}

// The RTU frames inside TLS: requests to the unit of their address, replies as RTU frames
// (ModbusTcpFrames.h), a reply to an earlier transaction dropped.
class SecureGatewayTransport final : public LineTransport {
public:
    SecureGatewayTransport(NetworkEndpoint endpoint, std::string text, GatewayTls files)
        : m_endpoint(std::move(endpoint)), m_text(std::move(text)), m_files(std::move(files))
    {
    }
    ~SecureGatewayTransport() override { Close(); }

    bool Open(uint32_t, char, std::string& error) override
    {
        // A repeated Open, as when the line setting is switched, keeps the connection and ignores
        // baud and parity.
        if (m_socket.Valid()) return true; // the gateway's serial side is its own
        if (!m_socket.Connect(m_endpoint.host, m_endpoint.port, kConnectMs)) {
            error = m_text + ": " + ErrnoText(m_socket.Error());
            return false;
        }
        // Close frees whatever part of the TLS state the handshake had built, so a later Open
        // starts from null pointers.
        if (!Handshake(error)) {
            Close();
            return false;
        }
        return true;
    }
    void Close() override
    {
        // The order matters: SSL_shutdown still writes its closing alert through the socket, so
        // the socket is closed last. Each pointer is nulled, which lets the destructor call Close
        // again after an explicit one.
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
        if (m_ctx) SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
        m_socket.Close();
        m_in.clear();
        m_rtu.clear();
    }

    Got Receive(Clock::time_point deadline, const WaitableEvent& stop, uint8_t* buffer, size_t capacity,
                size_t& got) override
    {
        got = 0;
        for (;;) {
            // Bytes already converted go out first, even past the deadline. With 300 waiting and
            // room for 256, this call gives 256 and the next one 44.
            if (!m_rtu.empty()) {
                while (got < capacity && !m_rtu.empty()) {
                    buffer[got++] = m_rtu.front();
                    m_rtu.pop_front();
                }
                return Got::Bytes;
            }
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Got::Deadline;
            // What the TLS library holds already the socket would not say.
            if (SSL_pending(m_ssl) == 0) {
                // 1 is the stop event, 2 the deadline and a negative value an error; anything else
                // means the socket is worth reading.
                const int woke = WaitableEvent::WaitEitherFor(m_socket.ReadableHandle(), stop.Handle(), left);
                if (woke == 1) return Got::Stopped;
                if (woke == 2) return Got::Deadline;
                if (woke < 0) return m_error = errno, Got::Failed;
            }
            uint8_t chunk[512];
            size_t n = 0;
            // A read that yields no application data returns Bytes with n = 0, and the loop simply
            // waits again until the deadline.
            if (const Got g = ReceiveTls(chunk, sizeof chunk, n); g != Got::Bytes) return g;
            // Input collects in m_in across calls, because a TLS read may end in the middle of a
            // reply.
            m_in.insert(m_in.end(), chunk, chunk + n);
            std::vector<uint8_t> rtu;
            TakeRepliesAsRtu(m_in, m_transaction, rtu);
            m_rtu.insert(m_rtu.end(), rtu.begin(), rtu.end());
        }
    }
    long Flush() override
    {
        // Only converted bytes are dropped. Input still in m_in stays, since it may be the start
        // of a reply whose rest is on its way.
        const long dropped = static_cast<long>(m_rtu.size());
        m_rtu.clear();
        return dropped;
    }
    bool Send(const uint8_t* frame, size_t length) override
    {
        std::vector<uint8_t> adu;
        // The new number is committed only once the frame has been accepted, so a refused frame
        // leaves m_transaction at the last request. After 65535 both the cast and the increment
        // wrap to 0.
        if (!AduOfRtuRequest(frame, length, static_cast<uint16_t>(m_transaction + 1), adu)) {
            m_error = EINVAL;
            return false;
        }
        ++m_transaction;
        return SendTls(adu);
    }
    bool CanChangeLine() const override { return false; }
    // Microseconds are rounded up to whole milliseconds: 2500 gives 3499 / 1000 = 3, and 2000
    // stays 2.
    int RoundTripMs() const override { return kGatewayQueueMs + static_cast<int>((m_socket.RoundTripUs() + 999) / 1000); }

private:
    // TLS over the connection made: the gateway's certificate checked (its CA, its address),
    // ours shown when given. False with `error` in words an engineer acts on.
    bool Handshake(std::string& error)
    {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx) return error = m_text + ": " + TlsReason(), false;
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        // Partial writes let SSL_write_ex report fewer bytes than asked, which SendTls counts up;
        // the second mode allows a retry from a different buffer address.
        SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_load_verify_locations(m_ctx, m_files.ca.c_str(), nullptr) != 1)
            return error = "--tls-ca " + m_files.ca + ": " + TlsReason(), false;
        if (!m_files.cert.empty()) {
            std::string key = m_files.key;
            const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
            // A key given by name wins. Otherwise the service manager's credentials directory,
            // when set, supplies the file tls-key.
            if (key.empty() && credentials && *credentials) key = std::string(credentials) + "/tls-key";
            if (SSL_CTX_use_certificate_chain_file(m_ctx, m_files.cert.c_str()) != 1)
                return error = "--tls-cert " + m_files.cert + ": " + TlsReason(), false;
            // The key is also matched against the certificate loaded just before, so a mismatched
            // pair is reported here and not as a failed handshake.
            if (SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(m_ctx) != 1)
                return error = "the key " + key + " (of --tls-cert): " + TlsReason(), false;
        }
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        m_ssl = SSL_new(m_ctx);
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        // An IP address literal is matched against the certificate's IP entries. Text that is no
        // IP address makes this call fail, and is then checked as a host name and also sent as
        // SNI, which may carry names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, m_endpoint.host.c_str()) != 1) {
            X509_VERIFY_PARAM_set1_host(param, m_endpoint.host.c_str(), 0);
            SSL_set_tlsext_host_name(m_ssl, m_endpoint.host.c_str());
        }
        // SSL_set_fd does not take ownership of the descriptor; m_socket still closes it.
        SSL_set_fd(m_ssl, m_socket.ReadableHandle());
        const auto until = Clock::now() + std::chrono::milliseconds(kConnectMs);
        for (;;) {
            // SSL_get_error looks at the thread's error queue, so a leftover entry would distort
            // its answer.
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
            // A certificate verdict is reported ahead of a time-out, as it is the more specific
            // cause.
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
        // Both an orderly TLS close and a broken connection become ECONNRESET, whatever errno
        // holds.
        case SSL_ERROR_SYSCALL: return m_error = ECONNRESET, Got::Gone;
        default: return m_error = EPROTO, Got::Failed;
        }
    }
    bool SendTls(const std::vector<uint8_t>& adu)
    {
        size_t done = 0;
        // Continues from where the last write stopped: if 5 of 12 bytes went out, the next call
        // offers the 7 from offset 5. The 1000 ms waits apply to each stall, not to the whole
        // frame.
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

    NetworkEndpoint m_endpoint;
    std::string m_text;
    GatewayTls m_files;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    TcpSocket m_socket;
    // Number of the last request sent; Close does not reset it, so numbering runs on over a
    // reconnect.
    uint16_t m_transaction = 0;
    std::vector<uint8_t> m_in;
    std::deque<uint8_t> m_rtu;
};
#endif

} // namespace

bool IsModbusTcpGateway(const std::string& device)
{
    return device.rfind(kScheme, 0) == 0 || device.rfind(kTlsScheme, 0) == 0;
}

bool IsSecureModbusTcpGateway(const std::string& device)
{
    return device.rfind(kTlsScheme, 0) == 0;
}

bool MakeSecureGatewayTransport(const std::string& device, const GatewayTls& tls, std::unique_ptr<LineTransport>& transport,
                                std::string& error)
{
#ifdef _WIN32
    (void)tls, (void)transport;
    error = device + ": modbus+tls:// is not in the Windows build of velmor, which has no TLS library";
    return false;
#else
    // The address as a modbus:// one's, on Modbus/TCP Security's own port (802) unless given.
    std::string rest = device.substr(std::strlen(kTlsScheme));
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // A bracketed host contains colons of its own, so only "]:" marks a port there; elsewhere any
    // colon does. "plc1/" becomes "plc1:802", while "plc1:1502" is kept.
    const bool bracketed = !rest.empty() && rest[0] == '[';
    const bool hasPort = bracketed ? rest.find("]:") != std::string::npos : rest.find(':') != std::string::npos;
    if (!hasPort && !rest.empty()) rest += ":802";
    NetworkEndpoint endpoint;
    if (!ParseNetworkEndpoint(kScheme + rest, endpoint, error)) {
        error = EndpointTextToSay(device) + ": " + error;
        return false;
    }
    transport = std::make_unique<SecureGatewayTransport>(endpoint, device, tls);
    return true;
#endif
}
