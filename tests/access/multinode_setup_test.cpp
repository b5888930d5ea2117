// setup_multinode and the device list against the XCU model and scripted
// faults, in a simulated host whose /dev the test fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scenario/scenario.h"
#include "support/descriptor_bytes.h"
#include "support/fake_xcu.h"
#include "support/host_files.h"
#include "xcu_model.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

using namespace xcu::test;

namespace {

// Each test builds a scenario of nodes, puts their devices under /dev, runs setup_multinode with
// standard output captured, and compares the return value, the printed steps and the filled
// record. The printed lines show how far a run got before it failed. Devices are matched to node
// records by the IDs they report, after the descriptor has been read and parsed. The record
// belongs to the fixture, whose teardown releases it and checks that no descriptor stayed open, so
// failing runs are tested for cleanup as well. Later tests call the single requests and the device
// list directly.
xcu::testbed::Node node_of(int logic_id, int partition_id, const std::string &device,
                           uint8_t local_info = 1) {
    xcu::testbed::Node n;
    n.logic_id = logic_id;
    n.partition_id = partition_id;
    n.ipmi_device = device;
    n.local_info = local_info;
    return n;
}

class Setup : public ::testing::Test {
   protected:
    void SetUp() override {
        xcu::testbed::ipmi_fake::reset();
        xcu::testbed::time_fake::reset();
    }
    void TearDown() override {
        // This also runs after tests that never filled the record, so it must accept one that is
        // all zero.
        clean_parsed_complex(&info);
        EXPECT_EQ(info.complex.nodes, nullptr);
        EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0);
        // An entry left in /dev would turn up in the device list of the next test.
        for (const std::string &path : files) {
            remove_file(path);
        }
        xcu::testbed::ipmi_fake::reset();
        xcu::testbed::time_fake::reset();
    }

    // A /dev entry that the fake serves with the XCU model of `node`.
    std::shared_ptr<xcu::testbed::ipmi_fake::Device> serve(const xcu::testbed::Scenario &s,
                                                           const xcu::testbed::Node &n) {
        // A device needs two things under the same path: the directory entry, which the device
        // list finds, and the fake, which answers once it is opened.
        const std::string path = "/dev/" + n.ipmi_device;
        add_dev_entry(path);
        auto dev = xcu::testbed::ipmi_fake::add_device(path);
        dev->set_responder(xcu::testbed::ipmi_fake::make_xcu_responder(s, n));
        return dev;
    }
    void add_dev_entry(const std::string &path) {
        write_file(path, "");
        files.push_back(path);
    }
    // A server whose nodes all have a device; the descriptor lists them in order.
    xcu::testbed::Scenario server(std::vector<xcu::testbed::Node> nodes) {
        xcu::testbed::Scenario s;
        s.complex.scalable = true;
        // The descriptor must be built before the nodes are moved into the scenario, which may
        // leave the vector empty.
        s.complex.descriptor = xcu::testbed::build_complex_descriptor(nodes);
        s.nodes = std::move(nodes);
        return s;
    }
    void serve_all(const xcu::testbed::Scenario &s) {
        for (const auto &n : s.nodes) {
            // A node without a device still stands in the descriptor, but this host has nothing to
            // ask for it.
            if (!n.ipmi_device.empty()) {
                serve(s, n);
            }
        }
    }
    int run() {
        ::testing::internal::CaptureStdout();
        // The capture is closed before returning, so the checks that follow print normally and the
        // next run can start its own.
        const int rc = setup_multinode(&info);
        out = ::testing::internal::GetCapturedStdout();
        return rc;
    }

    // Starts at zero; the failure tests rely on that when they expect is_multinode to be 0.
    multinode_info info{};
    std::string out;
    std::vector<std::string> files;
};

// The output when all four steps succeed. The first line carries the scalability result, where 1
// means yes, while 0 means success in the other three. All are printed before the devices are
// walked, so a later failure shows this same text.
constexpr const char *kAllGood =
    "setup_multinode return 1\nread_complex_descriptor return 0\nparse_complex_descriptor return "
    "0\n"
    "get_local_node_info return 0\n";

