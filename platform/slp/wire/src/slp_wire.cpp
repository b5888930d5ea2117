/*
 * Turns SLPv2 messages into bytes and back. Reading takes two stages: read_message checks the
 * header and yields the body as a view into the caller's datagram, which must outlive it, and the
 * body reader for that function then takes the view apart. Readers share a cursor whose failure is
 * sticky, so fields are read in a row and judged once at the end. Building runs the other way:
 * header first, then the body fields in wire order, and a last step that patches in the total
 * length or gives an empty vector when something did not fit.
 */
#include "slpwire/slp_wire.h"

#include <arpa/inet.h>

#include <cassert>

namespace xcu::slp {
namespace {

// Reads big-endian fields and length-prefixed strings from a bounded span;
// any read past the end fails and poisons the reader.
class Reader {
   public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    // False after a failed read too, so this one test covers both truncation and trailing bytes.
    bool at_end() const { return ok_ && pos_ == bytes_.size(); }
    size_t left() const {
        assert(pos_ <= bytes_.size());
        return ok_ ? bytes_.size() - pos_ : 0;
    }

    // A failed read returns 0 and leaves pos_ where it was, so callers must consult ok() or
    // at_end() before they trust a zero. With width 2 the bytes 01 AB give 0x01, then 0x01AB,
    // which is 427.
    uint32_t uint(size_t width) {
        if (!ok_ || width > left()) {
            ok_ = false;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            v = v << 8 | bytes_[pos_ + i];
        }
        pos_ += width;
        return v;
    }

    // A 2-byte length and that many bytes; a NUL byte inside is malformed,
    // since every such field is handed on as a C text.
    std::string string16() {
        size_t n = uint(2);
        return text(n);
    }

    // Called directly when the caller has already consumed the length itself, as read_srvtyperqst
    // does.
    std::string text(size_t n) {
        if (!ok_ || n > left()) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(bytes_.data() + pos_), n);
        if (s.find('\0') != std::string::npos) {
            ok_ = false;
            return {};
        }
        pos_ += n;
        return s;
    }

    void skip(size_t n) {
        if (!ok_ || n > left()) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }

    // Authentication blocks (RFC 2608 section 9.2): each states its whole
    // length, which must cover at least its fixed part and stay inside.
    void auth_blocks(size_t count) {
        for (size_t i = 0; i < count && ok_; ++i) {
            uint(2);  // block structure descriptor
            size_t len = uint(2);
            // The 4 bytes just read count towards len, so a block of 10 skips 6 more. Without this
            // test a len below 4 would wrap around in the subtraction. A failed length read gives
            // 0 and ends here as well.
            if (len < 10) {
                ok_ = false;
                return;
            }
            skip(len - 4);
        }
    }

   private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends big-endian fields to a growing buffer. A value that does not fit only clears ok_; later
// calls may still append, and finish() then discards the whole message.
class Writer {
   public:
    void uint(uint32_t v, size_t width) {
        assert(width >= 1 && width <= 4);
        // Width 4 is left out because shifting a 32-bit value by 32 bits is undefined. A count of
        // 70000 in 2 bytes fails here, since 70000 >> 16 is 1.
        if (width < 4 && v >> (8 * width) != 0) {
            ok_ = false;  // a count or code too large for its field
            return;
        }
        for (size_t i = width; i > 0; --i) {
            out_.push_back(uint8_t(v >> (8 * (i - 1))));
        }
    }
    void string16(std::string_view s) {
        // Tested on the full size, before the cast below could drop high bits.
        if (s.size() > 0xFFFF) {
            ok_ = false;
            return;
        }
        uint(uint32_t(s.size()), 2);
        out_.insert(out_.end(), s.begin(), s.end());
    }

    // Header with a placeholder length, patched by finish().
    void header(uint8_t function, const Header &h) {
        // The function comes from the parameter, not from h.function, so a reply can be built from
        // the request's own header.
        uint(2, 1);
        uint(function, 1);
        uint(0, 3);
        uint(h.flags, 2);
        // Offset of the first extension; 0 means none, as no builder here writes one.
        uint(0, 3);
        uint(h.xid, 2);
        string16(h.lang);
    }

    // Moves the buffer out, so a Writer is good for one message.
    std::vector<uint8_t> finish() {
        if (!ok_ || out_.size() > 0xFFFFFF) {
            return {};
        }
        assert(out_.size() >= 5);  // header() came first
        size_t n = out_.size();
        // The length covers the whole message, header included: 1400 bytes is 0x000578 and is
        // stored as 00 05 78.
        out_[2] = uint8_t(n >> 16);
        out_[3] = uint8_t(n >> 8);
        out_[4] = uint8_t(n);
        return std::move(out_);
    }

