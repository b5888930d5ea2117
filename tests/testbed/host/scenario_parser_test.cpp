// The scenario reader: defaults, the fields other parts rely on, and a clear
// error naming the field for every kind of bad document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "scenario/scenario.h"

namespace xcu::testbed {
namespace {

using nlohmann::json;

// Feeds inline JSON to the scenario reader and checks what it accepts and how it words each
// refusal. Text goes through json::parse before parse_scenario, so the inline documents must be
// well-formed JSON: a syntax error would throw a library exception that the error test does not
// catch. Accepted documents are checked for defaults and then for explicit values, and a table
// pairs faulty documents with a piece of the expected message. The last tests go through
// load_scenario, which adds the file to the path an error takes and also reads the scenarios kept
// on disk.
Scenario parse(const char *text) { return parse_scenario(json::parse(text)); }

// The second node has index 1 but logic_id 2, so the test can tell which of the two the default
// addresses come from. Logic id 0 gives third octet 95 and logic id 2 gives 97, that is 95 plus
// the logic id, not plus the index.
TEST(ScenarioParser, DefaultsFollowTheLogicId) {
    Scenario s = parse(R"({"nodes": [{"ipmi_device": "ipmi0", "nic": "vusb0"}, {"logic_id": 2}]})");
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.time_scale, 100.0);
    const Node &a = s.nodes[0];
    EXPECT_EQ(a.logic_id, 0);
    EXPECT_EQ(a.xcu_addr, "169.254.95.118");
    EXPECT_EQ(a.host_addr, "169.254.95.120");
    // Without reported addresses of its own, a node reports the ones it really has.
    EXPECT_EQ(a.reported_xcu_addr, a.xcu_addr);
    EXPECT_EQ(a.reported_host_addr, a.host_addr);
    EXPECT_EQ(a.dhcp_delay, 2.0);
    EXPECT_FALSE(a.link_up);
    EXPECT_EQ(std::string(a.user_id.begin(), a.user_id.begin() + 8), std::string("USERID00"));
    EXPECT_EQ(a.local_info, 1);
    const Node &b = s.nodes[1];
    EXPECT_EQ(b.xcu_addr, "169.254.97.118");
    EXPECT_EQ(b.ipmi_device, "");
    EXPECT_EQ(b.nic, "");
    EXPECT_TRUE(s.complex.scalable);  // more than one node
    // With no descriptor in the document, the reader must arrive at the same bytes as a direct
    // call on the parsed nodes.
    EXPECT_EQ(s.complex.descriptor, build_complex_descriptor(s.nodes));
    // The comparison is of pointers: a lookup has to return the element inside s.nodes, not a
    // copy, so its result lives only as long as that vector is left alone.
    EXPECT_EQ(node_by_device(s, "ipmi0"), &s.nodes[0]);
    EXPECT_EQ(node_by_nic(s, "vusb0"), &s.nodes[0]);
    // The second node's nic is empty, so a plain string comparison would find it here. An empty
    // name means that no interface was given and must match nothing.
    EXPECT_EQ(node_by_nic(s, ""), nullptr);
}

// Many values differ from the defaults of the test above, such as time_scale 50 against 100 and
// local_info 7 against 1, so a key that is silently ignored shows up as a mismatch.
TEST(ScenarioParser, ReadsEveryField) {
    Scenario s = parse(R"({
      "description": "d", "time_scale": 50,
      "complex": {"scalable": false, "max_piece": 20, "descriptor_hex": "01 04 5a:41 56 01"},
      "nodes": [{"logic_id": 1, "partition_id": 1, "ipmi_device": "ipmi3", "nic": "vusb2",
                 "xcu_addr": "169.254.100.118", "host_addr": "169.254.100.120", "dhcp_delay": null,
                 "link_up": true, "reported_xcu_addr": "1.2.3.4", "reported_host_addr": "1.2.3.5",
                 "user_id_hex": "00 ff", "local_info": 7, "firmware_build": "F",
                 "ipmi": {"silent": true, "no_answer": ["30:50"], "completion_code": {"3a:c1": 193}}}],
      "checks": [{"run": ["a", "b"], "exit": 3, "stdout": ["x", "y"]}, {"run": ["c"], "stdout_regex": "z.*"}],
      "files": {"/etc/cim/zav/nodemapping": {"regex": "t"}, "/tmp/gone": null, "/tmp/x": "text"}
    })");
    EXPECT_EQ(s.description, "d");
    EXPECT_EQ(s.time_scale, 50.0);
    EXPECT_FALSE(s.complex.scalable);
    EXPECT_EQ(s.complex.max_piece, 20);
    // The hex text mixes spaces and a colon on purpose; both only separate bytes, and six bytes
    // come out.
    EXPECT_EQ(s.complex.descriptor, (std::vector<uint8_t>{0x01, 0x04, 0x5a, 0x41, 0x56, 0x01}));
    const Node &n = s.nodes.at(0);
    EXPECT_EQ(n.partition_id, 1);
    // An explicit null is not the same as a missing key: missing gives the 2.0 default, while null
    // leaves the optional empty.
    EXPECT_FALSE(n.dhcp_delay.has_value());
    EXPECT_TRUE(n.link_up);
    EXPECT_EQ(n.reported_xcu_addr, "1.2.3.4");
    EXPECT_EQ(n.user_id[0], 0x00);
    EXPECT_EQ(n.user_id[1], 0xff);
    // Only two bytes were given. The third must be zero and not the 'E' that the default
    // "USERID00" has in this place.
    EXPECT_EQ(n.user_id[2], 0x00);
    EXPECT_EQ(n.local_info, 7);
    EXPECT_TRUE(n.ipmi.silent);
    EXPECT_EQ(n.ipmi.no_answer.count(ipmi_kind(0x30, 0x50)), 1u);
    // The key is a pair of hex numbers, but the value is a plain JSON number, so 193 is decimal.
    EXPECT_EQ(n.ipmi.completion_code.at(ipmi_kind(0x3a, 0xc1)), 193);
    ASSERT_EQ(s.checks.size(), 2u);
    EXPECT_EQ(s.checks[0].run, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.checks[0].exit_status, 3);
    // A list of lines is joined with a newline after each one, the last included, so ["x", "y"]
    // becomes four characters.
    EXPECT_EQ(s.checks[0].stdout_text, "x\ny\n");
    EXPECT_FALSE(s.checks[0].stdout_regex);
    // Leaving out "exit" has to stay distinguishable from asking for status 0.
    EXPECT_FALSE(s.checks[1].exit_status.has_value());
    EXPECT_TRUE(s.checks[1].stdout_regex);
    EXPECT_TRUE(s.files.at("/etc/cim/zav/nodemapping").regex);
    // A null entry is kept in the map without text. If the reader dropped it, at() would throw
    // here.
    EXPECT_FALSE(s.files.at("/tmp/gone").text.has_value());
    EXPECT_EQ(s.files.at("/tmp/x").text, "text");
    // The whole document stays reachable through raw, which is how a key such as firmware_build
    // can be read.
    EXPECT_EQ(s.raw["nodes"][0]["firmware_build"], "F");
}