TEST_F(Setup, TwoNodesAreTiedToTheirDevices) {
    // The descriptor lists logic ID 1 first, so the primary node is record 1.
    const auto s = server({node_of(1, 2, "ipmi1", 0x11), node_of(0, 2, "ipmi0", 0x10)});
    serve_all(s);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out, kAllGood);
    EXPECT_EQ(info.is_multinode, 1);
    EXPECT_EQ(info.node_count, 2);
    EXPECT_EQ(info.partition_nodes, 2);
    EXPECT_EQ(info.primary_index, 1);
    ASSERT_EQ(info.complex.node_entries, 2);
    EXPECT_STREQ(info.complex.nodes[0].dev_path, "/dev/ipmi1");
    // The two nodes report different bytes, so a mix-up of devices and records would show here.
    EXPECT_EQ(info.complex.nodes[0].local_info_byte, 0x11);
    EXPECT_STREQ(info.complex.nodes[1].dev_path, "/dev/ipmi0");
    EXPECT_EQ(info.complex.nodes[1].local_info_byte, 0x10);
}

TEST_F(Setup, FourNodesInTwoPartitionsCountOnlyTheHostsPartition) {
    // The host sees only the devices of its own partition, 0.
    const auto s = server(
        {node_of(0, 1, ""), node_of(1, 0, "ipmi0"), node_of(0, 0, "ipmi1"), node_of(1, 1, "")});
    serve_all(s);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(info.node_count, 4);
    EXPECT_EQ(info.partition_nodes, 2);
    // Records 0 and 2 both have logic ID 0, but only record 2 is in the host's partition 0.
    EXPECT_EQ(info.primary_index, 2);
    EXPECT_STREQ(info.complex.nodes[0].dev_path, "");
    EXPECT_STREQ(info.complex.nodes[1].dev_path, "/dev/ipmi0");
    EXPECT_STREQ(info.complex.nodes[2].dev_path, "/dev/ipmi1");
    EXPECT_STREQ(info.complex.nodes[3].dev_path, "");
}

TEST_F(Setup, FiveNodesInOnePartitionCountAsFour) {
    std::vector<xcu::testbed::Node> nodes;
    for (int i = 0; i < 5; ++i) {
        nodes.push_back(node_of(i, 0, i == 0 ? "ipmi0" : ""));
    }
    const auto s = server(nodes);
    serve_all(s);
    ASSERT_EQ(run(), 0);
    // The total keeps all five nodes, while the count for the partition stops at XCU_MAX_NODES.
    EXPECT_EQ(info.node_count, 5);
    EXPECT_EQ(info.partition_nodes, 4);
    EXPECT_STREQ(info.complex.nodes[0].dev_path, "/dev/ipmi0");
    EXPECT_STREQ(info.complex.nodes[1].dev_path, "")
        << "a node without a device keeps an empty path";
}

TEST_F(Setup, DeviceWhoseNameMerelyContainsIpmiIsAskedToo) {
    const auto s = server({node_of(0, 0, "ipmi0"), node_of(1, 0, "my_ipmi_port")});
    serve_all(s);
    ASSERT_EQ(run(), 0);
    EXPECT_STREQ(info.complex.nodes[1].dev_path, "/dev/my_ipmi_port");
}

