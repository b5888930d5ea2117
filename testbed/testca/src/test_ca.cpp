/*
 * Creates a self-signed CA and leaf certificates with OpenSSL and stores each as a PEM certificate
 * and key. A certificate is built in a fixed order: new_cert() fills in the fields common to all,
 * the caller adds the issuer and the extensions, and signing comes last because the signature
 * covers everything before it. The CA is kept on disk and read back for each leaf. Failures
 * surface as exceptions, and unique_ptr frees the OpenSSL objects on the way out.
 */
#include "testca/test_ca.h"

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace xcu::testbed::testca {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error("test CA: " + what); }

Key new_key() {
    Key k(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!k)
        fail("can't make a key");
    return k;
}

// The context tells OpenSSL which certificates an extension may take data from; "hash", for
// example, is computed from the public key of cert, so that key must already be set.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("bad extension");
    // X509_add_ext stores a copy, so ext still has to be freed here. The -1 appends it behind the
    // existing extensions.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Leaves the certificate unsigned and without an issuer; both are up to the caller.
Cert new_cert(const std::string &cn, EVP_PKEY *key, long serial) {
    Cert c(X509_new(), X509_free);
    if (!c)
        fail("can't make a certificate");
    // The field counts from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Valid from an hour ago, so that a peer whose clock runs a little behind still accepts it,
    // until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 30L * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME *name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("xcu testbed"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    return c;
}

void write_key(const std::filesystem::path &p, EVP_PKEY *key) {
    FILE *f = std::fopen(p.c_str(), "w");
    if (!f)
        fail("can't write " + p.string());
    // No cipher is given, so the key is written unencrypted and read_pem() can load it without a
    // passphrase.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    std::filesystem::permissions(
        p, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (!ok)
        fail("can't write " + p.string());
}

void write_cert(const std::filesystem::path &p, X509 *cert) {
    FILE *f = std::fopen(p.c_str(), "w");
    if (!f)
        fail("can't write " + p.string());
    // The result is kept until the file is closed, so that the failure path does not leak the
    // handle.
    const bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    if (!ok)
        fail("can't write " + p.string());
}

// T is Key or Cert and must be named by the caller, as it cannot be deduced from element_type. The
// three null arguments ask for a new object, the default passphrase handling and no user data.
template <typename T, typename Read>
T read_pem(const std::filesystem::path &p, Read read, void (*free_fn)(typename T::element_type *)) {
    FILE *f = std::fopen(p.c_str(), "r");
    if (!f)
        fail("can't read " + p.string());
    T out(read(f, nullptr, nullptr, nullptr), free_fn);
    std::fclose(f);
    if (!out)
        fail("can't read " + p.string());
    return out;
}

}  // namespace

CertFiles ensure_ca(const std::filesystem::path &dir) {
    CertFiles ca{dir / "ca.pem", dir / "ca.key"};
    // Both files must be there to be reused. If one is missing, a new pair replaces what is left,
    // and leaves signed with the earlier key no longer verify against the new CA.
    if (std::filesystem::exists(ca.cert) && std::filesystem::exists(ca.key))
        return ca;
    Key key = new_key();
    Cert cert = new_cert("xcu testbed CA", key.get(), 1);
    // Issuer and subject are the same name, which marks the certificate as self-issued.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        fail("can't sign the CA");
    write_key(ca.key, key.get());
    write_cert(ca.cert, cert.get());
    return ca;
}

namespace {

bool is_ip(const std::string &address) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buf[16];
    return inet_pton(AF_INET, address.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buf) == 1;
}

// A certificate for name signed by the CA, with the given extended key usage
// and, when not empty, subject alternative name.
CertFiles make_leaf(const CertFiles &ca, const std::string &name, const char *usage,
                    const std::string &alt_name, const std::filesystem::path &cert_path,
                    const std::filesystem::path &key_path) {
    Key ca_key = read_pem<Key>(ca.key, PEM_read_PrivateKey, EVP_PKEY_free);
    Cert ca_cert = read_pem<Cert>(ca.cert, PEM_read_X509, X509_free);
    Key key = new_key();
    static long serial = 0;
    // The counter changes with each call in this process and the hash part depends on the name.
    // With a remainder of 42 the first serial is 1000 + 1 + 42 = 1043; the sum is at least 1001
    // and so never the CA's 1.
    Cert cert = new_cert(name, key.get(),
                         1000 + (++serial) + long(std::hash<std::string>{}(name) % 100000));
    // Verifiers find the issuing certificate by this name, so it is copied from the CA's subject,
    // not written out again.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
    add_ext(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    add_ext(cert.get(), ca_cert.get(), NID_ext_key_usage, usage);
    if (!alt_name.empty())
        add_ext(cert.get(), ca_cert.get(), NID_subject_alt_name, alt_name.c_str());
    // Signed with the CA's key, whereas the key stored next to the certificate is the leaf's own.
    if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0)
        fail("can't sign the certificate of " + name);
    write_key(key_path, key.get());
    write_cert(cert_path, cert.get());
    return CertFiles{cert_path, key_path};
}

}  // namespace

CertFiles make_server_cert(const CertFiles &ca, const std::string &address,
                           const std::filesystem::path &cert_path,
                           const std::filesystem::path &key_path) {
    // Clients check an IP address against IP entries and a host name against DNS entries, so the
    // kind must fit: the name host becomes "DNS:host".
    return make_leaf(ca, address, "serverAuth", (is_ip(address) ? "IP:" : "DNS:") + address,
                     cert_path, key_path);
}

CertFiles make_client_cert(const CertFiles &ca, const std::string &name,
                           const std::filesystem::path &cert_path,
                           const std::filesystem::path &key_path) {
    // The empty alternative name makes make_leaf() leave that extension out; the client is named
    // by its common name alone.
    return make_leaf(ca, name, "clientAuth", "", cert_path, key_path);
}

}  // namespace xcu::testbed::testca
