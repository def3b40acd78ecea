#pragma once
// Why a broker's certificate is refused, in words an engineer acts on. libmosquitto says only
// "certificate verify failed" for a certificate signed by another CA, one that has expired and
// one made out for another host alike: the handshake is made once more here, through OpenSSL,
// and its verdict told apart.

#include <string>

// "the broker's certificate is not signed by the CA given" (or "by a CA the system trusts"
// without `cafile`), "... has expired", "... is not valid yet", "... is for another host", or
// OpenSSL's own words; "the broker refused our certificate (its alert)" when the broker ends
// the handshake over ours (or its absence); "" when all verifies now or the broker cannot be
// reached for the check.
std::string BrokerCertificateTrouble(const std::string& host, int port, const std::string& cafile,
                                     const std::string& certfile, const std::string& keyfile);
