// The scanner's small steps: blanks, quotes, tag starts, attributes, the
// superclass and entity references. Every step stops at the terminating zero
// byte of the text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "mof_scan.h"
#include "xcu/c_guard.h"
#include "xcu/strcopy.h"
#include "xcuschema/class_parse.h"

namespace xcu::schema {

namespace {

// The terminating zero is not a blank, which is what stops skip_blank() at the end of the text.
bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Copies the quoted value that follows p into buf; the position behind its
// closing quote, or the end of the text when a quote is missing.
const char *take_value(const char *p, char *buf, size_t len, bool &cut) {
    // p stands on the attribute's name, so the first double quote from there opens the value.
    const char *open = std::strchr(p, '"');
    if (open == nullptr) {
        // The end of the text stops the loop in read_attributes(), so a missing quote looks to its
        // callers like a tag without ">".
        return p + std::strlen(p);
    }
    const char *close = std::strchr(open + 1, '"');
    if (close == nullptr) {
        return open + std::strlen(open);
    }
    // In NAME="Load" the quotes are at 5 and 10, which gives 10 - 5 - 1 = 4 characters.
    const size_t n = static_cast<size_t>(close - open - 1);
    // With a null buffer or no room the value is passed over without being copied, and cut stays
    // as it was.
    if (buf != nullptr && len > 0) {
        if (xcu_strncopy(buf, len, open + 1, n) >= len) {
            cut = true;
        }
    }
    return skip_blank(close + 1);
}

struct Entity {
    const char *text;
    size_t len;
    char replacement;  // '\0': left out
};

// No entry is a prefix of another, so their order does not affect the result.
constexpr Entity kEntities[] = {
    {"&gt;", 4, '>'}, {"&lt;", 4, '<'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '\0'},
};

}  // namespace

// Walks the tag up to its ">" or the zero byte. A value that belongs to name1 or name2 is jumped
// over whole, so a ">" inside it does not end the walk. If a name occurs twice, the later value
// replaces the earlier one; cut, once true, stays true.
AttributeRead read_attributes(const char *text, const char *name1, char *buf1, size_t len1,
                              const char *name2, char *buf2, size_t len2) {
    AttributeRead r{skip_blank(text), false};
    // A null or empty name has length 0 and gets -1 as its first letter. tolower() of an unsigned
    // char cannot give -1 here, so such a name matches nowhere.
    const size_t n1 = name1 != nullptr ? std::strlen(name1) : 0;
    const size_t n2 = name2 != nullptr ? std::strlen(name2) : 0;
    // The first letters, in lower case, spare a comparison at most positions.
    const int first1 = n1 > 0 ? std::tolower(static_cast<unsigned char>(name1[0])) : -1;
    const int first2 = n2 > 0 ? std::tolower(static_cast<unsigned char>(name2[0])) : -1;
    // p is another name for r.end, so each step forward also moves the position that is returned.
    const char *&p = r.end;
    while (*p != '\0' && *p != '>') {
        const int c = std::tolower(static_cast<unsigned char>(*p));
        if (c == first1 && strncasecmp(p, name1, n1) == 0) {
            p = take_value(p, buf1, len1, r.cut);
        } else if (c == first2 && strncasecmp(p, name2, n2) == 0) {
            p = take_value(p, buf2, len2, r.cut);
        } else {
            ++p;
        }
    }
    return r;
}

long read_super_class(const char *class_xml, char *buf, size_t len) {
    const char *p = std::strstr(class_xml, "SUPERCLASS=");
    if (p == nullptr) {
        return -1;
    }
    const char *open = std::strchr(p, '"');
    const char *close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close == nullptr) {
        return -1;
    }
    const size_t n = static_cast<size_t>(close - open - 1);
    xcu_strncopy(buf, len, open + 1, n);
    // The length is that of the whole name even when buf was too small, so a caller can detect a
    // cut copy by comparing it with len.
    return static_cast<long>(n);
}

namespace {

// Characters a quoted MOF string cannot hold as they are.
bool special(char c, bool quoted) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as control characters.
    return c == '&' || (quoted && (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20));
}

