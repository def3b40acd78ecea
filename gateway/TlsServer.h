#pragma once
// Modbus/TCP Security's TLS for the gateway's listeners (mbaps://): TLS 1.2 or later through
// OpenSSL, our certificate and key, and mutual authentication: a client without a certificate
// signed by the CA given gets no handshake. The client's role is its certificate's role
// extension (OID 1.3.6.1.4.1.50316.802.1, a UTF8String: "operator", "engineer"; "" without it).
// Linux only: the Windows build has no TLS library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TlsConnection {
public:
    enum class Io { Done, WantRead, WantWrite, Closed, Failed };
    virtual ~TlsConnection() = default;
    // Goes on with the handshake: Done once it is made and the client's certificate verified.
    virtual Io Handshake() = 0;
    virtual Io Read(uint8_t* buffer, size_t capacity, size_t& got) = 0;
    virtual Io Write(const uint8_t* data, size_t length, size_t& sent) = 0;
    // What the client's certificate names: its role, and its subject for the journal.
    virtual std::string Role() const = 0;
    virtual std::string Subject() const = 0;
    // Why the last step failed, in OpenSSL's words.
    virtual std::string Error() const = 0;
};

class TlsServer {
public:
    virtual ~TlsServer() = default;
    // A connection on `socket` (non-blocking, accepted), its handshake still to make.
    virtual std::unique_ptr<TlsConnection> Accept(std::intptr_t socket) = 0;
};

// From PEM files: our certificate (chain), its key, and the CA certificates that sign the
// clients. Null with `error` when one does not load.
std::unique_ptr<TlsServer> MakeTlsServer(const std::string& cert, const std::string& key, const std::string& ca,
                                         std::string& error);