   private:
    std::vector<uint8_t> out_;
    bool ok_ = true;
};

// Last step of the body readers: hands value on only if no read failed and the body was used up
// exactly.
template <typename T>
std::optional<T> done(const Reader &r, T value) {
    if (!r.at_end()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Message> read_message(std::span<const uint8_t> datagram) {
    Reader r(datagram);
    // An empty datagram also ends here, because the failed read gives 0.
    if (r.uint(1) != 2) {
        return std::nullopt;
    }
    Message m;
    m.header.function = uint8_t(r.uint(1));
    size_t length = r.uint(3);
    m.header.flags = uint16_t(r.uint(2));
    size_t next_ext = r.uint(3);
    m.header.xid = uint16_t(r.uint(2));
    m.header.lang = r.string16();
    if (!r.ok() || length != datagram.size()) {
        return std::nullopt;
    }
    if (m.header.function < kSrvRqst || m.header.function > kSAAdvert) {
        return std::nullopt;
    }
    if ((m.header.flags & ~(kOverflow | kFresh | kRequestMcast)) != 0) {
        return std::nullopt;
    }
    // What has been consumed so far is the 14 fixed bytes plus the language tag, so with "en" the
    // body starts at 16.
    size_t body_start = datagram.size() - r.left();
    size_t body_end = datagram.size();
    if (next_ext != 0) {
        // The chain must stay inside the message, after the body start, and
        // move forward, so that it ends.
        if (next_ext < body_start) {
            return std::nullopt;
        }
        // The body readers refuse leftover bytes, so the body has to stop exactly where the first
        // extension begins.
        body_end = next_ext;
        size_t at = next_ext;
        while (at != 0) {
            // An extension opens with a 2-byte ID and the 3-byte offset of the next one, both
            // counted from the start of the message.
            if (at + 5 > datagram.size()) {
                return std::nullopt;
            }
            uint16_t id = uint16_t(datagram[at] << 8 | datagram[at + 1]);
            size_t next =
                size_t(datagram[at + 2]) << 16 | size_t(datagram[at + 3]) << 8 | datagram[at + 4];
            if (id >= 0x4000 && id <= 0x7FFF) {
                m.header.mandatory_extension = true;
            }
            // The next extension may not overlap this one's 5 opening bytes: from 40, an offset of
            // 44 is refused and 45 accepted. As at grows each round, the loop ends.
            if (next != 0 && next < at + 5) {
                return std::nullopt;
            }
            at = next;
        }
    }
    m.body = datagram.subspan(body_start, body_end - body_start);
    return m;
}

std::optional<SrvRqst> read_srvrqst(std::span<const uint8_t> body) {
    Reader r(body);
    SrvRqst m;
    m.prlist = r.string16();
    m.service_type = r.string16();
    m.scopes = r.string16();
    m.predicate = r.string16();
    m.spi = r.string16();
    return done(r, std::move(m));
}

std::optional<AttrRqst> read_attrrqst(std::span<const uint8_t> body) {
    Reader r(body);
    AttrRqst m;
    m.prlist = r.string16();
    m.url = r.string16();
    m.scopes = r.string16();
    m.tags = r.string16();
    m.spi = r.string16();
    return done(r, std::move(m));
}

std::optional<SrvTypeRqst> read_srvtyperqst(std::span<const uint8_t> body) {
    Reader r(body);
    SrvTypeRqst m;
    m.prlist = r.string16();
    size_t na = r.uint(2);
    // 0xFFFF is a marker here and not a length, so no authority text follows it and the scopes
    // come next.
    if (na == 0xFFFF) {
        m.all_authorities = true;
    } else {
        m.naming_authority = r.text(na);
    }
    m.scopes = r.string16();
    return done(r, std::move(m));
}

std::optional<SrvRply> read_srvrply(std::span<const uint8_t> body) {
    Reader r(body);
    SrvRply m;
    m.error = uint16_t(r.uint(2));
    if (!r.ok()) {
        return std::nullopt;
    }
    if (m.error != kOk) {
        return m;  // the rest of an error reply may be cut short (RFC 2608 section 7)
    }
    size_t count = r.uint(2);
    // The count is only a claim. Nothing is reserved for it, and the first failed read ends the
    // loop, so 65535 entries announced in a short body cost little.
    for (size_t i = 0; i < count && r.ok(); ++i) {
        UrlEntry e;
        r.uint(1);  // reserved
        e.lifetime = uint16_t(r.uint(2));
        e.url = r.string16();
        r.auth_blocks(r.uint(1));
        if (r.ok()) {
            m.urls.push_back(std::move(e));
        }
    }
    return done(r, std::move(m));
}

std::optional<AttrRply> read_attrrply(std::span<const uint8_t> body) {
    Reader r(body);
    AttrRply m;
    m.error = uint16_t(r.uint(2));
    if (!r.ok()) {
        return std::nullopt;
    }
    // As in read_srvrply, whatever follows a nonzero code is ignored, not checked.
    if (m.error != kOk) {
        return m;
    }
    m.attrs = r.string16();
    r.auth_blocks(r.uint(1));
    return done(r, std::move(m));
}

std::optional<SAAdvert> read_saadvert(std::span<const uint8_t> body) {
    Reader r(body);
    SAAdvert m;
    m.url = r.string16();
    m.scopes = r.string16();
    m.attrs = r.string16();
    r.auth_blocks(r.uint(1));
    return done(r, std::move(m));
}

std::optional<DAAdvert> read_daadvert(std::span<const uint8_t> body) {
    Reader r(body);
    DAAdvert m;
    m.error = uint16_t(r.uint(2));
    if (!r.ok()) {
        return std::nullopt;
    }
    if (m.error != kOk) {
        return m;
    }
    // This field and the three strings after the URL are read only to check their lengths and to
    // reach the end of the body, which done() insists on.
    r.uint(4);  // stateless boot time stamp
    m.url = r.string16();
    r.string16();  // scopes
    r.string16();  // attributes
    r.string16();  // SPI list
    r.auth_blocks(r.uint(1));
    return done(r, std::move(m));
}

std::vector<uint8_t> build_srvrqst(const Header &h, const SrvRqst &m) {
    Writer w;
    w.header(kSrvRqst, h);
    w.string16(m.prlist);
    w.string16(m.service_type);
    w.string16(m.scopes);
    w.string16(m.predicate);
    w.string16(m.spi);
    return w.finish();
}

std::vector<uint8_t> build_attrrqst(const Header &h, const AttrRqst &m) {
    Writer w;
    w.header(kAttrRqst, h);
    w.string16(m.prlist);
    w.string16(m.url);
    w.string16(m.scopes);
    w.string16(m.tags);
    w.string16(m.spi);
    return w.finish();
}

std::vector<uint8_t> build_srvrply(const Header &h, const SrvRply &m) {
    Writer w;
    w.header(kSrvRply, h);
    w.uint(m.error, 2);
    w.uint(uint32_t(m.urls.size()), 2);
    // Mirrors the loop in read_srvrply: a reserved byte, the lifetime, the URL, and a count of
    // zero authentication blocks.
    for (const auto &e : m.urls) {
        w.uint(0, 1);
        w.uint(e.lifetime, 2);
        w.string16(e.url);
        w.uint(0, 1);
    }
    return w.finish();
}

std::vector<uint8_t> build_attrrply(const Header &h, const AttrRply &m) {
    Writer w;
    w.header(kAttrRply, h);
    w.uint(m.error, 2);
    w.string16(m.attrs);
    w.uint(0, 1);
    return w.finish();
}

std::vector<uint8_t> build_saadvert(const Header &h, const SAAdvert &m) {
    Writer w;
    w.header(kSAAdvert, h);
    w.string16(m.url);
    w.string16(m.scopes);
    w.string16(m.attrs);
    w.uint(0, 1);
    return w.finish();
}

std::vector<uint8_t> build_srvtyperply(const Header &h, uint16_t error, std::string_view types) {
    Writer w;
    w.header(kSrvTypeRply, h);
    w.uint(error, 2);
    w.string16(types);
    return w.finish();
}

std::vector<uint8_t> build_error_reply(const Header &request, uint16_t error) {
    Header h = request;
    // The request's flags are not echoed, while its xid and language tag are kept so that the
    // sender can match the reply.
    h.flags = 0;
    switch (request.function) {
        case kSrvRqst:
            return build_srvrply(h, SrvRply{error, {}});
        case kAttrRqst:
            return build_attrrply(h, AttrRply{error, {}});
        case kSrvTypeRqst:
            return build_srvtyperply(h, error, {});
        // The other functions, registrations among them, are answered with a SrvAck whose body is
        // just the code.
        default: {
            Writer w;
            w.header(kSrvAck, h);
            w.uint(error, 2);
            return w.finish();
        }
    }
}

bool prlist_contains(std::string_view prlist, std::string_view addr) {
    in_addr want{};
    std::string a(addr);
    if (inet_pton(AF_INET, a.c_str(), &want) != 1) {
        return false;
    }
    while (!prlist.empty()) {
        size_t comma = prlist.find(',');
        std::string_view item = prlist.substr(0, comma);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        in_addr got{};
        // inet_pton needs a terminated text, which a view into the list does not give.
        std::string s(item);
        if (inet_pton(AF_INET, s.c_str(), &got) == 1 && got.s_addr == want.s_addr) {
            return true;
        }
        // The last item has no comma. Going on would remove npos + 1, which wraps to 0 characters,
        // and the loop would never end.
        if (comma == std::string_view::npos) {
            break;
        }
        prlist.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace xcu::slp
