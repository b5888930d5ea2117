// The XCU's answers to the host's IPMI requests, and the faults a scenario
// injects.
#include "xcu_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ipmi_driver.h"

namespace {

using xcu::testbed::ipmi_fake::Request;
using xcu::testbed::ipmi_fake::xcu_answer;
using Bytes = std::vector<uint8_t>;

// Checks what xcu_answer returns for raw IPMI requests, byte by byte, including malformed requests
// and injected faults. Scenarios come from JSON through parse_scenario; the helper here gives node
// 0 explicit values, leaves node 1 mostly on defaults and splices the faults text in as node 1's
// "ipmi" object, so it must be valid JSON. Most tests call the model directly with a complex, a
// node and a Request. One instead registers a fake device and reads the complex descriptor through
// open, submit and fetch, as a host would. The last sweeps netfn and command values to bound the
// answer's size.
xcu::testbed::Scenario two_nodes(const char *faults = "{}") {
    return xcu::testbed::parse_scenario(nlohmann::json::parse(R"({
      "complex": {"scalable": true},
      "nodes": [
        {"logic_id": 0, "partition_id": 0, "ipmi_device": "ipmi0", "user_id": "XCUUSER0",
         "local_info": 7, "reported_xcu_addr": "169.254.95.118", "reported_host_addr": "169.254.95.120",
         "firmware_build": "ZAVX02B-2.10"},
        {"logic_id": 1, "partition_id": 2, "ipmi_device": "ipmi1", "user_id_hex": "00 01 FE FF",
         "ipmi": )" + std::string(faults) + R"(}
      ]})"));
}

Bytes concat(Bytes a, const std::string &s) {
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

// Builds two zero bytes, the total length, the key's length with the top bit set, then the key.
// For the 17 characters of "/v2/zavc/build_id" the lengths are 21 and 0x91. Both must fit one byte
// and the key length only seven bits, so a key may have at most 127 characters.
Bytes build_id_request(const std::string &key) {
    return concat({0x00, 0x00, uint8_t(key.size() + 4), uint8_t(0x80 | key.size())}, key);
}

TEST(XcuModel, AnswersEveryRequestOfTheHost) {
    const auto s = two_nodes();
    const auto &n0 = s.nodes[0];
    const auto &n1 = s.nodes[1];
    // A copy, so that s.complex stays scalable for the other rows.
    auto unscalable = s.complex;
    unscalable.scalable = false;
    // The complex and node members are references, so a row may only name objects that outlive the
    // table, such as the locals above. In the answers the first byte is the completion code. The
    // four-byte raw user ID is padded with zeros to eight. A build answer carries its text length
    // twice: for "ZAVX02B-2.10" 13, which is 12 + 1, and then 0x80 | 12.
    const struct Case {
        const char *what;
        const xcu::testbed::Complex &complex;
        const xcu::testbed::Node &node;
        uint8_t netfn, cmd;
        Bytes data;
        Bytes answer;
    } cases[] = {
        {"credential", s.complex, n0, 0x3A, 0x64, {}, concat({0x00}, "XCUUSER0")},
        {"credential, raw user ID",
         s.complex,
         n1,
         0x3A,
         0x64,
         {},
         {0x00, 0x00, 0x01, 0xFE, 0xFF, 0, 0, 0, 0}},
        {"scalable", s.complex, n0, 0x3A, 0xC1, {}, {0x00, 0x20}},
        {"not scalable", unscalable, n0, 0x3A, 0xC1, {}, {0x00, 0x00}},
        {"local node information", s.complex, n0, 0x30, 0x72, {}, {0x00, 7, 0, 0}},
        {"local node information, node 1", s.complex, n1, 0x30, 0x72, {}, {0x00, 1, 1, 2}},
        {"LAN-over-USB addresses",
         s.complex,
         n0,
         0x0C,
         0x02,
         {0x01, 0xCB, 0x00, 0x00},
         {0x00, 0x11, 169, 254, 95, 118, 169, 254, 95, 120}},
        {"LAN-over-USB addresses, defaults of node 1",
         s.complex,
         n1,
         0x0C,
         0x02,
         {0x01, 0xCB, 0x00, 0x00},
         {0x00, 0x11, 169, 254, 96, 118, 169, 254, 96, 120}},
        {"another LAN parameter", s.complex, n0, 0x0C, 0x02, {0x01, 0x03, 0x00, 0x00}, {0x80}},
        {"another channel", s.complex, n0, 0x0C, 0x02, {0x02, 0xCB, 0x00, 0x00}, {0x80}},
        {"short LAN request", s.complex, n0, 0x0C, 0x02, {0x01, 0xCB}, {0xCC}},
        {"firmware build", s.complex, n0, 0x3A, 0xC4, build_id_request("/v2/zavc/build_id"),
         concat({0x00, 0x00, 0x00, 13, 0x80 | 12}, "ZAVX02B-2.10")},
        {"firmware build, default", s.complex, n1, 0x3A, 0xC4,
         build_id_request("/v2/zavc/build_id"),
         concat({0x00, 0x00, 0x00, 13, 0x80 | 12}, "ZAVX01A-1.00")},
        {"unknown key",
         s.complex,
         n0,
         0x3A,
         0xC4,
         build_id_request("/v2/zavc/serial"),
         {0x00, 0x01, 0x00, 0x00}},
        {"key length disagrees",
         s.complex,
         n0,
         0x3A,
         0xC4,
         concat({0x00, 0x00, 21, 0x80 | 16}, "/v2/zavc/build_id"),
         {0xCC}},
        {"total length disagrees",
         s.complex,
         n0,
         0x3A,
         0xC4,
         concat({0x00, 0x00, 20, 0x80 | 17}, "/v2/zavc/build_id"),
         {0xCC}},
        {"key not a text",
         s.complex,
         n0,
         0x3A,
         0xC4,
         concat({0x00, 0x00, 21, 17}, "/v2/zavc/build_id"),
         {0xCC}},
        {"empty build request", s.complex, n0, 0x3A, 0xC4, {}, {0xCC}},
        {"unknown command", s.complex, n0, 0x06, 0x01, {}, {0xC1}},
        {"unknown OEM command", s.complex, n0, 0x3A, 0x65, {}, {0xC1}},
    };
    // The three malformed key rows each break one rule of build_id_request: a length of 16 for 17
    // characters, a total of 20 instead of 21, and a length without its top bit. All get 0xCC
    // alone, while a well-formed but unknown key still completes with 0x00 and reports 1 in the
    // next byte.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Request r{c.netfn, c.cmd, c.data};
        auto a = xcu_answer(c.complex, c.node, r);
        // Must be fatal, because the checks below dereference the optional.
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->bytes, c.answer);
        EXPECT_EQ(a->netfn, -1);  // the fake answers with netfn | 1 and the command
        EXPECT_EQ(a->cmd, -1);
        EXPECT_EQ(a->recv_type, 1);
    }
}

