// The test CA of a simulated host and the XCUs' server certificates, made at
// run time (never committed): an EC P-256 CA, and per XCU a certificate for
// its address (subject alternative name IP), signed by the CA.
#pragma once

#include <filesystem>
#include <string>

namespace xcucim {

struct CertFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Makes ca.pem and ca.key in dir unless they exist; throws on failure.
CertFiles ensure_ca(const std::filesystem::path &dir);
// A server certificate for address, signed by the CA; throws on failure.
CertFiles make_server_cert(const CertFiles &ca, const std::string &address,
                           const std::filesystem::path &cert, const std::filesystem::path &key);

}  // namespace xcucim