TEST_F(Setup, NotScalableFailsAfterSayingSo) {
    auto s = server({node_of(0, 0, "ipmi0")});
    // The descriptor stays valid, so only the scalability answer can cause the failure.
    s.complex.scalable = false;
    serve_all(s);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out, "setup_multinode return 0\n");
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, MissingFirstDeviceFailsAndLeavesTheRecord) {
    // A value no run here would produce: if it is still there afterwards, the record was not
    // written before the device was opened.
    info.primary_index = 7;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(info.primary_index, 7);
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, UnreadableDescriptorFails) {
    auto s = server({node_of(0, 0, "ipmi0")});
    // Faults are keyed by netfn and command; 0x30 with 0x50 is the descriptor request, which now
    // gets an error completion code.
    s.nodes[0].ipmi.completion_code[xcu::testbed::ipmi_kind(0x30, 0x50)] = 0xD5;
    serve_all(s);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out, "setup_multinode return 1\nread_complex_descriptor return -1\n");
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, BrokenDescriptorFails) {
    auto s = server({node_of(0, 0, "ipmi0")});
    // The node record comes before the header, so the bytes can be read but not parsed.
    s.complex.descriptor = cat({node(0, 0), header(1)});
    serve_all(s);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out,
              "setup_multinode return 1\nread_complex_descriptor return "
              "0\nparse_complex_descriptor return -1\n");
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, SilentLocalNodeInformationFails) {
    auto s = server({node_of(0, 0, "ipmi0")});
    // The same netfn and command that get_local_node_info sends.
    s.nodes[0].ipmi.no_answer.insert(xcu::testbed::ipmi_kind(0x30, 0x72));
    serve_all(s);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out,
              "setup_multinode return 1\nread_complex_descriptor return "
              "0\nparse_complex_descriptor return 0\n"
              "get_local_node_info return -1\n");
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, DeviceSilentDuringTheWalkFailsTheSetup) {
    const auto s = server({node_of(0, 0, "ipmi0"), node_of(1, 0, "ipmi1")});
    serve(s, s.nodes[0]);
    // Only the copy is made silent. The first device answers in full, so the silence is first met
    // during the walk.
    auto silent = s.nodes[1];
    silent.ipmi.silent = true;
    serve(s, silent);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out, kAllGood);
    EXPECT_EQ(info.is_multinode, 0);
}

TEST_F(Setup, DeviceThatCannotBeOpenedEndsTheWalk) {
    const auto s = server({node_of(0, 0, "ipmi0")});
    serve_all(s);
    const std::string dangling = "/dev/ipmi_dangling";
    // The link is listed as an entry of /dev, but its target doesn't exist and the fake doesn't
    // serve it. Unlike a silent device, it ends the walk with success. Directory order is not
    // fixed, so the test does not check which nodes were reached before it.
    ASSERT_EQ(symlink("/nonexistent", dangling.c_str()), 0);
    files.push_back(dangling);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(info.is_multinode, 1);
}

TEST_F(Setup, LastDeviceWithTheSameIdsWins) {
    // Both records carry the same IDs, so each device matches both and the later one overwrites
    // the earlier.
    const auto s = server({node_of(0, 0, "ipmi0"), node_of(0, 0, "ipmi5")});
    serve_all(s);
    char list[XCU_DEVICE_LIST_LEN];
    int count = 0;
    ASSERT_EQ(get_lan_over_usb_path(list, sizeof list, &count), 0);
    const std::string text(list);
    // The order of directory entries is not fixed, so the expected winner is taken from the list
    // itself: the path that stands further back is walked last.
    const std::string last =
        text.rfind("/dev/ipmi5") > text.rfind("/dev/ipmi0") ? "/dev/ipmi5" : "/dev/ipmi0";
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(info.complex.nodes[0].dev_path, last);
    EXPECT_EQ(info.complex.nodes[1].dev_path, last);
}

