/*
 * Turns the bytes gathered from a connection into one request at a time, resuming where the last
 * call stopped. frame() scans for the end of the head, parse_head() checks it and picks how the
 * body is delimited, and body() consumes the body and builds the rewritten request. phase_ carries
 * the position between calls, so the caller must append to the same input and leave its front
 * alone. A completed request stays in request_ until take_request() or the next completion, while
 * reset() clears the per-request state.
 */
#include "http_front_framing.h"

#include <algorithm>
#include <cctype>

namespace xcu::cimom::detail {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A header name is a token (RFC 9110 5.6.2).
bool is_token(std::string_view s) {
    if (s.empty())
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Digits of a size, or nullopt-like: `over` is set when the value exceeds max.
bool read_number(std::string_view s, int base, size_t max, size_t &value, bool &over) {
    if (s.empty())
        return false;
    value = 0;
    over = false;
    for (char c : s) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                    ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                    : -1;
        if (d < 0)
            return false;
        // Tests before multiplying, so value can't overflow; max must be at least as large as any
        // digit. With base 10 and max 4194304, a value of 419430 accepts a next digit 4 but not 5.
        // The loop goes on after an overflow so that a later bad digit still makes the number
        // invalid rather than too large.
        if (!over && value > (max - static_cast<size_t>(d)) / static_cast<size_t>(base))
            over = true;
        if (!over)
            value = value * static_cast<size_t>(base) + static_cast<size_t>(d);
    }
    return true;
}

}  // namespace

RequestFramer::State RequestFramer::refuse(int status, std::string reason) {
    status_ = status;
    reason_ = std::move(reason);
    return State::refused;
}

// Leaves request_, status_ and reason_ alone: body() calls this right after it has filled
// request_.
void RequestFramer::reset() {
    phase_ = Phase::head;
    scanned_ = line_start_ = head_start_ = lines_ = 0;
    body_length_ = chunk_left_ = 0;
    expect_continue_ = false;
    head_.clear();
    body_.clear();
}

std::string RequestFramer::take_request() {
    std::string out = std::move(request_);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    request_.clear();
    return out;
}

RequestFramer::State RequestFramer::frame(std::string &input) {
    if (phase_ == Phase::head) {
        // scanned_ survives between calls, so a head arriving in small pieces is not scanned again
        // from its start.
        for (; scanned_ < input.size(); ++scanned_) {
            size_t i = scanned_;
            if (input[i] != '\n') {
                // The CR counts towards the limit and the LF does not: with 8192, a line may hold
                // 8191 bytes before its CRLF. Before any line has been counted, the long line is
                // the request line, hence 414.
                if (i - line_start_ >= limits_.max_line)
                    return refuse(lines_ == 0 ? 414 : 431, "a line longer than the limit");
                continue;
            }
            if (i == 0 || input[i - 1] != '\r')
                return refuse(400, "a line that ends without CR");
            // Only the CR lies between the line's start and this LF.
            bool empty = i - line_start_ == 1;
            line_start_ = i + 1;
            if (empty && lines_ == 0) {
                head_start_ = line_start_;  // empty lines before a request are ignored
                continue;
            }
            if (empty) {
                // The view points into input, so parse_head() must copy what it keeps before the
                // erase below.
                State st =
                    parse_head(std::string_view(input).substr(head_start_, i + 1 - head_start_));
                input.erase(0, i + 1);
                scanned_ = 0;
                if (st == State::refused)
                    return st;
                // Part or all of the body may have arrived with the head, so it is tried at once
                // instead of waiting for more input.
                return body(input);
            }
            if (++lines_ > limits_.max_header_lines)
                return refuse(431, "more header lines than the limit");
        }
        if (input.size() - head_start_ > limits_.max_header_bytes)
            return refuse(431, "headers larger than the limit");
        return State::incomplete;
    }
    return body(input);
}