// The expected text is searched for anywhere in the message, so a row can give just the part that
// identifies its fault.
struct BadDocument {
    const char *doc;
    const char *error;  // a part of the message
};

class ScenarioParserErrors : public ::testing::TestWithParam<BadDocument> {};

// Only std::runtime_error is caught. Another exception type leaves the test body and is reported
// by the framework as a failure, so the type of the error is checked along with its text.
TEST_P(ScenarioParserErrors, NameTheFault) {
    try {
        parse(GetParam().doc);
        FAIL() << "accepted " << GetParam().doc;
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos)
            << "message: " << e.what();
    }
}

// Rows are meant to hold one fault each, since the reader may stop at the first. Range rows sit
// just past the limit: logic_id 256 against 255, a nic of 16 characters against 15, a user_id of 9
// against 8. The row with an empty first node proves that the message carries the index of the
// faulty element, nodes[1], and others do the same for nested keys. Pairs such as user_id with
// user_id_hex are refused even though each is valid alone. A new check in the reader needs a row
// here.
INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioParserErrors,
    ::testing::Values(
        BadDocument{R"([])", "not an object"},
        BadDocument{R"({"time_scale": "fast"})", "time_scale: expected a number, got string"},
        BadDocument{R"({"time_scale": 0})", "time_scale must be positive"},
        BadDocument{R"({"nodes": {}})", "nodes: expected an array"},
        BadDocument{R"({"nodes": [3]})", "nodes[0]: expected an object"},
        BadDocument{R"({"nodes": [{"logic_id": "1"}]})",
                    "nodes[0].logic_id: expected an integer, got string"},
        BadDocument{R"({"nodes": [{"logic_id": 256}]})",
                    "nodes[0].logic_id: 256 is out of range 0..255"},
        BadDocument{R"({"nodes": [{"partition_id": -1}]})",
                    "nodes[0].partition_id: -1 is out of range"},
        BadDocument{R"({"nodes": [{"nic": 0}]})", "nodes[0].nic: expected a string, got number"},
        BadDocument{R"({"nodes": [{"nic": "vusb0 up"}]})",
                    "nodes[0].nic: \"vusb0 up\" is not a plain name"},
        BadDocument{R"({"nodes": [{"nic": "abcdefghijklmnop"}]})", "at most 15"},
        BadDocument{R"({"nodes": [{"ipmi_device": "../etc/x"}]})",
                    "nodes[0].ipmi_device: \"../etc/x\""},
        BadDocument{R"({"nodes": [{"ipmi_device": ".."}]})", "not a plain name"},
        BadDocument{R"({"nodes": [{"xcu_addr": "169.254.95"}]})",
                    "nodes[0].xcu_addr: not a dotted quad"},
        BadDocument{R"({"nodes": [{}, {"host_addr": "169.254.95.300"}]})",
                    "nodes[1].host_addr: not a dotted quad"},
        BadDocument{R"({"nodes": [{"reported_xcu_addr": "1.2.3.4 "}]})",
                    "reported_xcu_addr: not a dotted quad"},
        BadDocument{R"({"nodes": [{"reported_host_addr": "1..2.3"}]})",
                    "reported_host_addr: not a dotted quad"},
        BadDocument{R"({"nodes": [{"dhcp_delay": "2"}]})",
                    "nodes[0].dhcp_delay: expected a number"},
        BadDocument{R"({"nodes": [{"dhcp_delay": -1}]})", "dhcp_delay: must not be negative"},
        BadDocument{R"({"nodes": [{"link_up": 1}]})", "nodes[0].link_up: expected true or false"},
        BadDocument{R"({"nodes": [{"user_id": "USERID001"}]})",
                    "user_id has more than 8 characters"},
        BadDocument{R"({"nodes": [{"user_id_hex": "0g"}]})", "user_id_hex: not hex"},
        BadDocument{R"({"nodes": [{"user_id_hex": "123"}]})",
                    "user_id_hex: odd number of hex digits"},
        BadDocument{R"({"nodes": [{"user_id_hex": "00 01 02 03 04 05 06 07 08"}]})",
                    "more than 8 bytes"},
        BadDocument{R"({"nodes": [{"user_id_hex": "00", "user_id": "A"}]})", "not both"},
        BadDocument{R"({"nodes": [{"local_info": 300}]})",
                    "nodes[0].local_info: 300 is out of range"},
        BadDocument{R"({"nodes": [{"ipmi": {"no_answer": ["3a"]}}]})",
                    "nodes[0].ipmi.no_answer[0]"},
        BadDocument{R"({"nodes": [{"ipmi": {"no_answer": [58]}}]})",
                    "expected an IPMI request kind"},
        BadDocument{R"({"nodes": [{"ipmi": {"completion_code": {"zz:01": 1}}}]})", "not hex"},
        BadDocument{R"({"nodes": [{"ipmi": {"completion_code": {"30:50": 256}}}]})",
                    "completion code 0..255"},
        BadDocument{R"({"nodes": [{"ipmi": {"silent": "yes"}}]})",
                    "nodes[0].ipmi.silent: expected true or false"},
        BadDocument{R"({"nodes": [{"ipmi_device": "ipmi0"}, {"ipmi_device": "ipmi0"}]})",
                    "share ipmi_device ipmi0"},
        BadDocument{R"({"nodes": [{"nic": "vusb0"}, {"nic": "vusb0"}]})", "share nic vusb0"},
        BadDocument{R"({"complex": {"descriptor_hex": "0x01"}})",
                    "complex.descriptor_hex: not hex"},
        BadDocument{R"({"complex": {"max_piece": 0}})",
                    "complex.max_piece: 0 is out of range 1..255"},
        BadDocument{R"({"complex": {"scalable": "no"}})",
                    "complex.scalable: expected true or false"},
        BadDocument{R"({"checks": [{}]})", "checks[0]: no \"run\""},
        BadDocument{R"({"checks": [{"run": []}]})", "checks[0].run: expected a non-empty list"},
        BadDocument{R"({"checks": [{"run": "ls"}]})", "checks[0].run: expected a non-empty list"},
        BadDocument{R"({"checks": [{"run": ["ls", 1]}]})", "an argument is not a string"},
        BadDocument{R"({"checks": [{"run": ["ls"], "exit": "0"}]})",
                    "checks[0].exit: expected an integer"},
        BadDocument{R"({"checks": [{"run": ["ls"], "stdout": 1}]})",
                    "checks[0].stdout: expected a string or"},
        BadDocument{R"({"checks": [{"run": ["ls"], "stdout": [1]}]})", "a line is not a string"},
        BadDocument{R"({"checks": [{"run": ["ls"], "stdout": "", "stdout_regex": ""}]})",
                    "not both"},
        BadDocument{R"({"checks": [{"run": ["ls"], "timeout": 0}]})",
                    "checks[0].timeout: must be positive"},
        BadDocument{R"({"files": []})", "files: expected an object"},
        BadDocument{R"({"files": {"tmp/x": ""}})", "\"tmp/x\" is not an absolute path"},
        BadDocument{R"({"files": {"/tmp/x": {"text": ""}}})", "holds only \"regex\""},
        BadDocument{R"({"files": {"/tmp/x": 5}})",
                    "files[\"/tmp/x\"]: expected a string or a list"}));

