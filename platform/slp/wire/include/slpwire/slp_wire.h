// SLPv2 messages (RFC 2608): building and reading the ones a user agent and a
// service agent exchange. Readers take a whole datagram, check every length
// field against the datagram before they read what it covers, and refuse a
// message that is truncated, longer than its header says, or inconsistent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::slp {

constexpr uint16_t kPort = 427;
constexpr const char *kMulticastGroup = "239.255.255.253";
constexpr size_t kMtu = 1400;  // largest datagram sent (net.slp.MTU)
constexpr size_t kHeaderFixed = 14;

enum Function : uint8_t {
    kSrvRqst = 1,
    kSrvRply = 2,
    kSrvReg = 3,
    kSrvDeReg = 4,
    kSrvAck = 5,
    kAttrRqst = 6,
    kAttrRply = 7,
    kDAAdvert = 8,
    kSrvTypeRqst = 9,
    kSrvTypeRply = 10,
    kSAAdvert = 11,
};

enum Flags : uint16_t {
    kOverflow = 0x8000,
    kFresh = 0x4000,
    kRequestMcast = 0x2000,
};

// Wire error codes (RFC 2608 section 7).
enum Error : uint16_t {
    kOk = 0,
    kLanguageNotSupported = 1,
    kParseError = 2,
    kScopeNotSupported = 4,
    kAuthenticationUnknown = 5,
    kInternalError = 10,
    kOptionNotUnderstood = 12,
    kMsgNotSupported = 14,
};

struct Header {
    uint8_t function = 0;
    uint16_t flags = 0;
    uint16_t xid = 0;
    std::string lang;
    // Set when an extension with a mandatory ID (0x4000-0x7FFF) is present:
    // none is understood here.
    bool mandatory_extension = false;
};

struct SrvRqst {
    std::string prlist, service_type, scopes, predicate, spi;
};

struct AttrRqst {
    std::string prlist, url, scopes, tags, spi;
};

struct SrvTypeRqst {
    std::string prlist;
    bool all_authorities = false;  // naming-authority length 0xFFFF
    std::string naming_authority;
    std::string scopes;
};

struct UrlEntry {
    uint16_t lifetime = 0;
    std::string url;
};

struct SrvRply {
    uint16_t error = 0;
    std::vector<UrlEntry> urls;  // empty when error is not 0
};

struct AttrRply {
    uint16_t error = 0;
    std::string attrs;  // empty when error is not 0
};

struct SAAdvert {
    std::string url, scopes, attrs;
};

struct DAAdvert {
    uint16_t error = 0;
    std::string url;
};

// A datagram split into its checked header and the body that follows the
// language tag (up to the first extension, if any).
struct Message {
    Header header;
    std::span<const uint8_t> body;
};

// Reads and checks the header: version 2, a known function, the 3-byte length
// equal to the datagram's size, reserved flag bits clear, the language tag
// and every extension inside the message.
std::optional<Message> read_message(std::span<const uint8_t> datagram);

// Body readers; each needs the whole body to be well formed.
std::optional<SrvRqst> read_srvrqst(std::span<const uint8_t> body);
std::optional<AttrRqst> read_attrrqst(std::span<const uint8_t> body);
std::optional<SrvTypeRqst> read_srvtyperqst(std::span<const uint8_t> body);
std::optional<SrvRply> read_srvrply(std::span<const uint8_t> body);
std::optional<AttrRply> read_attrrply(std::span<const uint8_t> body);
std::optional<SAAdvert> read_saadvert(std::span<const uint8_t> body);
std::optional<DAAdvert> read_daadvert(std::span<const uint8_t> body);

// Builders. A string longer than a 16-bit length field allows makes the
// builder return an empty vector; so does a message longer than 24 bits.
std::vector<uint8_t> build_srvrqst(const Header &h, const SrvRqst &m);
std::vector<uint8_t> build_attrrqst(const Header &h, const AttrRqst &m);
std::vector<uint8_t> build_srvrply(const Header &h, const SrvRply &m);
std::vector<uint8_t> build_attrrply(const Header &h, const AttrRply &m);
std::vector<uint8_t> build_saadvert(const Header &h, const SAAdvert &m);
std::vector<uint8_t> build_srvtyperply(const Header &h, uint16_t error, std::string_view types);
// A reply that carries only an error code: SrvRply, AttrRply, SrvTypeRply or SrvAck.
std::vector<uint8_t> build_error_reply(const Header &request, uint16_t error);

// True when text holds a dotted-decimal IPv4 address equal to addr (RFC 2608
// section 6.3: other PRList entries are ignored).
bool prlist_contains(std::string_view prlist, std::string_view addr);

}  // namespace xcu::slp