TEST(XcuModel, ServesTheDescriptorInPieces) {
    // Ten bytes in pieces of at most four keep every row small enough to follow by hand.
    xcu::testbed::Complex c;
    c.max_piece = 4;
    c.descriptor = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Takes a copy, since the scenario is a temporary that is gone after this statement; a
    // reference into it would dangle.
    const auto node = two_nodes().nodes[0];
    // A request is offset high, offset low, count. An answer is the completion code, the next
    // offset low byte first, then data. 0xCA means more follows: offset 4, count 4 gives next
    // offset 8 and bytes 5 to 8. The final piece has code 0x00 and next offset 0, even when it is
    // shorter, as with offset 8, which has two bytes left. A count above max_piece or an offset at
    // or past the end gives 0xC9; count 0 or a short request gives 0xCC.
    const struct Case {
        const char *what;
        Bytes request;
        Bytes answer;
    } cases[] = {
        {"first piece", {0, 0, 4}, {0xCA, 4, 0, 1, 2, 3, 4}},
        {"middle piece", {0, 4, 4}, {0xCA, 8, 0, 5, 6, 7, 8}},
        {"last piece, shorter than asked", {0, 8, 4}, {0x00, 0, 0, 9, 10}},
        {"last piece, exactly as long as asked", {0, 6, 4}, {0x00, 0, 0, 7, 8, 9, 10}},
        {"smaller count", {0, 1, 2}, {0xCA, 3, 0, 2, 3}},
        {"count too large", {0, 0, 5}, {0xC9}},
        {"count 0xFF", {0, 0, 0xFF}, {0xC9}},
        {"offset at the end", {0, 10, 4}, {0xC9}},
        {"offset beyond the end", {0x01, 0x00, 4}, {0xC9}},
        {"count 0", {0, 0, 0}, {0xCC}},
        {"short request", {0, 0}, {0xCC}},
        {"no data", {}, {0xCC}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto a = xcu_answer(c, node, Request{0x30, 0x50, k.request});
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->bytes, k.answer);
    }
    // The offset's high byte comes first in the request, last in the answer.
    c.max_piece = 58;
    // Long enough that a piece starting past offset 255 is still not the last one, so both bytes
    // of the next offset are nonzero.
    c.descriptor.assign(600, 0xAB);
    EXPECT_EQ(Bytes(xcu_answer(c, node, Request{0x30, 0x50, {0x01, 0x02, 58}})->bytes).size(),
              3u + 58);
    // The request asks at 0x0102 = 258, and 258 + 58 = 316 = 0x013C, hence 0x3C here and 0x01 in
    // the byte after it.
    EXPECT_EQ(Bytes(xcu_answer(c, node, Request{0x30, 0x50, {0x01, 0x02, 58}})->bytes).at(1), 0x3C);
    EXPECT_EQ(Bytes(xcu_answer(c, node, Request{0x30, 0x50, {0x01, 0x02, 58}})->bytes).at(2), 0x01);
}

