// Framing of HTTP/1.1 requests (RFC 9112) ahead of cpp-httplib: a request is
// handed on only once it is complete and within the limits, so that a worker
// never waits on a socket. Bodies are counted against the limit as they come,
// chunked or not, before they are read; what the framing of a request leaves
// unclear is refused rather than guessed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xcu::cimom::detail {

struct FrameLimits {
    size_t max_body = 4u * 1024u * 1024u;
    size_t max_line = 8192;           // request line, one header line, one chunk-size line
    size_t max_header_bytes = 65536;  // request line and headers (and trailers) together
    size_t max_header_lines = 100;
};

// One request taken from the front of a connection's input, incrementally.
class RequestFramer {
   public:
    enum class State { incomplete, complete, refused };

    explicit RequestFramer(const FrameLimits &limits) : limits_(limits) {}

    // Looks at the input gathered so far. On complete the request, rewritten
    // with one Content-Length and its body decoded, is in request() and its
    // bytes are gone from the input; the framer is then ready for the next.
    // On refused, status() and reason() say why; the connection can't go on.
    State frame(std::string &input);

    bool headers_done() const { return phase_ != Phase::head; }
    // Whether the client waits for "100 Continue" before it sends the body.
    bool wants_continue() const { return expect_continue_ && phase_ != Phase::head; }
    std::string take_request();
    int status() const { return status_; }
    const std::string &reason() const { return reason_; }

   private:
    enum class Phase { head, length, chunk_size, chunk_data, chunk_end, trailers };

    State refuse(int status, std::string reason);
    State parse_head(std::string_view head);
    State body(std::string &input);
    void reset();

    FrameLimits limits_;
    Phase phase_ = Phase::head;
    size_t scanned_ = 0;     // bytes of the head looked at so far
    size_t line_start_ = 0;  // where the line being scanned begins
    size_t head_start_ = 0;  // after the empty lines a request may follow
    size_t lines_ = 0;
    size_t body_length_ = 0;
    size_t chunk_left_ = 0;
    bool expect_continue_ = false;
    std::string head_;  // request line and kept headers, CRLF-ended
    std::string body_;
    std::string request_;
    int status_ = 0;
    std::string reason_;
};

}  // namespace xcu::cimom::detail