// Leaves the k-th request of the whole setup unanswered, for every k until
// the setup runs to its end: each time no descriptor stays open and no node
// record leaks (LeakSanitizer and TearDown).
TEST_F(Setup, EveryUnansweredRequestEndsCleanly) {
    const auto s = server({node_of(0, 0, "ipmi0"), node_of(1, 0, "ipmi1")});
    for (int k = 1;; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " unanswered");
        xcu::testbed::ipmi_fake::reset();
        // Shared by the responders of both devices, so k counts requests across the whole setup
        // and not per device.
        auto counter = std::make_shared<int>(0);
        for (const auto &n : s.nodes) {
            const std::string path = "/dev/" + n.ipmi_device;
            // The reset drops the fake devices but not the /dev entries, so these are created in
            // the first round only, until both are recorded.
            if (files.empty() || files.size() < s.nodes.size()) {
                add_dev_entry(path);
            }
            auto model = xcu::testbed::ipmi_fake::make_xcu_responder(s, n);
            xcu::testbed::ipmi_fake::add_device(path)->set_responder(
                [model, counter, k](const xcu::testbed::ipmi_fake::Request &r)
                    -> std::optional<xcu::testbed::ipmi_fake::Response> {
                    // The count goes up before the comparison, so the first request is number 1.
                    return ++*counter == k ? std::nullopt : model(r);
                });
        }
        // The old node records must be released before the record is overwritten, or their pointer
        // would be lost.
        clean_parsed_complex(&info);
        info = multinode_info{};
        const int rc = run();
        ASSERT_TRUE(rc == 0 || rc == -1);
        ASSERT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0);
        // The setup made fewer than k requests, so all were answered and the loop has covered each
        // of them.
        if (*counter < k) {
            EXPECT_EQ(rc, 0) << "no request was left unanswered";
            break;
        }
        // A lost first descriptor request is asked again; every other loss fails.
        EXPECT_EQ(rc, k == 2 ? 0 : -1);
    }
}

TEST_F(Setup, NullRecordFails) { EXPECT_EQ(setup_multinode(nullptr), -1); }

// ---------------------------------------------------------------- requests

TEST_F(Setup, ScalabilityIsBit20OfByteOne) {
    add_dev_entry("/dev/ipmi0");
    auto dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    const int fd = connect_ipmi("/dev/ipmi0");
    ASSERT_GE(fd, 0);
    struct Case {
        std::optional<xcu::testbed::ipmi_fake::Response> answer;
        int result;
    };
    // The mask is 0x20: 0xDF has every other bit set and still gives 0. A lone completion code
    // counts as not scalable, while an error code fails even with the bit set.
    for (const Case &c : {Case{answer({0x00, 0x20}), 1}, Case{answer({0x00, 0xDF}), 0},
                          Case{answer({0x00, 0xFF}), 1}, Case{answer({0x00}), 0},
                          Case{answer({0xC1, 0x20}), -1}, Case{std::nullopt, -1}}) {
        dev->script(c.answer);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(get_scalability(fd), c.result);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed,
                  c.result < 0 ? "" : "setup_multinode return " + std::to_string(c.result) + "\n");
    }
    const auto got = dev->received();
    EXPECT_EQ(got.at(0).netfn, 0x3A);
    EXPECT_EQ(got.at(0).cmd, 0xC1);
    disconnect_ipmi(fd);
}