TEST(XcuModel, FaultsOfTheScenario) {
    const auto silent = two_nodes(R"({"silent": true})");
    // Faults are keyed by netfn:cmd in hex, but the completion codes are decimal because JSON has
    // no hex numbers: 193 is 0xC1 and 255 is 0xFF.
    const auto some = two_nodes(
        R"({"no_answer": ["3a:64", "30:50"], "completion_code": {"0c:02": 193, "3a:c1": 255}})");
    // An answer of nullopt means the request stays unanswered, which differs from an answer
    // holding just a completion code. Silence also covers a command the model does not know, which
    // would otherwise get 0xC1.
    const struct Case {
        const char *what;
        const xcu::testbed::Scenario &s;
        uint8_t netfn, cmd;
        Bytes data;
        std::optional<Bytes> answer;
    } cases[] = {
        {"silent: credential", silent, 0x3A, 0x64, {}, std::nullopt},
        {"silent: unknown command", silent, 0x06, 0x01, {}, std::nullopt},
        {"unanswered credential", some, 0x3A, 0x64, {}, std::nullopt},
        {"unanswered piece", some, 0x30, 0x50, {0, 0, 58}, std::nullopt},
        {"code only: addresses", some, 0x0C, 0x02, {0x01, 0xCB, 0x00, 0x00}, Bytes{0xC1}},
        {"code only: scalability", some, 0x3A, 0xC1, {}, Bytes{0xFF}},
        {"other requests unchanged", some, 0x30, 0x72, {}, Bytes{0x00, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto a = xcu_answer(c.s.complex, c.s.nodes[1], Request{c.netfn, c.cmd, c.data});
        // Compares presence first and fatally, so the expected bytes are dereferenced below only
        // when both sides have an answer.
        ASSERT_EQ(a.has_value(), c.answer.has_value());
        if (a) {
            EXPECT_EQ(a->bytes, *c.answer);
        }
    }
    // Faults belong to their node.
    EXPECT_TRUE(xcu_answer(silent.complex, silent.nodes[0], Request{0x3A, 0x64}).has_value());
}

// Reads the descriptor through a fake device the way the host does: first
// asking for 0xFF bytes, then 0x3A, halving the count on 0xC9, following the
// next offset of every 0xCA answer.
Bytes read_descriptor(int fd, std::vector<int> &counts) {
    Bytes out;
    // The offset of the next piece, split as the request wants it, and the count to ask for.
    uint8_t hi = 0, lo = 0, count = 0xFF;
    // Captures by reference, so each call sends the current offset and count. The count is
    // recorded before sending, which puts refused attempts in the list too.
    auto ask = [&] {
        counts.push_back(count);
        EXPECT_EQ(xcu::test::submit(fd, 0x30, 0x50, {hi, lo, count}), 0);
        auto f = xcu::test::fetch(fd, 128);
        EXPECT_EQ(f.rc, 0);
        return f.data;
    };
    Bytes a = ask();
    if (a.at(0) != 0x00 && a.at(0) != 0xCA) {
        count = 0x3A;
        a = ask();
    }
    for (;;) {
        // The next offset sits in bytes 1 and 2, so an answer of two bytes or fewer cannot be
        // used. The failure is not fatal in gtest, and what was read so far is returned.
        if ((a.at(0) != 0x00 && a.at(0) != 0xCA) || a.size() <= 2) {
            ADD_FAILURE() << "completion code " << int(a.at(0));
            return out;
        }
        // The answer gives the offset low byte first and the request takes it high byte first,
        // hence the crossed indexes.
        hi = a[2];
        lo = a[1];
        out.insert(out.end(), a.begin() + 3, a.end());
        if (a[0] == 0x00) {
            return out;
        }
        a = ask();
        // The offset is left alone, so the same piece is asked for again with a smaller count: 58,
        // 29, 14, 7, 3, 1. At 1 the loop stops, and a refusal that remains is reported at the top
        // of the outer loop.
        while (a.at(0) == 0xC9 && count > 1) {
            count = std::max(1, count / 2);
            a = ask();
        }
    }
}

TEST(XcuModel, DescriptorReassembledFromItsPiecesIsTheBuiltOne) {
    auto s = xcu::testbed::parse_scenario(nlohmann::json::parse(R"({"nodes": [
        {"ipmi_device": "ipmi0"}, {"ipmi_device": "ipmi1"}, {"ipmi_device": "ipmi2"}, {"ipmi_device": "ipmi3"}]})"));
    const Bytes built = xcu::testbed::build_complex_descriptor(s.nodes);
    ASSERT_GT(built.size(), 128u);  // several pieces, whatever the piece size
    // The model serves the complex's descriptor, so parsing must already have stored the built one
    // there for the read-back comparison to mean anything.
    ASSERT_EQ(s.complex.descriptor, built);
    // 0xFF exceeds both limits and is refused once; 0x3A is 58, which fits 58 as well as 100, so
    // the count is never halved.
    const struct Case {
        int max_piece;
        std::vector<int> first_counts;
    } cases[] = {
        {58, {0xFF, 0x3A, 0x3A}},
        {100, {0xFF, 0x3A, 0x3A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max_piece);
        s.complex.max_piece = c.max_piece;
        const std::string path = "/dev/ipmi-model-test";
        // The path has to be registered before open() for the fake to answer on it. The reset at
        // the end of the round lets the next one register the same path with its own responder.
        xcu::testbed::ipmi_fake::add_device(path)->set_responder(
            xcu::testbed::ipmi_fake::make_xcu_responder(s, s.nodes[0]));
        const int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::vector<int> counts;
        EXPECT_EQ(read_descriptor(fd, counts), built);
        // Taking the smaller size keeps resize() from padding a short list with zeros.
        counts.resize(std::min(counts.size(), c.first_counts.size()));
        EXPECT_EQ(counts, c.first_counts);
        close(fd);
        xcu::testbed::ipmi_fake::reset();
    }
}

}  // namespace

namespace {

// Whatever the host sends, the XCU answers with a completion code and never
// more than the driver can deliver.
TEST(XcuModel, EveryRequestGetsABoundedAnswer) {
    auto s = two_nodes();
    // The largest count one request byte can hold, so the limit on a piece is as loose as it can
    // be.
    s.complex.max_piece = 255;
    s.complex.descriptor.assign(300, 0x5A);
    s.nodes[0].firmware_build.assign(200, 'b');
    // Apart from empty, short and oversized data, {0x01, 0x2B, 0xFF} asks at offset 299, the last
    // byte of the 300-byte descriptor.
    const std::vector<Bytes> payloads = {
        {},
        {0x00},
        {0x00, 0x00, 0xFF},
        {0x01, 0x2B, 0xFF},
        {0x01, 0xCB, 0x00, 0x00},
        build_id_request(xcu::testbed::ipmi_fake::kBuildIdKey),
        Bytes(300, 0xFF),
    };
    size_t longest = 0;
    // A failed ASSERT returns from the lambda only, so the sweep goes on with the next request.
    auto check = [&](uint8_t netfn, uint8_t cmd, const Bytes &data) {
        auto a = xcu_answer(s.complex, s.nodes[0], Request{netfn, cmd, data});
        ASSERT_TRUE(a.has_value());
        ASSERT_FALSE(a->bytes.empty());
        longest = std::max(longest, a->bytes.size());
    };
    // The high byte is the netfn and the low byte the command, so all 65536 pairs are tried, each
    // without data.
    for (int kind = 0; kind < 0x10000; ++kind) {
        check(uint8_t(kind >> 8), uint8_t(kind), {});
    }
    for (auto [netfn, cmd] : {std::pair{0x3A, 0x64},
                              {0x3A, 0xC1},
                              {0x30, 0x50},
                              {0x30, 0x72},
                              {0x0C, 0x02},
                              {0x3A, 0xC4}}) {
        for (const Bytes &data : payloads) {
            check(uint8_t(netfn), uint8_t(cmd), data);
        }
        for (int b = 0; b < 256; ++b) {  // every count, key length, parameter
            check(uint8_t(netfn), uint8_t(cmd), {0x00, 0x00, uint8_t(b), uint8_t(b)});
            check(uint8_t(netfn), uint8_t(cmd), {0x00, 0x01, uint8_t(b)});
        }
    }
    EXPECT_LE(longest, size_t(IPMI_MAX_MSG_LENGTH));
    // Three header bytes plus a full piece of 255. The exact value shows that the sweep really
    // reached the longest piece, which the upper bound alone would not.
    EXPECT_EQ(longest, 3u + 255);
}

}  // namespace
