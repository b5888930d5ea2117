/*
 * Tests how package descriptors and payload configurations, both read line by line, end up in
 * pkgInstance[0]. The Descriptor tests write an XML file, run getPkgAssociation on it and check
 * the record's text fields, prerequisite list and order flag. The Payloads tests enter devices
 * into the record, write a configuration and check the rows that parsePayloadDeviceIDArray builds
 * from both. The remaining tests feed single lines or small in-memory files to the parsing helpers
 * and check the stored file location. Both fixtures use real files below /var/tmp and remove them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "descriptor_reader.h"
#include "provider_test_util.h"
#include "tovaprovider/descriptor.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/strcopy.h"

namespace {

namespace fs = std::filesystem;
using xcu::test::take_debug_log;
using xcu::test::write_file;

// Ends in a slash because file names are appended to it directly. The URIs in SetUp spell out the
// same directory and have to change with it.
const std::string kDir = "/var/tmp/descriptors/";

// A descriptor with its lines indented, as the package tools write them.
std::string descriptor(const std::vector<std::pair<std::string, std::string>> &properties) {
    std::string text = "<?xml version=\"1.0\"?>\n<INSTANCE CLASSNAME=\"Package\">\n";
    for (const auto &[header, value] : properties) {
        // Header, value and end tag each get a line of their own, and the indentation is
        // significant: a header in the first column is not recognized by the reader.
        text += "  " + header + "\n    " + value + "\n  </PROPERTY>\n";
    }
    return text + "</INSTANCE>\n";
}

// Gives only the opening tag; descriptor() adds the value and the closing line.
std::string prop(const std::string &name, const std::string &type = "string") {
    return "<PROPERTY NAME=\"" + name + "\" TYPE=\"" + type + "\">";
}

std::string array(const std::string &name) {
    return "<PROPERTY.ARRAY NAME=\"" + name + "\" TYPE=\"string\">";
}

// The opening tag comes first so that it lands on the line right after the array's header, where
// the reader expects it. Each item then has its own line.
std::string values(const std::vector<std::string> &items) {
    std::string text = "<VALUE.ARRAY>\n";
    for (const auto &item : items) {
        text += "      <VALUE>" + item + "</VALUE>\n";
    }
    return text + "    </VALUE.ARRAY>";
}

std::string value(const std::string &v) { return "<VALUE>" + v + "</VALUE>"; }

// Prepares one package record at index 0 with the values the reader starts from, so a test can
// tell what the descriptor changed from what was there before.
class Descriptor : public ::testing::Test {
   protected:
    void SetUp() override {
        fs::create_directories(kDir);
        std::memset(&pkgInstance[0], 0, sizeof pkgInstance[0]);
        pkgnum = 1;
        // The base name of this URI, "fw", becomes the prefix of the status text, whatever file
        // localFile names.
        xcu_strcopy(pkgInstance[0].xmlURI, TOVA_TEXT_SIZE, "file:///var/tmp/descriptors/fw.xml");
        xcu_strcopy(pkgInstance[0].TFTPPayloadPkgURIs, TOVA_TEXT_SIZE,
                    "file:///var/tmp/descriptors/");
        xcu_strcopy(pkgInstance[0].supersedes, TOVA_TEXT_SIZE, "No supersedes");
        pkgInstance[0].orderFlag = TOVA_ORDER_UNREAD;
        take_debug_log();
    }
    void TearDown() override { fs::remove_all(kDir); }

    // Writes the text to fw.xml, points localFile at the given location and runs the reader. The
    // returned reference is to the global record, so a later read changes what an earlier result
    // shows, and read itself clears nothing in between.
    PkgRecord &read(const std::string &text,
                    const std::string &location = "file://" + kDir + "fw.xml") {
        write_file(kDir + "fw.xml", text);
        xcu_strcopy(pkgInstance[0].localFile, TOVA_TEXT_SIZE, location.c_str());
        getPkgAssociation(0);
        return pkgInstance[0];
    }
};

// Prerequisites and corequisites share one list, with p1 and p2 followed by c1 and c2, which makes
// four. The manufacturer is the part of the identification code before its first underscore, so
// abc_fw_1 gives abc.
TEST_F(Descriptor, ReadsEveryPropertyOfAnIndentedDescriptor) {
    const PkgRecord &r = read(descriptor({
        {prop("Name"), value("XCU firmware")},
        {prop("type", "uint16"), value("1")},
        {prop("category"), value("XCU")},
        {array("preReq"), values({"p1", "p2"})},
        {array("coReq"), values({"c1", "c2"})},
        {prop("payload"), value("fw.bin")},
        {prop("identificationCode"), value("abc_fw_1")},
        {prop("supersedes"), value("abc_fw_0")},
    }));
    EXPECT_STREQ(r.name, "XCU firmware");
    EXPECT_STREQ(r.type, "1");
    EXPECT_STREQ(r.category, "XCU");
    EXPECT_STREQ(r.TFTPPayloadPkgURIs, "file:///var/tmp/descriptors/fw.bin");
    EXPECT_STREQ(r.identificationCode, "abc_fw_1");
    EXPECT_STREQ(r.manufacturer, "abc");
    EXPECT_STREQ(r.supersedes, "abc_fw_0");
    EXPECT_EQ(r.orderFlag, TOVA_ORDER_XCU);
    ASSERT_EQ(r.preReqNum, 4);
    EXPECT_STREQ(r.preReq[0], "p1");
    EXPECT_STREQ(r.preReq[1], "p2");
    EXPECT_STREQ(r.preReq[2], "c1");
    EXPECT_STREQ(r.preReq[3], "c2");
    const std::string log = take_debug_log();
    // The location is opened without its leading "file:/", which leaves two slashes in front of
    // var.
    EXPECT_NE(log.find("] Open file //var/tmp/descriptors/fw.xml\n"), std::string::npos);
    EXPECT_NE(log.find("] Package OrderFlag:350\n"), std::string::npos);
    EXPECT_NE(log.find("] preReq package:\np1\np2\nc1\nc2\n"), std::string::npos);
    EXPECT_NE(log.find("] Complete getPkgAssociation.\n"), std::string::npos);
}

TEST_F(Descriptor, LinesInTheFirstColumnAreNotRecognized) {
    // Tries three layouts: header and value both in the first column, only the header there, and
    // only the value there. The first two leave their field empty, since without a recognized
    // header the value is not taken.
    const PkgRecord &r =
        read(prop("Name") + "\n" + value("n") + "\n" + prop("category") + "\n  " + value("c") +
             "\n  " + prop("identificationCode") + "\n" + value("abc") + "\n");
    EXPECT_STREQ(r.name, "");
    EXPECT_STREQ(r.category, "");
    // An indented header with a value in the first column: its line end stays.
    EXPECT_STREQ(r.identificationCode, "abc<");
}

// The type must be exactly "1"; "1 " and "01" fall to 1001 whatever the category. For type 1 the
// category is case-sensitive, so "xcu" gets the general 300, but it need not match as a whole,
// since XCU2 ranks with XCU at 350.
TEST_F(Descriptor, OrderFlagFollowsTypeAndCategory) {
    const struct {
        const char *type;
        const char *category;
        int flag;
    } cases[] = {
        {"1", "UEFI", 250},  {"1", "XCU", 350},         {"1", "XCU2", 350},
        {"1", "FPGA", 400},  {"1", "Diagnostics", 300}, {"1", "xcu", 300},
        {"1 ", "XCU", 1001}, {"01", "UEFI", 1001},      {"2", "XCU", 1001},
    };
    for (const auto &c : cases) {
        const PkgRecord &r = read(descriptor(
            {{prop("type", "uint16"), value(c.type)}, {prop("category"), value(c.category)}}));
        EXPECT_EQ(r.orderFlag, c.flag) << "\"" << c.type << "\" " << c.category;
    }
    // With neither a type nor a category in the file, the flag is the same 1001 as for a type
    // other than 1.
    EXPECT_EQ(read("nothing known\n").orderFlag, 1001);
}

TEST_F(Descriptor, ThePrerequisiteListKeepsTheFirstFive) {
    // Four prerequisites leave one free place, which the first corequisite "e" takes; "f" and "g"
    // are dropped and the count stays at 5.
    const PkgRecord &r = read(descriptor({{array("preReq"), values({"a", "b", "c", "d"})},
                                          {array("coReq"), values({"e", "f", "g"})}}));
    ASSERT_EQ(r.preReqNum, 5);
    EXPECT_STREQ(r.preReq[4], "e");
}

TEST_F(Descriptor, AnArrayWithoutItsStartIsReadAsTheNextHeader) {
    // The line after the preReq header is the payload header: it is taken as one.
    const PkgRecord &r =
        read("  " + array("preReq") + "\n  " + prop("payload") + "\n    " + value("p.bin") + "\n");
    EXPECT_EQ(r.preReqNum, 0);
    // Had the line after the array header been swallowed, the payload name would be lost and the
    // URI would still be the bare directory.
    EXPECT_STREQ(r.TFTPPayloadPkgURIs, "file:///var/tmp/descriptors/p.bin");
}

TEST_F(Descriptor, ManufacturerIsTheWholeCodeWithoutAnUnderscore) {
    EXPECT_STREQ(read(descriptor({{prop("identificationCode"), value("abcfw")}})).manufacturer,
                 "abcfw");
}

TEST_F(Descriptor, LongValuesAreCutToTheirFields) {
    // Longer than the fields, so each must end up with TOVA_TEXT_SIZE - 1 characters and its
    // terminator. For the payload URI the directory prefix counts towards that limit.
    const std::string long_value(900, 'v');
    const PkgRecord &r = read(descriptor({{prop("Name"), value(long_value)},
                                          {prop("payload"), value(long_value)},
                                          {array("preReq"), values({long_value})}}));
    EXPECT_EQ(std::strlen(r.name), TOVA_TEXT_SIZE - 1u);
    EXPECT_EQ(std::strlen(r.TFTPPayloadPkgURIs), TOVA_TEXT_SIZE - 1u);
    EXPECT_EQ(std::strlen(r.preReq[0]), TOVA_TEXT_SIZE - 1u);
}

TEST_F(Descriptor, AnUnreadableDescriptorIsMarked) {
    std::memset(pkgInstance[0].localFile, 0, TOVA_TEXT_SIZE);
    xcu_strcopy(pkgInstance[0].localFile, TOVA_TEXT_SIZE, "/var/tmp/descriptors/missing.xml");
    getPkgAssociation(0);
    EXPECT_EQ(pkgInstance[0].orderFlag, TOVA_ORDER_UNREADABLE);
    EXPECT_STREQ(pkgInstance[0].status, "fw: 12: Pakcage XML can't be opened.");
    // A link in the transfer area is not followed.
    write_file(kDir + "real.xml", descriptor({{prop("Name"), value("n")}}));
    fs::create_symlink(kDir + "real.xml", kDir + "link.xml");
    // read still writes fw.xml here, but localFile names the link, so that file plays no part in
    // the result.
    EXPECT_EQ(read(descriptor({}), kDir + "link.xml").orderFlag, TOVA_ORDER_UNREADABLE);
}

// The path is fixed at build time, and findCfgFileName reports the same one.
const char *const kPayloadConfig = XCU_TOVA_PAYLOAD_CONFIG_PATH;

// Creates the configuration's directory but not the file, so a test that writes none sees a failed
// open. TearDown removes the tree to keep that true for the next test.
class Payloads : public ::testing::Test {
   protected:
    void SetUp() override {
        fs::create_directories(fs::path(kPayloadConfig).parent_path());
        std::memset(&pkgInstance[0], 0, sizeof pkgInstance[0]);
    }
    void TearDown() override { fs::remove_all("/var/tmp/ZAV"); }

    // Sets the count to i + 1, so devices must be entered in ascending order from 0, without gaps.
    static void device(int i, const char *dfn, const char *id) {
        xcu_strcopy(pkgInstance[0].DFNDeviceIDArray[i].DFN, TOVA_TEXT_SIZE, dfn);
        xcu_strcopy(pkgInstance[0].DFNDeviceIDArray[i].DeviceID, TOVA_TEXT_SIZE, id);
        pkgInstance[0].dfnnumber = i + 1;
    }
    // Joins payload and device in table order, so one comparison checks both the pairing and the
    // sequence.
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int i = 0; i < pkgInstance[0].payloadnum; ++i) {
            out.push_back(std::string(pkgInstance[0].PayloadDeviceIDArray[i].payload) + "@" +
                          pkgInstance[0].PayloadDeviceIDArray[i].DeviceID);
        }
        return out;
    }
};

// An order of "-" leaves the attribute out, whereas an empty string would write order="". The file
// name must follow the tag on the same line, with the applicability on the next.
std::string payload(const std::string &order, const std::string &name, const std::string &dfn) {
    const std::string attr = order == "-" ? "" : " order=\"" + order + "\"";
    return "  <payload" + attr + ">" + name + "\n    <applicability type=\"x\">" + dfn +
           "</applicability>\n  </payload>\n";
}

std::string config(const std::string &payloads) {
    return "<updateConfiguration>\n" + payloads + "</updateConfiguration>\n";
}

TEST_F(Payloads, MatchesEachDeviceAndOrdersItsPayloads) {
    // D1 has its payloads in the order 1, 3, 2, so they are sorted to a, b, c. D3 matches nothing
    // and adds no row.
    write_file(kPayloadConfig, config(payload("1", "a.bin", "D1") + payload("3", "c.bin", "D1") +
                                      payload("2", "b.bin", "D1") + payload("0", "x.bin", "D2") +
                                      payload("5", "y.bin", "D2") + payload("1", "z.bin", "D2")));
    device(0, "D1", "dev-1");
    device(1, "D2", "dev-2");
    device(2, "D3", "dev-3");
    ASSERT_EQ(parsePayloadDeviceIDArray(0), 1);
    // D2's first order is 0: its file order stays.
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.bin@dev-1", "b.bin@dev-1", "c.bin@dev-1",
                                                "x.bin@dev-2", "y.bin@dev-2", "z.bin@dev-2"}));
}

TEST_F(Payloads, EqualOrdersTakeTheLaterOneFirst) {
    write_file(kPayloadConfig, config(payload("1", "first", "D") + payload("1", "second", "D")));
    device(0, "D", "d");
    ASSERT_EQ(parsePayloadDeviceIDArray(0), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"second@d", "first@d"}));
}

TEST_F(Payloads, AnEleventhMatchIsIgnoredAndTheRowTableNeverOverflows) {
    std::string text;
    // Eleven payloads fit each device but only ten are kept. Rows 0 to 9 are therefore p0 to p9
    // for d0, and row 10 already starts with p0 for d1.
    for (int i = 0; i < 11; ++i) {
        text += payload("-", "p" + std::to_string(i), "D");
    }
    write_file(kPayloadConfig, config(text));
    for (int i = 0; i < TOVA_DFN_MAX; ++i) {
        device(i, "D", ("d" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(parsePayloadDeviceIDArray(0), 1);
    EXPECT_EQ(pkgInstance[0].payloadnum, TOVA_PAYLOAD_ROWS_MAX);
    EXPECT_EQ(rows()[9], "p9@d0");
    EXPECT_EQ(rows()[10], "p0@d1");
}

TEST_F(Payloads, MatchingNeedsTheWholeDfnAndStopsAtTheEndTag) {
    // "DFN1" begins with the device's "DF" but is not equal to it, and the third payload stands
    // after the closing tag, so only "short" may match.
    write_file(kPayloadConfig, config(payload("-", "long", "DFN1") + payload("-", "short", "DF")) +
                                   payload("-", "after", "DF"));
    device(0, "DF", "d");
    ASSERT_EQ(parsePayloadDeviceIDArray(0), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"short@d"}));
}

TEST_F(Payloads, FailuresReturnZero) {
    device(0, "D", "d");
    EXPECT_EQ(parsePayloadDeviceIDArray(0), 0);
    EXPECT_NE(take_debug_log().find("] open file failed, return 0\n"), std::string::npos);
    // The tag is present but no file name follows it, which fails the whole parse instead of
    // skipping the payload.
    write_file(kPayloadConfig, config("  <payload order=\"1\">\n"));
    EXPECT_EQ(parsePayloadDeviceIDArray(0), 0);
    EXPECT_NE(take_debug_log().find("] payload value handle error, return FALSE\n"),
              std::string::npos);
}

TEST(PayloadLines, TagsAttributesAndTexts) {
    using xcu::provider::element_text_of;
    using xcu::provider::first_attribute_of;
    using xcu::provider::tag_of;
    EXPECT_EQ(tag_of("  < payload order=\"1\">f")->text, "payload");
    EXPECT_EQ(tag_of("<applicability type=\"x\">D</applicability>")->text, "applicability");
    EXPECT_FALSE(tag_of("no tag"));
    EXPECT_FALSE(tag_of("<>"));
    // The tag starts after 1024 blanks, which is beyond the part of a line that is searched.
    EXPECT_FALSE(tag_of(std::string(1024, ' ') + "<late>"));
    const std::string line = "<payload  order=\"12\">";
    // The end position from tag_of is where the attribute search begins. In the bare "<payload>"
    // below, that is position 8, the closing bracket, so no attribute is found.
    EXPECT_EQ(first_attribute_of(line, tag_of(line)->end)->text, "order");
    EXPECT_FALSE(first_attribute_of("<payload>", 8));
    // The text runs from the first closing bracket to the next opening one or the line end. Empty
    // text and a line without a closing bracket both give no value.
    EXPECT_EQ(*element_text_of("<a>text<b>"), "text");
    EXPECT_EQ(*element_text_of("<a>text\r\n"), "text");
    EXPECT_FALSE(element_text_of("<a><b>"));
    EXPECT_FALSE(element_text_of("<a\n"));
}

// The number comes from at most three characters and stops at the first that is not a digit:
// "1234" gives 123, while "7" followed by its quote gives 7. An empty value or another attribute
// such as "kind" counts as 0, but "ord" is accepted like "order".
TEST(PayloadLines, OrderValuesAreReadFromThreeCharacters) {
    const struct {
        const char *attribute;
        int order;
    } cases[] = {{"order=\"7\"", 7}, {"order = \"42\"", 42}, {"order=\"1234\"", 123},
                 {"order=\"\"", 0},  {"ord=\"5\"", 5},       {"kind=\"5\"", 0},
                 {"order=5>", 5}};
    for (const auto &c : cases) {
        const std::string text = "<payload " + std::string(c.attribute) +
                                 ">f\n<applicability type=\"x\">D</applicability>\n";
        // fmemopen takes a non-const pointer, hence the cast; mode "r" only reads the buffer. The
        // text must stay alive until fclose.
        std::FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        PayloadResult out[TOVA_PAYLOAD_RESULT_MAX] = {};
        EXPECT_EQ(xcu::provider::match_payloads(in, "D", out, [](std::string_view) {}), 1);
        std::fclose(in);
        EXPECT_EQ(out[0].order, c.order) << c.attribute;
    }
}

TEST(SetFileLocation, KeepsAtMost1024Characters) {
    // 2000 characters exceed the stored maximum, so the text is cut to 1024 and the call still
    // returns 0.
    const std::string text(2000, 't');
    EXPECT_EQ(SetFileLocation(text.c_str()), 0);
    EXPECT_EQ(std::strlen(GetFileLocation()->text), 1024u);
    EXPECT_EQ(GetFileLocation()->flag, 0);
    char path[1024];
    // The location stored above does not influence the configuration path, which remains the one
    // fixed at build time.
    EXPECT_EQ(findCfgFileName(path), 1);
    EXPECT_STREQ(path, XCU_TOVA_PAYLOAD_CONFIG_PATH);
}

}  // namespace
