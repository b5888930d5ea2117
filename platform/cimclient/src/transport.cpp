/*
 * Sends a CIM-XML request as an HTTP POST through libcurl and gathers the reply. The post method
 * sets up the reused handle, and while curl_easy_perform runs, on_header and on_body fill one
 * Collect on its stack. Afterwards post either throws a Failure or moves the collected Answer out
 * to the caller. The handle and the spare body buffer are changed by each request, so calls to
 * post on one Transport must not overlap.
 */
#include "transport.h"

#include "failure.h"
#include "client_limits.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace xcu::cimclient {

namespace {

struct SlistFree {
    void operator()(curl_slist *l) const noexcept { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

void append(Slist &list, const std::string &line) {
    // On failure curl_slist_append returns null and leaves the old list intact, still owned by
    // list. On success a non-empty list keeps its head, so ownership must be released before the
    // reset below, or reset would free the very nodes it is about to hold.
    curl_slist *next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr)
        throw std::bad_alloc();
    (void)list.release();
    list.reset(next);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// What the callbacks collect during one transfer.
struct Collect {
    Answer answer;
    // Kept apart from libcurl's result, which reports only a write error when a callback stops the
    // transfer.
    bool too_large = false;
};

size_t on_body(char *data, size_t size, size_t count, void *user) {
    auto *c = static_cast<Collect *>(user);
    const size_t n = size * count;
    // Checked before appending, so the collected body never grows past the limit. Returning 0 for
    // a non-empty chunk makes libcurl abort the transfer.
    if (c->answer.body.size() + n > kMaxAnswerBytes) {
        c->too_large = true;
        return 0;
    }
    // An exception must not unwind through libcurl's C frames, so it ends here as a short return.
    try {
        c->answer.body.append(data, n);
    } catch (...) {
        c->too_large = true;
        return 0;
    }
    return n;
}

// Headers and trailers both arrive here, one line at a time.
size_t on_header(char *data, size_t size, size_t count, void *user) {
    auto *c = static_cast<Collect *>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    const size_t colon = line.find(':');
    // The status line, such as "HTTP/1.1 200 OK", and the blank line that ends the headers have no
    // colon; they are accepted and ignored.
    if (colon == std::string_view::npos)
        return n;
    const std::string name(trim(line.substr(0, colon)));
    // This view points into libcurl's buffer, valid only during the callback, so whatever is kept
    // is copied into a string.
    const std::string_view value = trim(line.substr(colon + 1));
    try {
        if (strcasecmp(name.c_str(), "CIMStatusCode") == 0) {
            long code = 0;
            for (char ch : value) {
                // "17" gives 1, then 17. A non-digit, as in "12a", or a further digit once code
                // exceeds 100000 yields CMPI_RC_ERR_FAILED instead, which also keeps the
                // multiplication below from overflowing a long.
                if (!std::isdigit(static_cast<unsigned char>(ch)) || code > 100000) {
                    code = CMPI_RC_ERR_FAILED;
                    break;
                }
                code = code * 10 + (ch - '0');
            }
            c->answer.cim_status_code = code;
        } else if (strcasecmp(name.c_str(), "CIMStatusCodeDescription") == 0) {
            c->answer.cim_status_description = std::string(value);
        } else if (strcasecmp(name.c_str(), "CIMError") == 0) {
            c->answer.cim_error = std::string(value);
        } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            // Room for the whole body at once, within the bound on answers,
            // and for the terminator the decoder adds when it parses the
            // body where it lies.
            std::size_t length = 0;
            const std::from_chars_result r =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // The length is only a hint: text that doesn't parse completely, or overflows,
            // reserves nothing and the body grows as it arrives.
            if (r.ec == std::errc() && r.ptr == value.data() + value.size())
                c->answer.body.reserve(std::min(length, kMaxAnswerBytes) + 1);
        }
    } catch (...) {
        return 0;
    }
    return n;
}

// A server that refuses a request as a whole says why in the CIMError
// header (DSP0200), usually without a body; the reason joins the message.
std::string with_cim_error(const char *message, const Answer &a) {
    if (a.cim_error.empty())
        return message;
    return std::string(message) + " (CIMError: " + a.cim_error + ")";
}

std::string bracketed(const std::string &host) {
    // An IPv6 address needs brackets in a URL.
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

}  // namespace

// Letters, digits and the listed marks pass through; other bytes become a percent sign and two hex
// digits. "root/cimv2:A" turns into "root%2Fcimv2%3AA", since '/' is 0x2F and ':' is 0x3A.
// Iterating as unsigned char keeps bytes from 0x80 up from giving a negative table index.
std::string header_encode(const std::string &value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char ch : value) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~' || ch == ',') {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    return out;
}

Transport::Transport(Endpoint endpoint)
    : endpoint_(std::move(endpoint)),
      curl_(nullptr),
      connectMs_(kConnectTimeoutSeconds * 1000),
      transferMs_(kTransferTimeoutSeconds * 1000) {}

Transport::~Transport() {
    if (curl_)
        curl_easy_cleanup(static_cast<CURL *>(curl_));
}

void Transport::set_timeouts(long connect_ms, long transfer_ms) noexcept {
    connectMs_ = connect_ms;
    transferMs_ = transfer_ms;
}

Answer Transport::post(const std::string &cim_method, const std::string &cim_object,
                       const std::string &body) {
    if (curl_ == nullptr) {
        // Global initialisation is per process, whereas each Transport makes its own handle, hence
        // the static flag shared by all of them.
        static std::once_flag curl_init;
        std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl_ = curl_easy_init();
        if (curl_ == nullptr)
            throw Failure(CMPI_RC_ERR_FAILED, "Cannot initialise the HTTP transport");
    }
    CURL *h = static_cast<CURL *>(curl_);
    // Clears the options of the previous request but keeps live connections, so keep-alive still
    // works. Every option therefore has to be set again below.
    curl_easy_reset(h);

    const Endpoint &e = endpoint_;
    const bool tls = strcasecmp(e.scheme.c_str(), "https") == 0;
    std::string url = tls ? "https://" : "http://";
    url += bracketed(e.host);
    if (!e.port.empty() && e.port.front() == '/') {
        curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, e.port.c_str());
    } else {
        url += ":" + e.port;
    }
    url += "/cimom";

