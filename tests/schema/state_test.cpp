// The state file, the firmware build over the IPMI fake, and the driver's
// transitions and exit statuses, in the simulated host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "get_xcu_schema/driver.h"
#include "get_xcu_schema/state_file.h"
#include "support/fake_xcu.h"
#include "support/host_files.h"
#include "support/stage_tree.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_xcu_schema.h"

using namespace xcu::test;
using xcu::schema::Remote;
using xcu::schema::StateTables;

namespace {

// Tests compare the whole file with this text, so the order of the keys, the spacing and the final
// newline all count.
std::string state_text(const std::string &state, const std::string &fw, const std::string &nodes,
                       const std::string &times) {
    return "SCHEMA_STATE = \"" + state + "\"\nFW_VERSION = \"" + fw + "\"\nXCU_NODE_NUM = \"" +
           nodes + "\"\nPROCESSING_TIMES = \"" + times + "\"\n";
}

// All lines go into one StateTables in the given order, so a later line can replace the value of
// an earlier one.
StateTables parsed(const std::vector<std::string> &lines) {
    StateTables s;
    for (const std::string &l : lines) {
        xcu::schema::read_state_line(l, s);
    }
    return s;
}

// The key must start the line and match exactly, case included, and blanks around the equals sign
// are optional. The value needs an opening quote but no closing one: without it the value runs to
// the end of the line and keeps the newline, as "unclosed\n" shows.
TEST(StateLines, AreTakenAsTheScanFormatFillsThem) {
    struct Case {
        std::string line;
        std::string state;  // SCHEMA_STATE after the line
    } cases[] = {
        {"SCHEMA_STATE = \"ready\"\n", "ready"},
        {"SCHEMA_STATE=\"ready\"", "ready"},
        {"SCHEMA_STATE \t=\t \"ready\" trailing", "ready"},
        {"SCHEMA_STATE = \"unclosed\n", "unclosed\n"},
        {"SCHEMA_STATE = \"\"\n", ""},
        {"SCHEMA_STATE = ready\n", ""},
        {" SCHEMA_STATE = \"ready\"\n", ""},
        {"SCHEMA_STATEX = \"ready\"\n", ""},
        {"schema_state = \"ready\"\n", ""},
        {"SCHEMA_STATE\n", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // Each line gets fresh tables, so an empty result means that the line set nothing or set
        // an empty value.
        EXPECT_EQ(parsed({c.line}).get(xcu::schema::kSchemaState), c.state) << c.line;
    }
    // The second FW_VERSION wins and the unknown key X disturbs nothing. Values stay text, so "07"
    // keeps its leading zero.
    const StateTables s = parsed({"FW_VERSION = \"a\"\n", "FW_VERSION = \"b\"\n", "X = \"c\"\n",
                                  "XCU_NODE_NUM = \"2\"\n", "PROCESSING_TIMES = \"07\"\n"});
    EXPECT_STREQ(s.get(xcu::schema::kFwVersion), "b");
    EXPECT_STREQ(s.get(xcu::schema::kNodeNum), "2");
    EXPECT_STREQ(s.get(xcu::schema::kProcessingTimes), "07");
}

TEST(StateFile, IsWrittenWholeAndReadBack) {
    // The folder goes too, so write() has to succeed without finding it there.
    sh("rm -rf /etc/cim/zav");
    StateTables s;
    s.set(xcu::schema::kSchemaState, "processing");
    s.set(xcu::schema::kProcessingTimes, "0");
    ASSERT_EQ(s.write(), 0);
    // Keys that were never set are still written, with empty values.
    EXPECT_EQ(read_file(XCU_SCHEMA_STATE_PATH), state_text("processing", "", "", "0"));
    StateTables back;
    ASSERT_TRUE(xcu::schema::read_state_file(back, XCU_SCHEMA_STATE_PATH));
    EXPECT_STREQ(back.get(xcu::schema::kSchemaState), "processing");
    // A value the format cannot carry is not written.
    s.set(xcu::schema::kFwVersion, "1\"\nSCHEMA_STATE = \"ready");
    EXPECT_EQ(s.write(), -1);
    EXPECT_EQ(read_file(XCU_SCHEMA_STATE_PATH), state_text("processing", "", "", "0"));
    StateTables none;
    EXPECT_FALSE(xcu::schema::read_state_file(none, "/etc/cim/zav/missing"));
}

// The response to the build identifier request: completion code, status,
// payload size, value header and value.
std::vector<uint8_t> build_answer(uint8_t cc, uint8_t status, int pay_size, uint8_t header,
                                  const std::string &value) {
    // The payload size goes high byte first, so 40 becomes 0x00 0x28. It is passed in and not
    // computed from the value, which lets a case claim a size that doesn't fit its bytes.
    std::vector<uint8_t> b{cc, status, static_cast<uint8_t>(pay_size >> 8),
                           static_cast<uint8_t>(pay_size & 0xFF), header};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

class Driver : public FakeXcuTest {
   protected:
    // The base fixture is set up first and torn down last, since the tests use its device in
    // between. The state file's folder is cleared only here.
    void SetUp() override {
        FakeXcuTest::SetUp();
        sh("rm -rf /etc/cim/zav /tmp/xpt /tmp/xpt_work /bootbank/* /var/lib/sfcb/*");
    }
    void TearDown() override {
        sh("rm -rf /tmp/xpt /tmp/xpt_work /bootbank/* /var/lib/sfcb/*");
        FakeXcuTest::TearDown();
    }
    // A number is the exit status of a run that ends here; nullopt means that the run goes on to
    // an import.
    std::optional<int> start() { return xcu::schema::run_start(state, remote); }
    std::string state_file() const { return read_file(XCU_SCHEMA_STATE_PATH).value_or("none"); }
    // The XCU answers the build identifier request so; multi-node discovery
    // finds no complex.
    void answer_build_with(std::vector<uint8_t> bytes) {
        // The bytes are captured by value because the responder is called after this function has
        // returned. Every command other than 0xC4 is answered with completion code 0xC1 alone.
        dev->set_responder([bytes](const xcu::testbed::ipmi_fake::Request &r) {
            return r.cmd == 0xC4 ? answer(bytes) : answer({0xC1});
        });
    }
    void answer_build(const std::string &build) {
        // The payload size counts the value header as well as the text. "B1.2" gives size 5 and
        // header 0x84, the text bit 0x80 with length 4.
        answer_build_with(build_answer(0, 0, static_cast<int>(build.size()) + 1,
                                       static_cast<uint8_t>(0x80 | build.size()), build));
    }
    // The device also records requests with other commands, such as those of the node discovery,
    // so they are filtered out here.
    std::vector<xcu::testbed::ipmi_fake::Request> build_requests() const {
        std::vector<xcu::testbed::ipmi_fake::Request> out;
        for (const auto &r : dev->received()) {
            if (r.cmd == 0xC4) {
                out.push_back(r);
            }
        }
        return out;
    }
    StateTables state;
    Remote remote;
    DiagLog log;
};

struct BuildCase {
    const char *name;
    std::vector<uint8_t> answer;
    int result;
    std::string build_or_log;  // the identifier, or the last log message
};

class BuildId : public Driver, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildId, IsReadFromTheTextValue) {
    const BuildCase &c = GetParam();
    answer_build_with(c.answer);
    char build[XCU_BUILD_ID_LEN] = {};
    int nodes = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(getXCUfromIPMI(build, &nodes), c.result);
    ::testing::internal::GetCapturedStdout();
    const auto got = build_requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].netfn, 0x3A);
    EXPECT_EQ(got[0].cmd, 0xC4);
    // The path has 17 characters, so its header is 0x80 | 17 = 0x91, and 21 equals the size of the
    // whole request data, 4 + 17.
    std::vector<uint8_t> expected{0x00, 0x00, 21, 0x91};
    for (const char ch : std::string("/v2/zavc/build_id")) {
        expected.push_back(static_cast<uint8_t>(ch));
    }
    EXPECT_EQ(got[0].data, expected);
    if (c.result == 0) {
        EXPECT_EQ(build, c.build_or_log);
        // The node discovery is refused by the responder, which leaves a single node.
        EXPECT_EQ(nodes, 1);
    } else {
        EXPECT_EQ(log.last_message(), c.build_or_log);
    }
}