// A line end or other control character inside a quoted MOF string, as its
// escape sequence.
void append_control(std::string &out, char c) {
    switch (c) {
        case '\n':
            out.append("\\n");
            return;
        case '\r':
            out.append("\\r");
            return;
        case '\t':
            out.append("\\t");
            return;
        default: {
            char hex[8];
            // The byte 0x01 becomes \x0001, six characters and a zero byte in a buffer of eight.
            // MOF reads up to four hex digits, so writing all four keeps a following letter or
            // digit out of the escape.
            std::snprintf(hex, sizeof hex, "\\x%04X", static_cast<unsigned char>(c));
            out.append(hex);
        }
    }
}

}  // namespace

// Resolves XML entities and, for quoted text, adds MOF escapes. Ordinary characters are copied in
// runs. A replacement is not scanned again: "&amp;lt;" becomes "&lt;" and not "<".
void append_escaped(std::string &out, const char *text, size_t len, bool quoted) {
    const char *const end = text + len;
    const char *p = text;
    while (p < end) {
        const char *run = p;
        while (p < end && !special(*p, quoted)) {
            ++p;
        }
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) {
            break;
        }
        if (*p != '&') {
            if (*p == '\\') {
                // A double quote matches neither branch and is dropped, just as &quot; is by its
                // empty replacement.
                out.append("\\\\");
            } else if (*p != '"') {
                append_control(out, *p);
            }
            ++p;
            continue;
        }
        const Entity *found = nullptr;
        for (const Entity &e : kEntities) {
            // The text ends at end, not at a zero byte, so the remaining length is checked before
            // memcmp() may read e.len bytes.
            if (static_cast<size_t>(end - p) >= e.len && std::memcmp(p, e.text, e.len) == 0) {
                found = &e;
                break;
            }
        }
        // An unknown entity or a numeric reference such as &#10; stays as written: the "&" is
        // copied here and the rest follows as ordinary text.
        if (found == nullptr) {
            out.push_back('&');
            ++p;
            continue;
        }
        if (found->replacement != '\0') {
            out.push_back(found->replacement);
        }
        p += found->len;
    }
}

}  // namespace xcu::schema

extern "C" const char *skip_blank(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    while (xcu::schema::is_blank(*text)) {
        ++text;
    }
    return text;
}

extern "C" const char *find_quotation_mark(const char *text) {
    return text != nullptr ? std::strchr(text, '"') : nullptr;
}

// Returns text itself when it already stands on "<"; to move on from a tag, callers pass the
// position plus one.
extern "C" const char *find_tag_start(const char *text) {
    return text != nullptr ? std::strchr(text, '<') : nullptr;
}

// Only the first six letters count, in any case, so a longer type name that begins with "string"
// is quoted too.
extern "C" int check_quot(const char *type) {
    return type != nullptr && strncasecmp(type, "string", 6) == 0 ? 1 : 0;
}

extern "C" const char *get_xml_attributes(const char *text, const char *name1, char *buf1, int len1,
                                          const char *name2, char *buf2, int len2) {
    if (text == nullptr) {
        return nullptr;
    }
    // A length of zero or less becomes 0, which turns off copying for that value. Only the end
    // position is returned, not whether a value was cut.
    return xcu::schema::read_attributes(text, name1, buf1, len1 > 0 ? len1 : 0, name2, buf2,
                                        len2 > 0 ? len2 : 0)
        .end;
}

extern "C" char *get_super_class(const char *class_xml) {
    if (class_xml == nullptr) {
        return nullptr;
    }
    char name[XCU_ATTR_LEN];
    if (xcu::schema::read_super_class(class_xml, name, sizeof name) < 0) {
        return nullptr;
    }
    // The copy is allocated with strdup() and belongs to the caller, who releases it with free().
    return strdup(name);
}

extern "C" void xml_escape(FILE *out, const char *text, int len) {
    if (out == nullptr || text == nullptr || len <= 0) {
        return;
    }
    xcu::c_guard([&] {
        std::string escaped;
        // Unquoted mode only resolves entities; quotes, backslashes and line ends pass through
        // unchanged. The text needs no terminating zero because len sets its end.
        xcu::schema::append_escaped(escaped, text, static_cast<size_t>(len), false);
        std::fwrite(escaped.data(), 1, escaped.size(), out);
    });
}
