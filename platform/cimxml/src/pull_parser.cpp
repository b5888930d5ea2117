// The pull parser of answers: a strict subset of XML read without a tree.
#include "pull_parser.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xcu::cimxml::detail {

namespace {

enum : unsigned char {
    kNameStart = 1,
    kName = 2,
    kSpace = 4,
};

constexpr std::array<unsigned char, 256> classes() {
    std::array<unsigned char, 256> t{};
    for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kNameStart | kName;
    t['_'] = t[':'] = kNameStart | kName;
    for (unsigned c = '0'; c <= '9'; ++c) t[c] = kName;
    t['-'] = t['.'] = kName;
    t[' '] = t['\t'] = t['\n'] = kSpace;
    return t;
}
constexpr std::array<unsigned char, 256> kClasses = classes();

bool has(char c, unsigned char cls) noexcept {
    return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

const char *skip_space(const char *p, const char *end) noexcept {
    while (p != end && has(*p, kSpace)) ++p;
    return p;
}

const char *skip_name(const char *p, const char *end) noexcept {
    while (p != end && has(*p, kName)) ++p;
    return p;
}

// The bytes a scan of text or of an attribute value stops at: the end (the
// quote or '<'), a reference, and the control characters up to '\r', among
// them those pugixml changes (line ends, and in attribute values tabs) or
// stops at (the terminator).
bool stops(char c, char end_mark) noexcept {
    return c == end_mark || c == '&' || c == '<' ||
           static_cast<unsigned char>(c) <= static_cast<unsigned char>('\r');
}

// The first byte from p on that stops a scan (see stops), or end. Values and
// texts are mostly longer than a few bytes: they are scanned 16 at a time.
const char *next_stop(const char *p, const char *const end, char end_mark) noexcept {
#ifdef __SSE2__
    const __m128i mark = _mm_set1_epi8(end_mark);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, cr), x);  // x <= '\r'
        const __m128i m =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, mark), _mm_cmpeq_epi8(x, amp)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, lt), control));
        if (const int bits = _mm_movemask_epi8(m))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
#endif
    while (p != end && !stops(*p, end_mark)) ++p;
    return p;
}

// Scans from p to the first end_mark (the quote of an attribute value, or
// '<' after text), noting a reference; false for what the parser refuses.
// tabs_and_lines: whether tabs and line feeds may stand in what is scanned.
bool scan(const char *&p, const char *const end, char end_mark, bool tabs_and_lines,
          bool &escaped) noexcept {
    for (;;) {
        p = next_stop(p, end, end_mark);
        if (p == end)
            return false;
        const char c = *p;
        if (c == end_mark)
            return true;
        if (c == '&')
            escaped = true;
        else if (c == '<' || c == '\r' || c == '\0' ||
                 (!tabs_and_lines && (c == '\t' || c == '\n')))
            return false;
        ++p;
    }
}

bool starts(const char *p, const char *end, std::string_view with) noexcept {
    return static_cast<std::size_t>(end - p) >= with.size() &&
           std::memcmp(p, with.data(), with.size()) == 0;
}

void append_utf8(std::string &out, unsigned u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The character of the reference &#...; whose digits begin at p, and the end
// of the reference; 0 for none that unescape accepts.
unsigned character(const char *&p, const char *end) noexcept {
    // pugixml reads only a lower-case x as hexadecimal.
    const bool hex = p != end && *p == 'x';
    if (hex)
        ++p;
    unsigned u = 0;
    const char *const first = p;
    for (; p != end && *p != ';'; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else
            return 0;
        u = u * (hex ? 16 : 10) + digit;
        if (u > 0x10FFFF)  // also keeps u from wrapping
            return 0;
    }
    if (p == end || p == first || (u >= 0xD800 && u <= 0xDFFF))
        return 0;
    ++p;
    return u;
}

}  // namespace

bool unescape(std::string_view raw, std::string &out) {
    static constexpr struct {
        std::string_view name;
        char c;
    } kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    const char *p = raw.data();
    const char *const end = p + raw.size();
    for (;;) {
        const char *amp =
            static_cast<const char *>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        if (amp == nullptr) {
            out.append(p, end);
            return true;
        }
        out.append(p, amp);
        p = amp + 1;
        if (p != end && *p == '#') {
            ++p;
            const unsigned u = character(p, end);
            if (u == 0)
                return false;
            append_utf8(out, u);
            continue;
        }
        bool known = false;
        for (const auto &e : kEntities)
            if (starts(p, end, e.name)) {
                out += e.c;
                p += e.name.size();
                known = true;
                break;
            }
        if (!known)
            return false;
    }
}