// Five characters need a payload of 6, the header included, so 5 fails and 6 passes. A claimed
// size of 40 would cover the 16 characters of header 0x90, but only 5 arrive, so the bytes
// received count too. Header 0x05 lacks the text bit. A quote or newline in the text is refused
// because the identifier ends up in the state file. A nonzero completion code or status fails
// before the value matters.
INSTANTIATE_TEST_SUITE_P(
    Answers, BuildId,
    ::testing::Values(
        BuildCase{"PayloadOneShort", build_answer(0, 0, 5, 0x85, "ABCDE"), -1,
                  "get_xcu_schema : getXCUfromIPMI (paysize<TLVlength+5)  5  , 5"},
        BuildCase{"PayloadJustEnough", build_answer(0, 0, 6, 0x85, "ABCDE"), 0, "ABCDE"},
        BuildCase{"ValueBeyondTheAnswer", build_answer(0, 0, 40, 0x90, "short"), -1,
                  "get_xcu_schema : getXCUfromIPMI (paysize<TLVlength+5)  40  , 16"},
        BuildCase{"NotText", build_answer(0, 0, 6, 0x05, "ABCDE"), -1,
                  "get_xcu_schema : response_data is not string"},
        BuildCase{"TextThatTheStateFileCannotHold", build_answer(0, 0, 6, 0x85, "AB\"\nE"), -1,
                  "get_xcu_schema : response_data is not string"},
        BuildCase{"CompletionCode", build_answer(0xC1, 0, 6, 0x85, "ABCDE"), -1,
                  "get_xcu_schema : getXCUfromIPMI fail out"},
        BuildCase{"StatusByte", build_answer(0, 1, 6, 0x85, "ABCDE"), -1,
                  "get_xcu_schema : getXCUfromIPMI fail out"},
        BuildCase{"TooShort", std::vector<uint8_t>{0, 0, 0}, -1,
                  "get_xcu_schema : response_data is not string"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Driver, NoDeviceEndsTheRunWithZeroAndWritesNothing) {
    xcu::testbed::ipmi_fake::remove_device("/dev/ipmi0");
    // A host without the device is not an error: the run ends with status 0 and no state is
    // recorded.
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(state_file(), "none");
    EXPECT_EQ(log.last_message(), "get_xcu_schema : connect_ipmi  /dev/ipmi0 ");
}

TEST_F(Driver, NoStateFileStartsAnImport) {
    answer_build("B1.2");
    EXPECT_EQ(start(), std::nullopt);
    // The state is already "processing" when the import is still to come. The build and node count
    // just read are held in remote, and the file's fields for them stay empty for now.
    EXPECT_EQ(state_file(), state_text("processing", "", "", "0"));
    EXPECT_STREQ(remote.build_id, "B1.2");
    EXPECT_STREQ(remote.node_text, "1");
    EXPECT_EQ(log.messages().front(), "Get XCU schema: enter");
}

struct Transition {
    const char *name;
    std::string before;
    int status;
    std::string after;
    std::string log;
};

class Transitions : public Driver, public ::testing::WithParamInterface<Transition> {};

TEST_P(Transitions, OfOneRun) {
    const Transition &t = GetParam();
    // The stage tree is made beforehand so that the last check can tell whether the run removed
    // it.
    ASSERT_EQ(sh("mkdir -p /etc/cim/zav /tmp/xpt/stage"), 0);
    write_file(XCU_SCHEMA_STATE_PATH, t.before);
    // The optional equals the number only if it holds one, so this also proves that the run ended
    // without starting an import.
    EXPECT_EQ(start(), t.status);
    EXPECT_EQ(state_file(), t.after);
    EXPECT_EQ(log.last_message(), t.log);
    // With a state file in one of these states, the run ends before it asks the XCU for its build.
    EXPECT_TRUE(build_requests().empty());
    // Only a child given up on loses its trees.
    EXPECT_EQ(exists("/tmp/xpt"), t.after.find("\"00\"") == std::string::npos);
}

// Each run that finds "processing" adds one to the count and writes it with two digits, while the
// log shows the new count unpadded: "07" becomes "08" and is logged as 8. At "15" the next step
// gives up: the state becomes "check" and the count "00". "ready" returns 1 once and becomes
// "check", so the next run doesn't report it again.
INSTANTIATE_TEST_SUITE_P(
    States, Transitions,
    ::testing::Values(
        Transition{"ProcessingCounts", state_text("processing", "B", "2", "07"), 0,
                   state_text("processing", "B", "2", "08"), "Get XCU schema: process_time 07 8"},
        Transition{"JustStarted", state_text("processing", "", "", "0"), 0,
                   state_text("processing", "", "", "01"), "Get XCU schema: process_time 0 1"},
        Transition{"FourteenthCount", state_text("processing", "B", "2", "14"), 0,
                   state_text("processing", "B", "2", "15"), "Get XCU schema: process_time 14 15"},
        Transition{"SixteenthGivesUp", state_text("processing", "B", "2", "15"), 0,
                   state_text("check", "B", "2", "00"), "Get XCU schema: process_time 15 0"},
        Transition{"ReadyIsReportedOnce", state_text("ready", "B", "2", "0"), 1,
                   state_text("check", "B", "2", "0"),
                   "Get XCU schema: exit, change schema status to ready successfully."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Driver, AStateFileThatCannotBeWrittenEndsWithFailure) {
    // A directory in the file's place reads as empty and cannot be written.
    ASSERT_EQ(sh("mkdir -p /etc/cim/zav/xcu_fw_schema"), 0);
    // The build is answered so that the run gets as far as writing the state, which is the step
    // meant to fail.
    answer_build("B1");
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(log.last_message(),
              "Get XCU schema: exit, change schema status to processing failed.");
}

class Child : public Driver {
   protected:
    // The stored build differs from the XCU's only in the case of its letter, and the tests below
    // rely on the two counting as the same build. The state is set in memory only, so a state file
    // exists afterwards only if run_child wrote one.
    void SetUp() override {
        Driver::SetUp();
        state.set(xcu::schema::kSchemaState, "processing");
        state.set(xcu::schema::kFwVersion, "b1.2");
        state.set(xcu::schema::kNodeNum, "2");
        state.set(xcu::schema::kProcessingTimes, "0");
        xcu_strcopy(remote.build_id, sizeof remote.build_id, "B1.2");
        remote.node_count = 2;
        xcu_strcopy(remote.node_text, sizeof remote.node_text, "2");
    }
    int child() { return xcu::schema::run_child(state, remote); }
};

TEST_F(Child, SameBuildAndNodesWithTheRegistrationPresentFetchesNothing) {
    ASSERT_EQ(sh("mkdir -p /var/lib/sfcb/registration"), 0);
    // An empty file is enough, since its presence is what counts here.
    write_file(XCU_PASSTHRU_REGISTRATION_PATH, "");
    EXPECT_EQ(child(), 0);
    // The stored spelling of the build is kept, and "check" marks that there is nothing to import.
    EXPECT_EQ(state_file(), state_text("check", "b1.2", "2", "0"));
    EXPECT_EQ(log.last_message(),
              "Get XCU schema:  child process register file already file exist, exit");
    EXPECT_FALSE(exists("/tmp/networkflag"));
}

TEST_F(Child, AnotherNodeCountStagesFromTheArchive) {
    make_repository_archive();
    // The node count is held both as a number and as text, and a test that changes one must change
    // the other.
    remote.node_count = 3;
    xcu_strcopy(remote.node_text, sizeof remote.node_text, "3");
    EXPECT_EQ(child(), 0);
    EXPECT_EQ(state_file(), state_text("ready", "b1.2", "3", "0"));
    // Nodes count from 0, so xcu2 is the third node, the one that the stored count of 2 didn't
    // cover.
    EXPECT_TRUE(exists("/tmp/xpt/stage/mofs/zav/xcu2/cimv2/cimv2.mof"));
    EXPECT_EQ(log.last_message(),
              "Get XCU schema:  child process porpulate_xcu_reposity successfully, exit");
}

TEST_F(Child, AFullImportWithoutTheNetworkMapFailsAndStaysProcessing) {
    // No registration: the import is due although build and nodes match; the
    // map's re-configuration request goes unanswered (virtual waits).
    EXPECT_EQ(child(), -1);
    EXPECT_EQ(log.last_message(), "get_xcu_schema : get_xcu_schema  cfgnetwork fail.");
    // Nothing was written, so on a host the file would still say "processing", and later runs
    // would go on counting until they give up.
    EXPECT_EQ(state_file(), "none");
}

TEST_F(Child, AnEmptyBuildIdentifierEndsTheChild) {
    remote.build_id[0] = '\0';
    EXPECT_EQ(child(), -1);
    // Unlike the failed network map, this failure is written to the state file: the state moves to
    // "check" and the stored build and node count are kept.
    EXPECT_EQ(state_file(), state_text("check", "b1.2", "2", "0"));
    EXPECT_EQ(log.last_message(), "Get XCU schema:  child process exit get xcu version failed.");
}

}  // namespace