TEST(ScenarioParser, LoadNamesTheFileAndTheFault) {
    // The first document is cut off in the middle and the second is valid JSON with a bad address.
    // Both must surface as std::runtime_error, so load_scenario has to convert the JSON library's
    // own exception, which does not derive from it.
    for (const char *doc : {"{\"nodes\": [", "{\"nodes\": [{\"xcu_addr\": \"x\"}]}"}) {
        // mkstemp overwrites the X characters in place, so this must be a writable array, set up
        // afresh for each document.
        char path[] = "/tmp/scenario_parser_test_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, doc, strlen(doc)), ssize_t(strlen(doc)));
        close(fd);
        try {
            load_scenario(path);
            FAIL() << "accepted " << doc;
        } catch (const std::runtime_error &e) {
            // Calling rfind with position 0 tests for a prefix: the message has to begin with
            // "scenario: ", the path and a colon, not merely contain them.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("scenario: ") + path + ": ", 0), 0u)
                << e.what();
        }
        unlink(path);
    }
    EXPECT_THROW(load_scenario("/nonexistent/scenario.json"), std::runtime_error);
}

TEST(ScenarioParser, ServerScenariosLoad) {
    // XCU_SCENARIO_DIR must be a string literal, because it is joined to "/" at compile time. A
    // scenario that fails does not stop the loop, so one run names all the broken ones.
    for (const char *name : {"single_node", "two_node", "four_node", "two_partitions",
                             "foreign_xcu_addr", "silent_xcu"}) {
        EXPECT_NO_THROW(load_scenario(std::string(XCU_SCENARIO_DIR "/") + name + ".json")) << name;
    }
}

}  // namespace
}  // namespace xcu::testbed