RequestFramer::State RequestFramer::parse_head(std::string_view head) {
    std::string_view line = head.substr(0, head.find("\r\n"));
    size_t sp1 = line.find(' ');
    // Without this guard, npos + 1 would wrap to 0 and restart the search at the front of the
    // line.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces, with a non-empty method and target: "GET / HTTP/1.1" gives sp1 = 3 and
    // sp2 = 5.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos ||
        sp1 == 0 || sp2 == sp1 + 1)
        return refuse(400, "a malformed request line");
    std::string_view method = line.substr(0, sp1);
    std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refuse(400, "an unsupported HTTP version");
    // DSP0200: a server without M-POST answers 501, and the client falls back to POST.
    if (method == "M-POST")
        return refuse(501, "M-POST");
    head_.assign(line);
    head_ += "\r\n";
    bool has_length = false;
    bool chunked = false;
    std::string codings;
    size_t length = 0;
    // frame() has checked that each line ends in CRLF and that an empty line closes the head, so
    // the find below succeeds.
    for (size_t at = line.size() + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string_view h = head.substr(at, end - at);
        at = end + 2;
        if (h.empty())
            break;
        size_t colon = h.find(':');
        // A leading blank would be a folded continuation of the previous header. A blank before
        // the colon fails is_token().
        if (h.front() == ' ' || h.front() == '\t' || colon == std::string_view::npos ||
            !is_token(h.substr(0, colon)))
            return refuse(400, "a malformed header line");
        std::string name = lower(h.substr(0, colon));
        std::string_view value = trim(h.substr(colon + 1));
        if (name == "content-length") {
            size_t n = 0;
            bool over = false;
            if (!read_number(value, 10, limits_.max_body, n, over))
                return refuse(400, "an invalid Content-Length");
            if (over)
                return refuse(413, "a body larger than the limit");
            // Repeated headers with equal values are accepted and collapse into the single one
            // that body() writes.
            if (has_length && n != length)
                return refuse(400, "conflicting Content-Length headers");
            has_length = true;
            length = n;
        } else if (name == "transfer-encoding") {
            // Repeated headers are joined into one list, so two "chunked" headers become
            // "chunked,chunked" and are refused below.
            codings += codings.empty() ? "" : ",";
            codings += lower(value);
        } else if (name == "content-encoding") {
            // Request bodies are taken as sent: nothing is inflated.
            if (lower(value) != "identity")
                return refuse(415, "a compressed body");
        } else if (name == "expect") {
            if (lower(value) != "100-continue")
                return refuse(417, "an unknown expectation");
            expect_continue_ = true;
        } else {
            // Only headers without a branch above are passed on; the framing ones and Expect are
            // dropped.
            head_.append(h);
            head_ += "\r\n";
        }
    }
    if (!codings.empty()) {
        std::string_view rest = codings;
        size_t comma = rest.find(',');
        if (trim(rest.substr(0, comma)) != "chunked" || comma != std::string_view::npos)
            return refuse(501, "a transfer coding other than chunked");
        // RFC 9112 6.1: both framings at once may be an attempt to smuggle a request.
        if (has_length)
            return refuse(400, "both Content-Length and Transfer-Encoding");
        chunked = true;
    }
    // The extra line is the Content-Length that body() adds. With a limit of 100, the request line
    // and at most 98 received headers pass.
    if (lines_ + 1 > limits_.max_header_lines)
        return refuse(431, "more header lines than the limit");
    // Without a Content-Length this is 0, and body() completes at once with an empty body.
    body_length_ = length;
    phase_ = chunked ? Phase::chunk_size : Phase::length;
    return State::incomplete;
}

RequestFramer::State RequestFramer::body(std::string &input) {
    // Counts the bytes consumed in this call; they are erased together after the loop.
    size_t pos = 0;
    State st = State::incomplete;
    while (st == State::incomplete) {
        if (phase_ == Phase::length) {
            // Nothing is consumed until the whole body is there, so input keeps growing up to that
            // length.
            if (input.size() < body_length_)
                break;
            body_.assign(input, 0, body_length_);
            pos = body_length_;
            st = State::complete;
        } else if (phase_ == Phase::chunk_data) {
            // Chunk data is moved out as it arrives, and chunk_left_ remembers what is still owed
            // across calls.
            size_t n = std::min(chunk_left_, input.size() - pos);
            body_.append(input, pos, n);
            pos += n;
            chunk_left_ -= n;
            if (chunk_left_ > 0)
                break;
            phase_ = Phase::chunk_end;
        } else if (phase_ == Phase::chunk_end) {
            if (input.size() - pos < 2)
                break;
            if (input.compare(pos, 2, "\r\n") != 0)
                return refuse(400, "a chunk without its CRLF");
            pos += 2;
            phase_ = Phase::chunk_size;
        } else {
            size_t eol = input.find("\r\n", pos);
            if (eol == std::string::npos) {
                if (input.size() - pos > limits_.max_line)
                    return refuse(400, "a chunk line longer than the limit");
                break;
            }
            std::string_view line(input.data() + pos, eol - pos);
            pos = eol + 2;
            if (phase_ == Phase::trailers) {
                if (line.empty()) {
                    st = State::complete;
                } else if (++lines_ > limits_.max_header_lines) {
                    return refuse(431, "more trailer lines than the limit");
                }
                // Trailers are counted, on top of the head's lines, and then discarded. After the
                // empty line, st ends the loop.
                continue;
            }
            // A chunk extension is ignored: "1A;x=1" is read as 1A, which is 26 bytes.
            std::string_view digits = trim(line.substr(0, line.find(';')));
            size_t n = 0;
            bool over = false;
            if (!read_number(digits, 16, limits_.max_body, n, over))
                return refuse(400, "an invalid chunk size");
            // Each earlier chunk passed this test, so body_ never exceeds max_body and the
            // subtraction can't wrap. With 4194000 bytes held of 4194304, a chunk of 130 hex (304)
            // fits and 131 hex does not.
            if (over || n > limits_.max_body - body_.size())
                return refuse(413, "a body larger than the limit");
            chunk_left_ = n;
            // A zero-sized chunk ends the data, but the request completes only at the empty line
            // after any trailers.
            phase_ = n == 0 ? Phase::trailers : Phase::chunk_data;
        }
    }
    // Bytes after the request stay at the front of input, where the next frame() call starts on
    // them.
    input.erase(0, pos);
    if (st == State::complete) {
        request_ = std::move(head_);
        // The length is that of the decoded body, so a chunked request leaves here looking like
        // one sent with a plain length.
        request_ += "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
        request_ += body_;
        reset();
    }
    return st;
}

}  // namespace xcu::cimom::detail