TEST_F(Setup, LocalNodeInformationNeedsMoreThanThreeBytes) {
    add_dev_entry("/dev/ipmi0");
    auto dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    const int fd = connect_ipmi("/dev/ipmi0");
    ASSERT_GE(fd, 0);
    uint8_t a = 0, b = 0, c = 0;
    // The completion code and three values, which go to the three outputs in order.
    dev->script(answer({0x00, 7, 1, 2}));
    EXPECT_EQ(get_local_node_info(fd, &a, &b, &c), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    dev->script(answer({0x00, 7, 1}));
    EXPECT_EQ(get_local_node_info(fd, &a, &b, &c), -1);
    dev->script(answer({0xC1, 9, 9, 9}));
    EXPECT_EQ(get_local_node_info(fd, &a, &b, &c), -1);
    // The refused answer held 9, so a 7 here shows that a failure leaves the outputs alone.
    EXPECT_EQ(a, 7);
    EXPECT_EQ(dev->received().at(0).netfn, 0x30);
    EXPECT_EQ(dev->received().at(0).cmd, 0x72);
    disconnect_ipmi(fd);
}

// ---------------------------------------------------------------- device list

TEST_F(Setup, DeviceListNamesEveryIpmiEntryOfDev) {
    for (const char *name : {"/dev/ipmi0", "/dev/ipmi1", "/dev/xipmiy"}) {
        add_dev_entry(name);
    }
    char list[XCU_DEVICE_LIST_LEN];
    int count = 0;
    ASSERT_EQ(get_lan_over_usb_path(list, sizeof list, &count), 0);
    EXPECT_EQ(count, 3);
    const std::string text(list);
    // Order is not fixed, so length and content are checked apart: 11 + 11 + 12 = 34 characters
    // with each item found leaves no room for anything else.
    EXPECT_EQ(text.size(), std::string("/dev/ipmi0;/dev/ipmi1;/dev/xipmiy;").size());
    for (const char *item : {"/dev/ipmi0;", "/dev/ipmi1;", "/dev/xipmiy;"}) {
        EXPECT_NE(text.find(item), std::string::npos) << item;
    }
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST_F(Setup, DeviceListThatDoesNotFitFails) {
    add_dev_entry("/dev/ipmi0");
    add_dev_entry("/dev/ipmi1");
    // "/dev/ipmiN;" is 11 characters: one fits 12 bytes with its terminator, two do not.
    char list[23];
    int count = 0;
    // The call fails, yet the item that fitted stays in the list and is counted.
    EXPECT_EQ(get_lan_over_usb_path(list, 12, &count), -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::strlen(list), 11u);
    // 11 bytes hold the item but not its terminator, so it is left out whole and the list is an
    // empty string.
    EXPECT_EQ(get_lan_over_usb_path(list, 11, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(list, "");
    // Two items and one terminator: 2 * 11 + 1 = 23, an exact fit.
    EXPECT_EQ(get_lan_over_usb_path(list, 23, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(get_lan_over_usb_path(nullptr, 23, &count), -1);
    EXPECT_EQ(get_lan_over_usb_path(list, 23, nullptr), -1);
}

// An item is "/dev/NAME;": one of 255 characters is a device path, a longer
// one would be cut and name no device, so it is left out.
TEST_F(Setup, DeviceListLeavesOutItemsLongerThan255Characters) {
    const std::string fits = "ipmi" + std::string(245, 'a');      // "/dev/" + 249 + ";" = 255
    const std::string too_long = "ipmi" + std::string(246, 'b');  // 256
    add_dev_entry("/dev/" + fits);
    add_dev_entry("/dev/" + too_long);
    char list[XCU_DEVICE_LIST_LEN];
    int count = 0;
    // Leaving an item out is not an error, unlike running out of room.
    ASSERT_EQ(get_lan_over_usb_path(list, sizeof list, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(list), "/dev/" + fits + ";");
}

// Step 8 fails after the complex was read: the record stays a multi-node one.
TEST_F(Setup, DeviceListOverTheSetupsTextFailsAndKeepsTheRecord) {
    const auto s = server({node_of(0, 0, "ipmi0"), node_of(1, 0, "")});
    serve_all(s);
    // Five items of 226 characters do not fit 1024 bytes.
    for (char c : {'a', 'b', 'c', 'd', 'e'}) {
        // Each item is under the limit of 255, so none is left out and it is their sum, 5 * 226 =
        // 1130, that is too much.
        add_dev_entry("/dev/ipmi" + std::string(216, c));
    }
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(out, kAllGood);
    // A device that falls silent during the walk resets this to 0; a list that doesn't fit does
    // not.
    EXPECT_EQ(info.is_multinode, 1);
    EXPECT_EQ(info.node_count, 2);
    EXPECT_EQ(info.partition_nodes, 2);
    ASSERT_NE(info.complex.nodes, nullptr);
    EXPECT_STREQ(info.complex.nodes[0].dev_path, "") << "no device was walked";
}

TEST_F(Setup, DeviceListWithoutDevicesIsEmpty) {
    char list[XCU_DEVICE_LIST_LEN];
    // Starts at 5 so that the 0 below must have been written by the call.
    int count = 5;
    ASSERT_EQ(get_lan_over_usb_path(list, sizeof list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(list, "");
}

}  // namespace
