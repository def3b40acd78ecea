/*
 * Puts OpenSSL behind the TlsServer and TlsConnection interfaces, for sockets that must not block.
 * MakeTlsServer loads the certificate, key and CA into one SSL_CTX, and Accept gives each socket
 * an SSL object made from it. Handshake, Read and Write each try one OpenSSL call; when it does
 * not succeed, Step turns OpenSSL's reason into an Io value, so the caller knows whether to wait
 * for the socket or give up. Role and Subject are empty until Handshake has returned Done.
 */
#include "TlsServer.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

constexpr const char* kRoleOid = "1.3.6.1.4.1.50316.802.1";

std::string LastError()
{
    // Peeking reads the oldest queued error and leaves it there; the queue is emptied only once
    // the reason text, a static string, is in hand.
    const unsigned long e = ERR_peek_last_error();
    if (!e) return "the TLS library failed";
    const char* reason = ERR_reason_error_string(e);
    ERR_clear_error();
    return reason ? reason : "the TLS library failed";
}

// Leaves the error queue as it was, so that LastError() can still report the same error
// afterwards.
bool LastErrorIsMismatch()
{
    const unsigned long e = ERR_peek_last_error();
    const char* reason = e ? ERR_reason_error_string(e) : nullptr;
    return reason && std::string(reason).find("mismatch") != std::string::npos;
}

class OpenSslConnection final : public TlsConnection {
public:
    explicit OpenSslConnection(SSL* ssl) : m_ssl(ssl) {}
    ~OpenSslConnection() override
    {
        // OpenSSL allows the closing alert only after a finished handshake. It is sent without
        // waiting for the peer's own.
        if (m_shook) SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }

    Io Handshake() override
    {
        // SSL_get_error also looks at this thread's error queue, so an error left by an earlier
        // call, even on another connection, could be taken for this one's. Read and Write clear it
        // for the same reason.
        ERR_clear_error();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1) {
            m_shook = true;
            // This get1 call hands out a reference of our own, hence the X509_free once the names
            // are copied.
            X509* peer = SSL_get1_peer_certificate(m_ssl);
            if (!peer) return m_error = "no client certificate", Io::Failed;
            ReadCertificate(peer);
            X509_free(peer);
            return Io::Done;
        }
        return Step(rc);
    }
    Io Read(uint8_t* buffer, size_t capacity, size_t& got) override
    {
        got = 0;
        ERR_clear_error();
        const int rc = SSL_read_ex(m_ssl, buffer, capacity, &got) ? 1 : 0;
        return rc == 1 ? Io::Done : Step(rc);
    }
    Io Write(const uint8_t* data, size_t length, size_t& sent) override
    {
        sent = 0;
        ERR_clear_error();
        // With partial writes enabled, Done may come with `sent` below `length`; the caller then
        // has to offer the rest again.
        const int rc = SSL_write_ex(m_ssl, data, length, &sent) ? 1 : 0;
        return rc == 1 ? Io::Done : Step(rc);
    }
    std::string Role() const override { return m_role; }
    std::string Subject() const override { return m_subject; }
    std::string Error() const override { return m_error; }

private:
    Io Step(int rc)
    {
        // WantRead can come from Write and WantWrite from Read, since TLS has messages of its own
        // to exchange; the caller waits for what is named, then repeats the same call.
        switch (SSL_get_error(m_ssl, rc)) {
        case SSL_ERROR_WANT_READ: return Io::WantRead;
        case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
        case SSL_ERROR_ZERO_RETURN: return Io::Closed;
        case SSL_ERROR_SYSCALL:
            m_error = "the connection went";
            return Io::Closed;
        default: m_error = LastError(); return Io::Failed;
        }
    }
    // The role extension's UTF8String, and the subject's common name.
    void ReadCertificate(X509* peer)
    {
        char name[256] = {};
        // Without a common name the zeroed buffer gives an empty subject; a name longer than 255
        // bytes is cut to fit.
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
        m_subject = name;
        ASN1_OBJECT* oid = OBJ_txt2obj(kRoleOid, 1);
        const int at = oid ? X509_get_ext_by_OBJ(peer, oid, -1) : -1;
        ASN1_OBJECT_free(oid);
        if (at < 0) return;
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(peer, at));
        const unsigned char* p = ASN1_STRING_get0_data(data);
        // The extension's bytes are themselves DER, a tag and length before the text, so they are
        // decoded rather than copied. Anything but a UTF8String gives null and leaves the role
        // empty.
        ASN1_UTF8STRING* role = d2i_ASN1_UTF8STRING(nullptr, &p, ASN1_STRING_length(data));
        if (!role) return;
        m_role.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(role)), static_cast<size_t>(ASN1_STRING_length(role)));
        ASN1_UTF8STRING_free(role);
    }

    SSL* m_ssl;
    bool m_shook = false;
    std::string m_role, m_subject, m_error;
};

class OpenSslServer final : public TlsServer {
public:
    explicit OpenSslServer(SSL_CTX* ctx) : m_ctx(ctx) {}
    ~OpenSslServer() override { SSL_CTX_free(m_ctx); }
    std::unique_ptr<TlsConnection> Accept(std::intptr_t socket) override
    {
        // The SSL holds its own reference to the context, so a connection may outlive the server
        // object.
        SSL* ssl = SSL_new(m_ctx);
        if (!ssl) return nullptr;
        // SSL_set_fd leaves the socket's ownership with the caller: SSL_free does not close it.
        SSL_set_fd(ssl, static_cast<int>(socket));
        SSL_set_accept_state(ssl);
        return std::make_unique<OpenSslConnection>(ssl);
    }

private:
    SSL_CTX* m_ctx;
};

} // namespace

std::unique_ptr<TlsServer> MakeTlsServer(const std::string& cert, const std::string& key, const std::string& ca,
                                         std::string& error)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return error = LastError(), nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The second mode lets a repeated write pass the same bytes from another address, as when the
    // caller's buffer has been reallocated in between.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    auto fail = [&](const std::string& what) {
        error = what + ": " + LastError();
        SSL_CTX_free(ctx);
        return nullptr;
    };
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) return fail("--tls-cert " + cert);
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The certificate is already loaded, so a key of another pair can be refused here. The
        // reason must be looked at before fail(), whose LastError() empties the queue.
        const bool other = LastErrorIsMismatch();
        return fail(other ? "the key " + key + " is not --tls-cert's" : "the key " + key);
    }
    if (SSL_CTX_check_private_key(ctx) != 1) return fail("the key " + key + " is not --tls-cert's");
    if (SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1) return fail("--tls-ca " + ca);
    // Mutual authentication: no client certificate signed by the CA, no handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // The CA names sent to clients help them choose a certificate; verification does not depend on
    // them. The context takes over the list.
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.c_str())) SSL_CTX_set_client_CA_list(ctx, names);
    return std::make_unique<OpenSslServer>(ctx);
}