    Slist headers;
    append(headers, "Content-type: application/xml; charset=\"utf-8\"");
    // A header name with nothing after the colon tells libcurl to leave out the header it would
    // otherwise add itself.
    append(headers, "Accept:");
    append(headers, "Expect:");
    append(headers, "CIMProtocolVersion: 1.0");
    append(headers, "CIMOperation: MethodCall");
    append(headers, "CIMMethod: " + header_encode(cim_method));
    append(headers, "CIMObject: " + header_encode(cim_object));

    Collect collect;
    // Takes over the memory handed to give_back; clear drops the old text while in practice
    // keeping the capacity. If the request fails, this buffer goes with collect and the next
    // request starts without one.
    collect.answer.body = std::move(spare_);
    collect.answer.body.clear();
    char errbuf[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // "" ignores the proxy environment variables
    // Keeps libcurl from using signals for time-outs, which matters in a multi-threaded process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs_);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, transferMs_);
    // Turns a status of 400 or more into CURLE_HTTP_RETURNED_ERROR, which the 401 check after the
    // transfer relies on.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl doesn't copy this data, nor the header list below, so both must outlive
    // curl_easy_perform. The explicit size means the body isn't measured by its terminator.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collect);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collect);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    if (e.has_user) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, e.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, e.has_pwd ? e.pwd.c_str() : "");
    }
    if (tls) {
        const bool verify = e.verifyMode != 0;
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
        // The value 2 requires the certificate to match the host name; 0 turns that check off.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
        if (!e.trustStore.empty()) {
            // The named store alone: no system directory beside it.
            curl_easy_setopt(h, CURLOPT_CAINFO, e.trustStore.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
        if (!e.certFile.empty())
            curl_easy_setopt(h, CURLOPT_SSLCERT, e.certFile.c_str());
        if (!e.keyFile.empty())
            curl_easy_setopt(h, CURLOPT_SSLKEY, e.keyFile.c_str());
    }

    const CURLcode res = curl_easy_perform(h);
    // The handle outlives errbuf, a local array, so it must be detached before post returns or
    // throws.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    if (res != CURLE_OK) {
        long http = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &http);
        // Tested first, because the result code alone would give only a general write error.
        if (collect.too_large)
            throw Failure(CMPI_RC_ERR_FAILED,
                          "Answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
        if (res == CURLE_HTTP_RETURNED_ERROR && http == 401)
            throw Failure(CMPI_RC_ERR_FAILED, kBadCredentials);
        throw Failure(CMPI_RC_ERR_FAILED, with_cim_error(curl_easy_strerror(res), collect.answer));
    }
    // An empty body is accepted when a non-zero CIMStatusCode came with it, because the status
    // itself is then the answer.
    if (collect.answer.cim_status_code == 0 && collect.answer.body.empty())
        throw Failure(CMPI_RC_ERR_FAILED, with_cim_error(kNoData, collect.answer));
    // The answer is a member of collect, not a local of its own, so without std::move the whole
    // body would be copied.
    return std::move(collect.answer);
}

}  // namespace xcu::cimclient
