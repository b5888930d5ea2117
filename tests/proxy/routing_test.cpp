// Namespace routing of libxcuproxy, on virtual time: the node of a namespace, the rewrite in
// both directions at the buffer's edges, and the node table read from the
// mapping file of the simulated host.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "support/host_files.h"
#include "time_fake.h"
#include "xcu/paths.h"
#include "xcuproxy/sfcc_util.h"

using namespace xcu::test;

namespace {

// Works on the text alone, so no map is written here; whether the node exists is decided later by
// util_intf_from_ns.
TEST(NodeOfNamespace, IsTheOneCharacterAfterTheFirstPrefix) {
    struct Case {
        const char *ns;
        int node;
    };
    // One character is read: xcu12 gives 1, not 12. With two prefixes in the text the first one
    // counts, so the fourth case gives 3. Without a prefix the answer is -1.
    for (Case c : {Case{"zav/xcu2/cimv2", 2}, Case{"zav/xcu0/interop", 0},
                   Case{"zav/xcu12/cimv2", 1}, Case{"x/zav/xcu3/cimv2/zav/xcu1", 3},
                   Case{"root/cimv2", -1}, Case{"zav/cimv2", -1}, Case{"", -1}}) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(util_get_id_from_ns(c.ns), c.node);
    }
    EXPECT_EQ(util_get_id_from_ns(nullptr), -1);
}

// Direction 0 turns a host namespace into the XCU's, 1 does the reverse with the given node, and
// another value such as 2 writes nothing.
TEST(NamespaceRewrite, BothDirectionsAndWhatIsLeftAlone) {
    struct Case {
        const char *ns;
        int direction;
        int node;
        // The size told to the function, smaller than the real buffer of 64 bytes, so that a write
        // beyond it can be seen without overrunning anything.
        int len;
        const char *out;  // null: out untouched
    };
    // Both input and result must fit. zav/xcu1/other has 14 characters and needs 15 bytes;
    // zav/xcu0/interop has 16 and needs 17. zav/xcu1/cimv2 is refused at 14 although its result
    // root/cimv2 would need only 11.
    const Case cases[] = {
        {"zav/xcu1/cimv2", 0, 0, 50, "root/cimv2"},
        {"zav/xcu1/interop", 0, 0, 50, "root/interop"},
        {"zav/xcu1/cimv2/interop", 0, 0, 50, "root/cimv2"},
        {"zav/xcu1/other", 0, 0, 50, "zav/xcu1/other"},
        {"root/cimv2", 0, 0, 50, nullptr},
        {"root/cimv2", 1, 3, 50, "zav/xcu3/cimv2"},
        {"root/interop", 1, 0, 50, "zav/xcu0/interop"},
        {"root/cimv2x", 1, 2, 50, "root/cimv2x"},
        {"zav/xcu1/cimv2", 1, 2, 50, "zav/xcu1/cimv2"},
        {"root/cimv2", 2, 1, 50, nullptr},
        // The namespace must fit with its terminator; a longer one is refused, never cut.
        {"zav/xcu1/other", 0, 0, 15, "zav/xcu1/other"},
        {"zav/xcu1/other", 0, 0, 14, nullptr},
        {"zav/xcu1/cimv2", 0, 0, 14, nullptr},
        {"root/interop", 1, 0, 17, "zav/xcu0/interop"},
        {"root/interop", 1, 0, 16, nullptr},
        {"root/cimv2", 1, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " direction " + std::to_string(c.direction) + " len " +
                     std::to_string(c.len));
        char out[64];
        // Fills every byte with a character that no case contains, so both an untouched buffer and
        // a write past the end can be told.
        std::memset(out, '#', sizeof out);
        util_change_namespce(c.ns, out, c.len, c.direction, c.node);
        if (c.out == nullptr) {
            // Built with an explicit length, because an untouched buffer has no terminator.
            EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
            continue;
        }
        EXPECT_STREQ(out, c.out);
        // Starts behind the terminator: the rest of the buffer must not be padded with zeros
        // either.
        for (size_t i = std::strlen(c.out) + 1; i < sizeof out; ++i) {
            ASSERT_EQ(out[i], '#') << "written past the text at " << i;
        }
    }
    char out[8] = "keep";
    util_change_namespce(nullptr, out, sizeof out, 0, 0);
    EXPECT_STREQ(out, "keep");
}

