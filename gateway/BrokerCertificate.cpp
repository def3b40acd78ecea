/*
 * Makes one more TLS handshake with the broker, on a connection of its own, and turns its outcome
 * into a sentence, or "" when there is nothing to tell. The CA, the client certificate and the
 * expected host are set first, since the handshake uses all three; then Connect supplies the
 * socket. OpenSSL's verdict on the broker's certificate comes first, and only when that holds no
 * complaint is the error queue searched for the broker's refusal of ours.
 */
#include "BrokerCertificate.h"

#include "Sockets.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// A TCP connection to HOST:PORT, at most 3 s to make.
Socket Connect(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return kNoSocket;
    Socket s = kNoSocket;
    // The first address that connects ends the loop. A failed one must set s back to kNoSocket, or
    // the loop would stop there and return a closed socket.
    for (addrinfo* a = found; a && s == kNoSocket; a = a->ai_next) {
        s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) continue;
        // Both limits stay on the socket after connecting, so they also bound each read and write
        // of the handshake.
        const timeval wait{3, 0};
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            CloseSocket(s);
            s = kNoSocket;
        }
    }
    ::freeaddrinfo(found);
    return s;
}

} // namespace

std::string BrokerCertificateTrouble(const std::string& host, int port, const std::string& cafile,
                                     const std::string& certfile, const std::string& keyfile)
{
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) return "";
    if (cafile.empty() ? SSL_CTX_load_verify_locations(ctx.get(), nullptr, "/etc/ssl/certs") != 1
                       : SSL_CTX_load_verify_locations(ctx.get(), cafile.c_str(), nullptr) != 1)
        return "";
    // Our certificate too, where the broker asks for one: some end the handshake without it.
    if (!certfile.empty()) {
        SSL_CTX_use_certificate_chain_file(ctx.get(), certfile.c_str());
        SSL_CTX_use_PrivateKey_file(ctx.get(), keyfile.c_str(), SSL_FILETYPE_PEM);
    }
    // The verdict is read after the handshake, not made its end.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl) return "";
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    // A host that does not parse as an IP address is taken as a name. Only a name is sent as SNI,
    // which does not allow literal addresses.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    }
    const Socket s = Connect(host, port);
    if (s == kNoSocket) return "";
    SSL_set_fd(ssl.get(), static_cast<int>(s));
    // The error queue belongs to the thread: an error left by loading the files above would
    // otherwise be read below as the handshake's.
    ERR_clear_error();
    const int shook = SSL_connect(ssl.get());
    // A handshake that did not finish keeps X509_V_OK, which leads to the search for an alert
    // below.
    const long verdict = shook == 1 ? SSL_get_verify_result(ssl.get()) : X509_V_OK;
    // Under TLS 1.3 a broker that refuses our certificate says so only after the handshake:
    // its alert is the first thing it sends (an MQTT broker says nothing before our CONNECT).
    std::string refused;
    if (verdict == X509_V_OK) {
        if (shook == 1) {
            const timeval wait{0, 500000};
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char byte = 0;
            // The peek's result is not needed: it makes OpenSSL process what has arrived, and an
            // alert then shows in the error queue.
            SSL_peek(ssl.get(), &byte, 1);
        }
        if (const unsigned long e = ERR_peek_last_error(); e && ERR_GET_LIB(e) == ERR_LIB_SSL) {
            const char* reason = ERR_reason_error_string(e);
            const std::string text = reason ? reason : "";
            // "tlsv1 alert unknown ca" passes, for example; an alert about the protocol version
            // does not and yields "".
            if (text.find("alert") != std::string::npos &&
                (text.find("certificate") != std::string::npos || text.find("unknown ca") != std::string::npos ||
                 text.find("access denied") != std::string::npos))
                refused = "the broker refused our certificate (" + text + ")";
        }
    }
    if (shook == 1) SSL_shutdown(ssl.get());
    CloseSocket(s);
    if (!refused.empty()) return refused;
    switch (verdict) {
    case X509_V_OK: return "";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "the broker's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "the broker's certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return "the broker's certificate is for another host";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return cafile.empty() ? "the broker's certificate is not signed by a CA the system trusts"
                              : "the broker's certificate is not signed by the CA given";
    default: return std::string("the broker's certificate: ") + X509_verify_cert_error_string(verdict);
    }
}
