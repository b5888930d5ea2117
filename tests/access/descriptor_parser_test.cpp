// Parsing the complex descriptor: fields, skipped entries and every broken limit.
#include <gtest/gtest.h>

#include <cstring>

#include "support/descriptor_bytes.h"
#include "xcuaccess/multinode.h"

using namespace xcu::test;

namespace {

// A record whose node array is released however the test ends.
struct Parsed {
    // Starts zeroed, so the node pointer is null until a parse stores an array, and cleaning up is
    // valid even when no parse took place.
    multinode_info info{};
    ~Parsed() { clean_parsed_complex(&info); }
    complex_descriptor &cd() { return info.complex; }
    int parse(const Bytes &b) {
        return parse_complex_descriptor(b.data(), static_cast<int>(b.size()), &info.complex);
    }
};

TEST(ParseDescriptor, StoresEveryListedFieldOfEveryNode) {
    // An entry is a type byte, a length byte and the data; a node entry of type 0xF0 holds further
    // entries of the same form. Most values repeat their sub-type so that a mix-up of fields
    // shows, while 0x85 carries the logic id 2 and 0x86 the partition 7.
    Bytes full_node =
        tlv(0xF0, cat({tlv(0x80, Bytes(16, 0xA0)), tlv(0x81, Bytes(8, 0xB1)),
                       tlv(0x82, {0xC2, 0xC3}), tlv(0x83, {0x83}), tlv(0x84, {0x84}),
                       tlv(0x85, {2}), tlv(0x86, {7}), tlv(0x87, {0x87}), tlv(0x88, {0x88})}));
    Parsed p;
    ASSERT_EQ(p.parse(cat({header(2), node(0, 7), full_node})), 0);
    const complex_descriptor &cd = p.cd();
    EXPECT_EQ(Bytes(cd.tag01_bytes, cd.tag01_bytes + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(cd.tag02_bytes, cd.tag02_bytes + 2), (Bytes{5, 6}));
    ASSERT_EQ(cd.node_entries, 2);
    ASSERT_NE(cd.nodes, nullptr);
    EXPECT_EQ(cd.nodes[0].logic_id, 0);
    EXPECT_EQ(cd.nodes[0].partition_id, 7);
    const complex_node &n = cd.nodes[1];
    EXPECT_EQ(Bytes(n.tag80_bytes, n.tag80_bytes + 16), Bytes(16, 0xA0));
    EXPECT_EQ(Bytes(n.tag81_bytes, n.tag81_bytes + 8), Bytes(8, 0xB1));
    EXPECT_EQ(Bytes(n.tag82_bytes, n.tag82_bytes + 2), (Bytes{0xC2, 0xC3}));
    EXPECT_EQ(n.tag83, 0x83);
    EXPECT_EQ(n.tag84, 0x84);
    EXPECT_EQ(n.logic_id, 2);
    EXPECT_EQ(n.partition_id, 7);
    EXPECT_EQ(n.tag87, 0x87);
    EXPECT_EQ(n.tag88, 0x88);
    // No sub-type fills these two fields, so they stay zero after a parse.
    EXPECT_EQ(n.local_info_byte, 0);
    EXPECT_STREQ(n.dev_path, "");
    EXPECT_EQ(num_nodes_in_partition(&cd, 7), 2);
    EXPECT_EQ(num_nodes_in_partition(&cd, 0), 0);
}

TEST(ParseDescriptor, UnlistedSubTypeIsSkippedAndTheListedOneStored) {
    Parsed p;
    ASSERT_EQ(p.parse(cat({header(1), tlv(0xF0, cat({tlv(0x99, {1, 2, 3}), tlv(0x85, {3})}))})), 0);
    EXPECT_EQ(p.cd().nodes[0].logic_id, 3);
}

TEST(ParseDescriptor, UnknownTopLevelTypesAreSkipped) {
    Parsed p;
    // Unknown entries stand before, between and after the known ones. The one of type 0x04 has no
    // data, so skipping must also step over a length of zero.
    ASSERT_EQ(p.parse(cat({tlv(0x55, {9, 9}), header(1), tlv(0x04, {}), node(1, 0),
                           tlv(0xEE, Bytes(200, 1))})),
              0);
    EXPECT_EQ(p.cd().nodes[0].logic_id, 1);
}

TEST(ParseDescriptor, FewerNodeEntriesThanAnnouncedLeaveZeroedRecords) {
    Parsed p;
    ASSERT_EQ(p.parse(cat({header(3), node(1, 2)})), 0);
    // The count is the announced one, not the number of node entries found. Code that walks the
    // array therefore meets zeroed records that look like logic id 0 in partition 0.
    ASSERT_EQ(p.cd().node_entries, 3);
    EXPECT_EQ(p.cd().nodes[2].logic_id, 0);
    EXPECT_EQ(p.cd().nodes[2].partition_id, 0);
}

TEST(ParseDescriptor, EmptyDescriptorIsParsedWithNoNodes) {
    Parsed p;
    // Filled with 0xFF first, because an empty descriptor supplies no bytes: the zeros checked
    // below can only come from the parser clearing the record.
    std::memset(p.cd().tag01_bytes, 0xFF, 4);
    ASSERT_EQ(parse_complex_descriptor(nullptr, 0, &p.cd()), 0);
    EXPECT_EQ(p.cd().node_entries, 0);
    EXPECT_EQ(p.cd().nodes, nullptr);
    EXPECT_EQ(Bytes(p.cd().tag01_bytes, p.cd().tag01_bytes + 4), Bytes(4, 0));
}

struct Broken {
    const char *name;
    Bytes bytes;
};

class BrokenDescriptor : public ::testing::TestWithParam<Broken> {};

// Several cases break only after a valid node count or even a valid node, so a failing parse must
// also take back what it had already set up.
TEST_P(BrokenDescriptor, FailsAndLeavesNoNodeRecords) {
    Parsed p;
    EXPECT_EQ(p.parse(GetParam().bytes), -1);
    EXPECT_EQ(p.cd().nodes, nullptr);
    EXPECT_EQ(p.cd().node_entries, 0);
}

// The two overrun cases differ in level. In {0xF0, 10, 0x85, 1, 0} the entry claims 10 bytes and 3
// follow. In {0xF0, 3, 0x85, 2, 0} the entry fits, but its sub-entry claims 2 bytes and 1 is left.
// A node count must be one byte, not zero, given once and ahead of the nodes.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, BrokenDescriptor,
    ::testing::Values(
        Broken{"Tag01WrongLength", cat({tlv(0x01, {1, 2, 3}), header(1)})},
        Broken{"Tag02WrongLength", tlv(0x02, {1})},
        Broken{"NodeCountWrongLength", tlv(0x03, {1, 0})}, Broken{"NodeCountZero", tlv(0x03, {0})},
        Broken{"SubTagWrongLength", cat({header(1), tlv(0xF0, tlv(0x80, Bytes(15, 0)))})},
        Broken{"OneByteSubTagWrongLength", cat({header(1), tlv(0xF0, tlv(0x86, {1, 2}))})},
        Broken{"NodeBeforeCount", cat({node(0, 0), header(1)})},
        Broken{"MoreNodesThanAnnounced", cat({header(1), node(0, 0), node(1, 0)})},
        Broken{"SecondNodeCount", cat({header(1), tlv(0x03, {2}), node(0, 0)})},
        Broken{"EntryRunsPastTheData", cat({header(1), Bytes{0xF0, 10, 0x85, 1, 0}})},
        Broken{"LengthByteMissing", cat({header(1), Bytes{0x55}})},
        Broken{"SubEntryRunsPastItsEntry", cat({header(1), Bytes{0xF0, 3, 0x85, 2, 0}})},
        Broken{"SubEntryLengthMissing", cat({header(1), Bytes{0xF0, 1, 0x85}})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseDescriptor, RejectsMissingArguments) {
    const Bytes b = header(1);
    complex_descriptor cd{};
    EXPECT_EQ(parse_complex_descriptor(b.data(), static_cast<int>(b.size()), nullptr), -1);
    // A null pointer is accepted only with length 0, as in the empty descriptor above; with a
    // length of 3 it is an error.
    EXPECT_EQ(parse_complex_descriptor(nullptr, 3, &cd), -1);
    EXPECT_EQ(parse_complex_descriptor(b.data(), -1, &cd), -1);
}

TEST(CleanParsedComplex, ReleasesAndClearsAndAcceptsAnEmptyRecord) {
    multinode_info info{};
    clean_parsed_complex(&info);
    clean_parsed_complex(nullptr);
    const Bytes b = cat({header(2), node(0, 1)});
    ASSERT_EQ(parse_complex_descriptor(b.data(), static_cast<int>(b.size()), &info.complex), 0);
    clean_parsed_complex(&info);
    EXPECT_EQ(info.complex.nodes, nullptr);
    // The first call set the pointer to null, so cleaning the same record twice does not free the
    // array twice.
    clean_parsed_complex(&info);
}

TEST(NumNodesInPartition, CountsOnlyRecordsOfThatPartition) {
    Parsed p;
    // The arguments of node are logic id and partition. Logic id 0 occurs in partitions 1 and 2
    // and is counted once in each. All five announced nodes are given, so no zeroed record adds to
    // partition 0.
    ASSERT_EQ(p.parse(cat({header(5), node(0, 1), node(1, 1), node(0, 2), node(2, 1), node(3, 1)})),
              0);
    EXPECT_EQ(num_nodes_in_partition(&p.cd(), 1), 4);
    EXPECT_EQ(num_nodes_in_partition(&p.cd(), 2), 1);
    EXPECT_EQ(num_nodes_in_partition(&p.cd(), 0), 0);
    EXPECT_EQ(num_nodes_in_partition(nullptr, 1), 0);
}

}  // namespace
