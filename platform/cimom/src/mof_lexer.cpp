/*
 * Turns MOF text into tokens, one for each call of next(), until an end token reports that the
 * text is used up. next() skips blanks and comments, picks the token by its first character and
 * hands strings, characters and numbers to their own methods. These share the position and the
 * line counter, so each must leave the position just behind what it consumed. Malformed input ends
 * in a MofError with the source name and line.
 */
#include "cimom/mof_lexer.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace xcu::cimom {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as letters, so UTF-8 names pass through byte by byte. The cast is
// needed because plain char may be signed and such bytes would then compare as negative.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

unsigned hex_value(char c) {
    if (is_digit(c))
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Three bytes are enough, because the code points come from lex_escape, whose hex form takes at
// most four digits and so ends at 0xFFFF. For example, 0xE9 becomes the bytes C3 A9.
void append_utf8(std::string &out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

MofLexer::MofLexer(std::string_view text, std::string source)
    : text_(text), source_(std::move(source)) {}

void MofLexer::fail(const std::string &what) const { throw MofError(source_, line_, what); }

void MofLexer::skip_blanks_and_comments() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (text_.substr(pos_, 2) == "//") {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        } else if (text_.substr(pos_, 2) == "/*") {
            // The search starts behind the opening pair, so its star can't also close the comment.
            // line_ moves only once the end is found, so an unterminated comment is reported at
            // the line where it starts.
            size_t end = text_.find("*/", pos_ + 2);
            if (end == std::string_view::npos)
                fail("unterminated comment");
            for (size_t i = pos_; i < end; ++i) {
                if (text_[i] == '\n')
                    ++line_;
            }
            pos_ = end + 2;
        } else {
            return;
        }
    }
}

