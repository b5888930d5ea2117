// SLPv2 messages: the RFC 2608 layouts byte for byte, and readers that refuse
// whatever does not fit its own length fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slpwire/slp_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Digits are taken in pairs, and a pair needs no blank after it: adjoining literals below meet as
// "6e00" and still give 0x6e and 0x00. A single character left at the end is ignored.
Bytes hex(const std::string &text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ' || text[i] == '\n') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The tag "en" makes the encoded header 16 bytes, 14 fixed and 2 for the tag; offsets in the tests
// below rest on that.
xcu::slp::Header header(uint16_t xid, uint16_t flags = 0) {
    xcu::slp::Header h;
    h.xid = xid;
    h.flags = flags;
    h.lang = "en";
    return h;
}

// Its 49 characters are the 0x31 in the URL length fields below, so a change here needs new byte
// tables.
const std::string kUrl = "service:management-hardware.XYZ:abc://169.254.1.2";

// Header bytes: 0 version, 1 function, 2 to 4 total length (0x40 is 64), 5 and 6 flags, 7 to 9
// extension offset, 10 and 11 XID, 12 and 13 tag length. The body has an empty responder list, the
// 31-byte service type, the scopes and two empty strings.
const Bytes kSrvRqst =
    hex("02 01 00 00 40 20 00 00 00 00 12 34 00 02 65 6e"
        "00 00 00 1f 73 65 72 76 69 63 65 3a 6d 61 6e 61"
        "67 65 6d 65 6e 74 2d 68 61 72 64 77 61 72 65 2e"
        "58 59 5a 00 07 44 45 46 41 55 4c 54 00 00 00 00");
// 16 header bytes and 59 of body make 75, or 0x4b. Body offsets: error 0, URL count 2, reserved
// byte 4, lifetime 5 (0x2a30 is 10800), URL length 7, URL 9, count of authentication blocks 58.
const Bytes kSrvRply =
    hex("02 02 00 00 4b 00 00 00 00 00 12 34 00 02 65 6e"
        "00 00 00 01 00 2a 30 00 31 73 65 72 76 69 63 65"
        "3a 6d 61 6e 61 67 65 6d 65 6e 74 2d 68 61 72 64"
        "77 61 72 65 2e 58 59 5a 3a 61 62 63 3a 2f 2f 31"
        "36 39 2e 32 35 34 2e 31 2e 32 00");
const Bytes kAttrRqst =
    hex("02 06 00 00 52 20 00 00 00 00 12 35 00 02 65 6e"
        "00 00 00 31 73 65 72 76 69 63 65 3a 6d 61 6e 61"
        "67 65 6d 65 6e 74 2d 68 61 72 64 77 61 72 65 2e"
        "58 59 5a 3a 61 62 63 3a 2f 2f 31 36 39 2e 32 35"
        "34 2e 31 2e 32 00 07 44 45 46 41 55 4c 54 00 00"
        "00 00");
const Bytes kAttrRply =
    hex("02 07 00 00 20 00 00 00 00 00 12 35 00 02 65 6e"
        "00 00 00 0b 28 61 3d 31 29 2c 28 62 3d 32 29 00");

TEST(SlpWire, BuildersProduceTheRfcLayouts) {
    xcu::slp::SrvRqst rq;
    rq.service_type = "service:management-hardware.XYZ";
    rq.scopes = "DEFAULT";
    EXPECT_EQ(xcu::slp::build_srvrqst(header(0x1234, xcu::slp::kRequestMcast), rq), kSrvRqst);
    EXPECT_EQ(xcu::slp::build_srvrply(header(0x1234), {0, {{10800, kUrl}}}), kSrvRply);
    xcu::slp::AttrRqst arq;
    arq.url = kUrl;
    arq.scopes = "DEFAULT";
    EXPECT_EQ(xcu::slp::build_attrrqst(header(0x1235, xcu::slp::kRequestMcast), arq), kAttrRqst);
    EXPECT_EQ(xcu::slp::build_attrrply(header(0x1235), {0, "(a=1),(b=2)"}), kAttrRply);
}

TEST(SlpWire, ReadersTakeTheRfcLayoutsApart) {
    auto m = xcu::slp::read_message(kSrvRqst);
    ASSERT_TRUE(m);
    // The qualified name is the function code, not the byte table of the same name above.
    EXPECT_EQ(m->header.function, xcu::slp::kSrvRqst);
    EXPECT_EQ(m->header.xid, 0x1234);
    EXPECT_EQ(m->header.flags, xcu::slp::kRequestMcast);
    EXPECT_EQ(m->header.lang, "en");
    auto rq = xcu::slp::read_srvrqst(m->body);
    ASSERT_TRUE(rq);
    EXPECT_EQ(rq->service_type, "service:management-hardware.XYZ");
    EXPECT_EQ(rq->scopes, "DEFAULT");

    auto r = xcu::slp::read_srvrply(xcu::slp::read_message(kSrvRply)->body);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->urls.size(), 1u);
    EXPECT_EQ(r->urls[0].url, kUrl);
    EXPECT_EQ(r->urls[0].lifetime, 10800);

    auto a = xcu::slp::read_attrrply(xcu::slp::read_message(kAttrRply)->body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->attrs, "(a=1),(b=2)");
    auto arq = xcu::slp::read_attrrqst(xcu::slp::read_message(kAttrRqst)->body);
    ASSERT_TRUE(arq);
    EXPECT_EQ(arq->url, kUrl);
}