// The node table behind util_intf_from_ns, from a mapping file of two nodes.
class Routing : public ::testing::Test {
   protected:
    void SetUp() override {
        // Each test starts from the same virtual time, whatever an earlier one let pass.
        xcu::testbed::time_fake::reset();
        // A flag left over from another test would look like a reconfiguration still waiting for
        // its answer.
        remove_file(XCU_NETWORK_FLAG_PATH);
        // Only nodes 0 and 1 have rows, so nodes 2 and 3 serve as well-formed names that can't be
        // routed.
        write_map(std::time(nullptr), {node_row(0), node_row(1)});
    }
    void TearDown() override { remove_file(XCU_NETWORK_FLAG_PATH); }

    // Three char arrays lie next to each other without padding, so one fill and one comparison
    // cover all 60 bytes.
    struct Params {
        char xcu[XCU_TEXT_LEN];
        char host[XCU_TEXT_LEN];
        char ipmi[XCU_TEXT_LEN];
    };
    // The two addresses share one length argument; the device path has its own. The fill
    // beforehand clears what an earlier route wrote into the same Params.
    static int route(const char *ns, Params &p) {
        std::memset(&p, '#', sizeof p);
        return util_intf_from_ns(p.xcu, p.host, XCU_TEXT_LEN, p.ipmi, XCU_TEXT_LEN, ns);
    }
    static bool untouched(const Params &p) {
        const std::string all(reinterpret_cast<const char *>(&p), sizeof p);
        return all == std::string(sizeof p, '#');
    }
};

TEST_F(Routing, NodeOfTheMapGivesItsThreeParameters) {
    Params p;
    ASSERT_EQ(route("zav/xcu1/cimv2", p), 0);
    EXPECT_STREQ(p.xcu, "169.254.96.118");
    EXPECT_STREQ(p.host, "169.254.96.120");
    EXPECT_STREQ(p.ipmi, "/dev/ipmi1");
    ASSERT_EQ(route("zav/xcu0/interop", p), 0);
    EXPECT_STREQ(p.xcu, "169.254.95.118");
    EXPECT_STREQ(p.ipmi, "/dev/ipmi0");
    // The table is global and shared by all callers; after a route it holds the map's two rows.
    EXPECT_EQ(table_sfcc.count, 2);
}

TEST_F(Routing, NamespaceWithoutANodeOfTheMapFailsWithoutALogLine) {
    DiagLog log;
    // 14 characters plus 35 make 49, the longest namespace that fits 50 bytes with its terminator.
    // It still routes to node 1; the same text with one more x is refused in the loop below.
    const std::string longest(49 - std::strlen("zav/xcu1/cimv2"), 'x');
    Params p;
    EXPECT_EQ(route(("zav/xcu1/cimv2" + longest).c_str(), p), 0);
    for (const std::string &ns :
         {std::string("root/cimv2"), std::string("zav/xcu3/cimv2"), std::string("zav/xcu2/cimv2"),
          std::string("zav/xcu9/cimv2"), std::string("zav/xcu/cimv2"), std::string("zav/xcu-1"),
          "zav/xcu1/cimv2" + longest + "x"}) {
        SCOPED_TRACE(ns);
        EXPECT_EQ(route(ns.c_str(), p), -1);
        // A failed route must leave all three buffers alone, not just return -1.
        EXPECT_TRUE(untouched(p));
    }
    EXPECT_EQ(util_intf_from_ns(p.xcu, p.host, 20, p.ipmi, 20, nullptr), -1);
    // Only lines that name util_intf_from_ns count; the log may hold others.
    for (const std::string &m : log.messages()) {
        EXPECT_EQ(m.find("util_intf_from_ns"), std::string::npos) << m;
    }
}

TEST_F(Routing, UnreadableMapAndUnansweredReconfigurationAreLogged) {
    DiagLog log;
    Params p;
    // No row of logic ID 0: the map can't be read whole.
    Row odd = node_row(0);
    // The only row now has logic ID 5.
    odd.logic_id = 5;
    write_map(std::time(nullptr), {odd});
    EXPECT_EQ(route("zav/xcu0/cimv2", p), -1);
    EXPECT_TRUE(untouched(p));
    // The blanks after the colon are part of the compared text; here there are two, and three in
    // the message for the reconfiguration.
    EXPECT_EQ(log.last_message(), "util_intf_from_ns :  GetNetTable fail.");

    // A stale map raises the flag; nothing answers it here.
    write_map(1000, {node_row(0)});
    // Without this the message of the first half could hide that the second half logged nothing.
    log.clear();
    EXPECT_EQ(route("zav/xcu0/cimv2", p), -1);
    EXPECT_TRUE(untouched(p));
    EXPECT_EQ(log.last_message(), "util_intf_from_ns :   cfgnetwork fail.");
}

// Nothing to compare: the test passes if both calls return.
TEST(ReleaseCalls, NullDoesNothing) {
    util_release_client(nullptr);
    util_release_arg(nullptr);
}

}  // namespace