PullParser::PullParser(std::string_view document, std::size_t max_depth)
    : p_(document.data()), end_(document.data() + document.size()), max_depth_(max_depth) {
    open_.reserve(16);
}

PullParser::Token PullParser::refuse() noexcept {
    refused_ = true;
    return Token::Refused;
}

// White space, the XML declaration (which pugixml skips with the decoder's
// options), white space, up to the root's '<'.
bool PullParser::prolog() noexcept {
    p_ = skip_space(p_, end_);
    if (starts(p_, end_, "<?xml") && end_ - p_ > 5 && has(p_[5], kSpace)) {
        const char *close = p_ + 5;
        while (close != end_ && !starts(close, end_, "?>")) {
            if (*close == '\r' || *close == '\0')
                return false;
            ++close;
        }
        if (close == end_)
            return false;
        p_ = skip_space(close + 2, end_);
    }
    return end_ - p_ >= 2 && *p_ == '<' && has(p_[1], kNameStart);
}

PullParser::Token PullParser::next() {
    if (refused_)
        return Token::Refused;
    if (closing_) {
        closing_ = false;
        name_ = open_.back();
        open_.pop_back();
        return Token::Close;
    }
    if (!started_) {
        started_ = true;
        if (!prolog())
            return refuse();
        return open();
    }
    if (open_.empty()) {
        if (skip_space(p_, end_) != end_)
            return refuse();
        return Token::End;
    }
    if (p_ == end_)
        return refuse();
    if (*p_ != '<')
        return text();
    if (end_ - p_ >= 2 && p_[1] == '/')
        return close();
    if (end_ - p_ >= 2 && has(p_[1], kNameStart))
        return open();
    return refuse();
}

PullParser::Token PullParser::next_tag() {
    for (;;) {
        const Token t = next();
        if (t != Token::Text)
            return t;
        if (skip_space(text_.data(), text_.data() + text_.size()) != text_.data() + text_.size())
            return refuse();
    }
}

PullParser::Token PullParser::text() noexcept {
    const char *const start = p_;
    escaped_ = false;
    if (!scan(p_, end_, '<', true, escaped_))
        return refuse();
    text_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return Token::Text;
}

PullParser::Token PullParser::open() {
    const char *const name = p_ + 1;
    p_ = skip_name(name, end_);
    name_ = std::string_view(name, static_cast<std::size_t>(p_ - name));
    attribute_count_ = 0;
    for (;;) {
        if (p_ == end_)
            return refuse();
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/') {
            if (end_ - p_ < 2 || p_[1] != '>')
                return refuse();
            p_ += 2;
            closing_ = true;
            break;
        }
        // An attribute, after white space.
        if (!has(*p_, kSpace))
            return refuse();
        p_ = skip_space(p_, end_);
        if (p_ == end_ || *p_ == '>' || *p_ == '/')
            continue;
        if (!has(*p_, kNameStart) || attribute_count_ == kMaxAttributes)
            return refuse();
        const char *const attribute = p_;
        p_ = skip_name(p_, end_);
        const std::string_view attribute_name(attribute, static_cast<std::size_t>(p_ - attribute));
        if (end_ - p_ < 2 || *p_ != '=' || (p_[1] != '"' && p_[1] != '\''))
            return refuse();
        const char quote = p_[1];
        const char *const value = p_ + 2;
        p_ = value;
        bool escaped = false;
        if (!scan(p_, end_, quote, false, escaped))
            return refuse();
        attributes_[attribute_count_++] = Attribute{
            attribute_name, std::string_view(value, static_cast<std::size_t>(p_ - value)), escaped};
        ++p_;
    }
    if (open_.size() == max_depth_)
        return refuse();
    open_.push_back(name_);
    return Token::Open;
}

PullParser::Token PullParser::close() noexcept {
    // The name must be the open element's, ended by '>' (which no name holds).
    const std::string_view open = open_.back();
    const char *const name = p_ + 2;
    if (static_cast<std::size_t>(end_ - name) <= open.size() ||
        std::memcmp(name, open.data(), open.size()) != 0 || name[open.size()] != '>')
        return refuse();
    p_ = name + open.size() + 1;
    name_ = open;
    open_.pop_back();
    return Token::Close;
}

}  // namespace xcu::cimxml::detail