Token MofLexer::next() {
    skip_blanks_and_comments();
    Token t;
    t.line = line_;
    if (pos_ >= text_.size())
        return t;
    char c = text_[pos_];
    if (c == '"')
        return lex_string();
    if (c == '\'')
        return lex_char();
    // A sign or dot begins a number only when a digit or another dot follows; otherwise it ends in
    // the unexpected character error.
    if (is_digit(c) || ((c == '-' || c == '+' || c == '.') && pos_ + 1 < text_.size() &&
                        (is_digit(text_[pos_ + 1]) || text_[pos_ + 1] == '.'))) {
        return lex_number();
    }
    if (is_ident_start(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
        t.kind = TokenKind::identifier;
        t.text = std::string(text_.substr(start, pos_ - start));
        return t;
    }
    if (c == '$') {
        size_t start = ++pos_;
        while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
        if (pos_ == start)
            fail("alias without a name");
        t.kind = TokenKind::alias;
        t.text = std::string(text_.substr(start, pos_ - start));
        return t;
    }
    static constexpr std::string_view kPunct = "(){}[];,:=#";
    if (kPunct.find(c) != std::string_view::npos) {
        ++pos_;
        t.kind = TokenKind::punct;
        t.text = std::string(1, c);
        return t;
    }
    fail("unexpected character");
}

unsigned MofLexer::lex_escape() {
    // pos_ is behind the backslash.
    if (pos_ >= text_.size())
        fail("unterminated escape");
    char e = text_[pos_++];
    switch (e) {
        case 'b':
            return '\b';
        case 't':
            return '\t';
        case 'n':
            return '\n';
        case 'f':
            return '\f';
        case 'r':
            return '\r';
        case '"':
            return '"';
        case '\'':
            return '\'';
        case '\\':
            return '\\';
        case 'x':
        case 'X': {
            unsigned v = 0;
            int digits = 0;
            // Stops after four digits even when more follow: \x00e9a gives 0xE9 and then a plain
            // a.
            while (digits < 4 && pos_ < text_.size() && is_hex(text_[pos_])) {
                v = v * 16 + hex_value(text_[pos_++]);
                ++digits;
            }
            // Zero is refused, so no escape can put a NUL byte into the token text.
            if (digits == 0 || v == 0)
                fail("bad \\x escape");
            return v;
        }
        default:
            fail("unknown escape");
    }
}

Token MofLexer::lex_string() {
    Token t;
    t.kind = TokenKind::string;
    t.line = line_;
    ++pos_;
    while (true) {
        // A raw newline is an error, so a string token stays on one line. Longer texts are written
        // as adjacent strings, which the parser joins.
        if (pos_ >= text_.size() || text_[pos_] == '\n')
            fail("unterminated string");
        char c = text_[pos_++];
        if (c == '"')
            break;
        if (c == '\\') {
            append_utf8(t.text, lex_escape());
        } else {
            t.text += c;
        }
    }
    return t;
}

Token MofLexer::lex_char() {
    Token t;
    t.kind = TokenKind::character;
    t.line = line_;
    ++pos_;
    if (pos_ >= text_.size())
        fail("unterminated character");
    char c = text_[pos_++];
    if (c == '\\') {
        append_utf8(t.text, lex_escape());
    } else if (c == '\'' || c == '\n') {
        fail("empty character");
    } else {
        t.text = std::string(1, c);
    }
    if (pos_ >= text_.size() || text_[pos_] != '\'')
        fail("unterminated character");
    ++pos_;
    return t;
}

Token MofLexer::lex_number() {
    Token t;
    t.line = line_;
    size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+')
        negative = text_[pos_++] == '-';
    size_t digits_start = pos_;
    // Takes in all letters and digits that follow, so 12abc is one bad number and not a number and
    // a name. A sign inside belongs to the number only right behind an e, as in 1.5e-3.
    while (pos_ < text_.size() && (is_ident_char(text_[pos_]) || text_[pos_] == '.' ||
                                   ((text_[pos_] == '-' || text_[pos_] == '+') &&
                                    (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')))) {
        ++pos_;
    }
    std::string_view body = text_.substr(digits_start, pos_ - digits_start);
    std::string_view whole = text_.substr(start, pos_ - start);
    if (body.empty())
        fail("bad number");

    if (body.find('.') != std::string_view::npos ||
        body.find_first_of("eE") != std::string_view::npos) {
        if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X'))
            fail("bad number");
        std::string copy(whole);
        char *end = nullptr;
        errno = 0;
        double d = std::strtod(copy.c_str(), &end);
        (void)d;
        // strtod must use up the whole text, which refuses forms such as 1.2.3. Its value is
        // dropped because the token carries the text as written.
        if (end != copy.c_str() + copy.size() || errno == ERANGE)
            fail("bad real number");
        t.kind = TokenKind::real;
        t.text = copy;
        return t;
    }

    unsigned base = 10;
    std::string_view digits = body;
    // The order of the tests matters: 0x1b is hexadecimal 27 and not binary, and 0101b is binary 5
    // and not octal. After those a leading zero means octal, so 017 is 15, while a lone 0 stays
    // decimal.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        digits = body.substr(2);
    } else if (body.size() > 1 && (body.back() == 'b' || body.back() == 'B')) {
        base = 2;
        digits = body.substr(0, body.size() - 1);
    } else if (body.size() > 1 && body[0] == '0') {
        base = 8;
        digits = body.substr(1);
    }
    unsigned long long v = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (base == 16 && is_hex(c)) {
            d = hex_value(c);
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < base) {
            d = static_cast<unsigned>(c - '0');
        } else {
            fail("bad integer");
        }
        // Tests before multiplying, so v can't wrap. In base 10 with v at 1844674407370955161, a
        // next digit of 5 gives the largest 64-bit value and a 6 is refused.
        if (v > (std::numeric_limits<unsigned long long>::max() - d) / base)
            fail("integer out of range");
        v = v * base + d;
    }
    // v is the magnitude, so a negative number may reach 9223372036854775808, one more than the
    // largest long long.
    if (negative &&
        v > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1) {
        fail("integer out of range");
    }
    t.kind = TokenKind::integer;
    // Minus zero becomes plain 0, which keeps it valid for the unsigned types in the parser.
    t.negative = negative && v != 0;
    t.text = (t.negative ? "-" : "") + std::to_string(v);
    return t;
}

}  // namespace xcu::cimom
