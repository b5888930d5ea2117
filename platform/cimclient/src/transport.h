// The HTTP(S) transport of a client: one libcurl handle per client, reused
// for every request (keep-alive), POST to <scheme>://<host>:<port>/cimom with
// the CIM-XML headers of DSP0200.
#ifndef XCU_CIMCLIENT_TRANSPORT_H
#define XCU_CIMCLIENT_TRANSPORT_H

#include <string>

namespace xcu::cimclient {

// Where and how a client connects; copied from the cmciConnect2 arguments.
struct Endpoint {
    std::string host = "localhost";
    std::string scheme = "http";
    std::string port;
    bool has_user = false;
    std::string user;
    bool has_pwd = false;
    std::string pwd;
    int verifyMode = 0;
    std::string trustStore;  // empty: the system's store
    std::string certFile;
    std::string keyFile;
};

// The answer of a request that reached the server.
struct Answer {
    std::string body;
    long cim_status_code = 0;            // CIMStatusCode header or trailer, 0 without one
    std::string cim_status_description;  // CIMStatusCodeDescription, trimmed
    std::string cim_error;               // CIMError header (DSP0200), trimmed
};

class Transport {
   public:
    explicit Transport(Endpoint endpoint);
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;
    ~Transport();

    const Endpoint &endpoint() const noexcept { return endpoint_; }
    // Time-outs in milliseconds (tests shorten them).
    void set_timeouts(long connect_ms, long transfer_ms) noexcept;

    // Sends one CIM-XML request. A transport failure (no connection, TLS,
    // HTTP status >= 400, empty or oversized body) throws Failure with
    // CMPI_RC_ERR_FAILED.
    Answer post(const std::string &cim_method, const std::string &cim_object,
                const std::string &body);
    // Hands an answer's body back once it is read, so that the next answer
    // is received into the same memory.
    void give_back(std::string &&body) noexcept { spare_ = std::move(body); }

   private:
    Endpoint endpoint_;
    std::string spare_;
    void *curl_;  // CURL *, made on first use
    long connectMs_;
    long transferMs_;
};

// Texts of the transport failures that callers compare.
inline constexpr const char *kBadCredentials = "Invalid username/password";
inline constexpr const char *kNoData = "No data received from server";

// Percent-encoding of a CIMObject or CIMMethod header value (DSP0200).
std::string header_encode(const std::string &value);

}  // namespace xcu::cimclient

#endif