// Each case breaks one length or field of a good message.
struct Broken {
    const char *what;
    Bytes bytes;
};

// Changes a copy, so the shared tables stay whole; at() throws on an offset outside the message.
Bytes with(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}

Bytes cut(Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

Bytes grown(Bytes b) {
    b.push_back(0);
    return b;
}

TEST(SlpWire, MessagesThatDisagreeWithTheirLengthsAreRefused) {
    // The cases made by with() keep all 75 bytes and change one. Byte 4 then claims 76 or 74
    // bytes, and byte 13 gives the language tag 255. Byte 9 puts an extension at 5, inside the
    // 16-byte header, or at 75, the first position past the message.
    const std::vector<Broken> cases = {
        {"empty", {}},
        {"header only in part", Bytes(kSrvRply.begin(), kSrvRply.begin() + 9)},
        {"datagram shorter than its length", cut(kSrvRply, 1)},
        {"datagram longer than its length", grown(kSrvRply)},
        {"length field larger", with(kSrvRply, 4, 0x4c)},
        {"length field smaller", with(kSrvRply, 4, 0x4a)},
        {"version 1", with(kSrvRply, 0, 1)},
        {"function 0", with(kSrvRply, 1, 0)},
        {"function 12", with(kSrvRply, 1, 12)},
        {"reserved flag bit", with(kSrvRply, 6, 0x01)},
        {"language tag past the end", with(kSrvRply, 13, 0xff)},
        {"extension offset inside the header", with(kSrvRply, 9, 0x05)},
        {"extension offset past the end", with(kSrvRply, 9, 0x4b)},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(xcu::slp::read_message(c.bytes)) << c.what;
    }
}

TEST(SlpWire, BodiesThatOverrunTheirFieldsAreRefused) {
    // Feeds the body readers directly, so that the total length in the header cannot catch the
    // damage before they do.
    auto body = [](const Bytes &msg) { return Bytes(msg.begin() + 16, msg.end()); };
    const Bytes rply = body(kSrvRply);
    // The untouched body must pass, or the refusals below would prove nothing.
    EXPECT_TRUE(xcu::slp::read_srvrply(rply));
    EXPECT_FALSE(xcu::slp::read_srvrply(with(rply, 3, 2)))
        << "two URL entries announced, one present";
    // Length 50 takes the block count into the URL and leaves no byte for the count itself.
    EXPECT_FALSE(xcu::slp::read_srvrply(with(rply, 8, 0x32))) << "URL length one past the end";
    // Length 48 leaves the URL's last character, '2' or 0x32, to be read as a count of 50 blocks
    // with one byte remaining.
    EXPECT_FALSE(xcu::slp::read_srvrply(with(rply, 8, 0x30))) << "URL length one short";
    EXPECT_FALSE(xcu::slp::read_srvrply(with(rply, rply.size() - 1, 1)))
        << "auth block announced, none present";
    EXPECT_FALSE(xcu::slp::read_srvrply(cut(rply, 1))) << "auth count missing";
    EXPECT_FALSE(xcu::slp::read_srvrply(with(rply, 30, 0))) << "NUL inside the URL";

    const Bytes attr = body(kAttrRply);
    // Claiming 12 characters instead of 11 uses up the block count byte.
    EXPECT_FALSE(xcu::slp::read_attrrply(with(attr, 3, 0x0c)));
    EXPECT_FALSE(xcu::slp::read_attrrply(cut(attr, 1))) << "OpenSLP needs the auth count byte";
    EXPECT_FALSE(xcu::slp::read_srvrqst(cut(body(kSrvRqst), 1)));
    EXPECT_FALSE(xcu::slp::read_attrrqst(grown(body(kAttrRqst))));

    // An error reply may stop after its code.
    auto err = xcu::slp::read_srvrply(Bytes{0x00, 0x04});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error, xcu::slp::kScopeNotSupported);
    EXPECT_TRUE(err->urls.empty());
}

