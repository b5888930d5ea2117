// The test CA of a simulated host and the certificates it signs, made at run
// time (never committed): an EC P-256 CA, server certificates for an address
// or a host name (subject alternative name IP or DNS) and client certificates.
#pragma once

#include <filesystem>
#include <string>

namespace xcu::testbed::testca {

struct CertFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Makes ca.pem and ca.key in dir unless they exist; throws on failure.
CertFiles ensure_ca(const std::filesystem::path &dir);
// A server certificate for address (an IP address, else a DNS name), signed
// by the CA; throws on failure.
CertFiles make_server_cert(const CertFiles &ca, const std::string &address,
                           const std::filesystem::path &cert, const std::filesystem::path &key);
// A client certificate with common name name, signed by the CA; throws on failure.
CertFiles make_client_cert(const CertFiles &ca, const std::string &name,
                           const std::filesystem::path &cert, const std::filesystem::path &key);

}  // namespace xcu::testbed::testca