// What a real agent may send beyond the plainest form: several URL entries,
// authentication blocks after a URL entry or an attribute list, a directory
// agent's advert.
TEST(SlpWire, RepliesWithSeveralEntriesAndAuthenticationBlocksAreRead) {
    // Block: descriptor 0x0002, length 14, time stamp, SPI "ab", 2 bytes of authenticator.
    const Bytes block = hex("00 02 00 0e 00 00 00 01 00 02 61 62 ff ff");
    // Writes block_len into both blocks, whose real size stays 14. The fixed part takes 10 bytes,
    // so 9 is too little; with 15 the first block would take in the first byte of the second entry
    // and shift the fields after it.
    auto srvrply = [&](uint8_t block_len) {
        Bytes b = hex("00 00 00 02");
        for (const std::string url : {"service:x://169.254.1.2", "service:x://169.254.1.3"}) {
            // A reserved byte, the lifetime 0x003c or 60, then the URL length, whose high byte can
            // be 0 because these URLs have 23 characters.
            b.insert(b.end(), {0x00, 0x00, 0x3c, 0x00, uint8_t(url.size())});
            b.insert(b.end(), url.begin(), url.end());
            b.push_back(1);
            Bytes blk = block;
            blk[3] = block_len;
            b.insert(b.end(), blk.begin(), blk.end());
        }
        return b;
    };
    auto r = xcu::slp::read_srvrply(srvrply(14));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->urls.size(), 2u);
    EXPECT_EQ(r->urls[0].url, "service:x://169.254.1.2");
    EXPECT_EQ(r->urls[1].url, "service:x://169.254.1.3");
    EXPECT_EQ(r->urls[1].lifetime, 60);
    EXPECT_FALSE(xcu::slp::read_srvrply(srvrply(9))) << "block shorter than its fixed part";
    EXPECT_FALSE(xcu::slp::read_srvrply(srvrply(15))) << "block longer than what is left";

    Bytes attr = hex("00 00 00 05 28 61 3d 31 29 01");
    attr.insert(attr.end(), block.begin(), block.end());
    auto a = xcu::slp::read_attrrply(attr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->attrs, "(a=1)");

    const std::string da = "service:directory-agent://169.254.1.9";
    // Error 0 and a four-byte time stamp. After the URL, rest adds the scopes, two empty strings
    // and a zero block count, the byte that cut() removes at the end.
    Bytes adv = hex("00 00 00 00 00 2a");
    adv.insert(adv.end(), {0x00, uint8_t(da.size())});
    adv.insert(adv.end(), da.begin(), da.end());
    const Bytes rest = hex("00 07 44 45 46 41 55 4c 54 00 00 00 00 00");
    adv.insert(adv.end(), rest.begin(), rest.end());
    auto d = xcu::slp::read_daadvert(adv);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->url, da);
    EXPECT_FALSE(xcu::slp::read_daadvert(cut(adv, 1)));
}

TEST(SlpWire, ExtensionsBoundTheBodyAndMandatoryOnesAreFlagged) {
    Bytes m = kAttrRply;
    // The extension starts at 32, right after the reply, and adds 5 bytes, so the total length
    // becomes 37. The body must still end at 32, which leaves 16 bytes after the header.
    const size_t ext = m.size();
    m.insert(m.end(), {0x40, 0x02, 0x00, 0x00, 0x00});  // mandatory ID, last in chain
    m[4] = uint8_t(m.size());
    m[9] = uint8_t(ext);
    auto msg = xcu::slp::read_message(m);
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->header.mandatory_extension);
    EXPECT_EQ(msg->body.size(), kAttrRply.size() - 16);
    EXPECT_TRUE(xcu::slp::read_attrrply(msg->body));

    m[ext] = 0x00;  // an optional ID is not flagged
    msg = xcu::slp::read_message(m);
    ASSERT_TRUE(msg);
    EXPECT_FALSE(msg->header.mandatory_extension);

    m[ext + 4] = uint8_t(ext);  // points back at itself: a loop
    EXPECT_FALSE(xcu::slp::read_message(m));
}

// The address must match a whole list item: 169.254.95.1189 contains the one looked for, so a
// plain substring search would accept it. The blank after a comma does not count.
TEST(SlpWire, PreviousResponderListsMatchWholeAddresses) {
    EXPECT_TRUE(xcu::slp::prlist_contains("169.254.95.118", "169.254.95.118"));
    EXPECT_TRUE(xcu::slp::prlist_contains("10.0.0.1, 169.254.95.118", "169.254.95.118"));
    EXPECT_FALSE(xcu::slp::prlist_contains("169.254.95.11", "169.254.95.118"));
    EXPECT_FALSE(xcu::slp::prlist_contains("169.254.95.1189", "169.254.95.118"));
    EXPECT_FALSE(xcu::slp::prlist_contains("host.example,fe80::1", "169.254.95.118"));
    EXPECT_FALSE(xcu::slp::prlist_contains("", "169.254.95.118"));
}

}  // namespace
