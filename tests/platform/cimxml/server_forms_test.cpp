// Answers in forms DSP0201 allows and other servers use that the other
// fixtures leave out: INSTANCENAME naming a single-key class by a bare
// KEYVALUE or VALUE.REFERENCE, embedded instances marked by the older
// EmbeddedInstance qualifier, a UTF-8 byte order mark, standalone="no",
// a DOCTYPE, character references beyond ASCII, hosts in NAMESPACEPATH, empty arrays,
// an absent IRETURNVALUE, date-times with asterisks, and what the writer does with control
// characters.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// Wraps ret in the envelope of one intrinsic response. ret goes in as raw XML, so a caller must
// escape text itself. An empty decl leaves a line break at the start, which XML permits as long as
// no declaration follows it.
std::string answer(const std::string &method, const std::string &ret,
                   const char *decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>") {
    return std::string(decl) +
           "\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\">"
           "<SIMPLERSP><IMETHODRESPONSE NAME=\"" +
           method + "\">" + ret + "</IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
}

// A failed decode is reported, but the Response is returned all the same, so callers check the
// item count before they use an index. The default namespace serves for names that arrive without
// one.
Response decoded(const std::string &xml) {
    Response rsp;
    DecodeOptions opt;
    opt.default_namespace = "root/cimv2";
    const Status st = decode_response(xml, rsp, opt);
    EXPECT_TRUE(st.ok()) << st.description;
    return rsp;
}

// The status is not asked for, so a missing key shows up through the type or value checks. What
// the result points to belongs to the path, which must outlive it.
CMPIData key(const CMPIObjectPath *op, const char *name) {
    return op->ft->getKey(op, name, nullptr);
}

// A bare key value has no key name, so the decoder files it under kUnnamedKey. The second half
// sends the decoded names back and checks that they are written bare again.
TEST(CimXmlServerForms, SingleKeyNamesByBareValueAndBackAgain) {
    const std::string xml = answer("EnumerateInstanceNames", R"(<IRETURNVALUE>
      <INSTANCENAME CLASSNAME="ZAV_Slot"><KEYVALUE>s&#xE9;1</KEYVALUE></INSTANCENAME>
      <INSTANCENAME CLASSNAME="ZAV_Count"><KEYVALUE VALUETYPE="numeric" TYPE="uint8">7</KEYVALUE></INSTANCENAME>
      <INSTANCENAME CLASSNAME="ZAV_Link"><VALUE.REFERENCE><INSTANCEPATH>
        <NAMESPACEPATH><HOST>node2.example</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="zav"/></LOCALNAMESPACEPATH></NAMESPACEPATH>
        <INSTANCENAME CLASSNAME="ZAV_Node"><KEYBINDING NAME="Id"><KEYVALUE>n2</KEYVALUE></KEYBINDING></INSTANCENAME>
      </INSTANCEPATH></VALUE.REFERENCE></INSTANCENAME>
    </IRETURNVALUE>)");
    Response rsp = decoded(xml);
    ASSERT_EQ(rsp.items.size(), 3u);
    const CMPIObjectPath *slot = rsp.items[0].get().value.ref;
    EXPECT_EQ(slot->ft->getKeyCount(slot, nullptr), 1u);
    const CMPIData s = key(slot, kUnnamedKey);
    ASSERT_EQ(s.type, CMPI_string);
    // The literal is split because a hex escape takes in every hex digit that follows it: unsplit,
    // the 1 would become part of the escape. The bytes C3 A9 are the UTF-8 form of the reference
    // &#xE9;.
    EXPECT_EQ(text(s.value.string),
              "s\xC3\xA9"
              "1");
    const CMPIData c = key(rsp.items[1].get().value.ref, kUnnamedKey);
    // The TYPE attribute gives the exact type. With VALUETYPE "numeric" alone, a number without a
    // sign would come back as uint64.
    EXPECT_EQ(c.type, CMPI_uint8);
    EXPECT_EQ(c.value.uint8, 7);
    const CMPIData l = key(rsp.items[2].get().value.ref, kUnnamedKey);
    ASSERT_EQ(l.type, CMPI_ref);
    EXPECT_EQ(text(l.value.ref->ft->getHostname(l.value.ref, nullptr)), "node2.example");
    // The two NAMESPACE elements, "root" and "zav", are joined with a slash.
    EXPECT_EQ(text(l.value.ref->ft->getNameSpace(l.value.ref, nullptr)), "root/zav");

    // Sent back (a GetInstance of what was enumerated), the name keeps its bare form.
    Request req;
    req.method = "GetInstance";
    req.name_space = "root/cimv2";
    req.params.reset(native_new_CMPIArgs(nullptr));
    for (std::size_t i = 0; i < 3; ++i) {
        CMPIValue v{};
        // The references are borrowed from rsp, which therefore has to stay alive while the
        // request is put together.
        v.ref = rsp.items[i].get().value.ref;
        req.params->ft->addArg(req.params.get(),
                               i == 0   ? "InstanceName"
                               : i == 1 ? "ObjectName"
                                        : "Other",
                               &v, CMPI_ref);
    }
    std::string out;
    ASSERT_TRUE(encode_request(req, out).ok());
    EXPECT_NE(
        out.find("<INSTANCENAME CLASSNAME=\"ZAV_Slot\"><KEYVALUE VALUETYPE=\"string\">s\xC3\xA9"
                 "1</KEYVALUE></INSTANCENAME>"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("KEYBINDING NAME=\"#\""), std::string::npos) << out;
    Request back;
    ASSERT_TRUE(decode_request(out, back).ok());
    const CMPIData again = back.params->ft->getArg(back.params.get(), "InstanceName", nullptr);
    ASSERT_EQ(again.type, CMPI_ref);
    EXPECT_EQ(text(key(again.value.ref, kUnnamedKey).value.string),
              "s\xC3\xA9"
              "1");
}

TEST(CimXmlServerForms, EmbeddedInstancesInTheAttributeAndTheOlderQualifierForm) {
    // This instance is XML inside XML, so its own text is escaped twice. The outer parse turns
    // &amp;#xE9; into &#xE9;, and the parse of the embedded instance turns that into the letter,
    // which the loop below expects as C3 A9.
    const char *inner =
        "&lt;INSTANCE CLASSNAME=&quot;CIM_Error&quot;&gt;&lt;PROPERTY NAME=&quot;Message&quot; "
        "TYPE=&quot;string&quot;&gt;&lt;VALUE&gt;disk "
        "&amp;#xE9;&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;/INSTANCE&gt;";
    const std::string xml =
        answer("GetInstance", std::string(R"(<IRETURNVALUE><INSTANCE CLASSNAME="ZAV_Job">
      <PROPERTY NAME="ByAttribute" TYPE="string" EMBEDDEDOBJECT="instance"><VALUE>)") +
                                  inner + R"(</VALUE></PROPERTY>
      <PROPERTY NAME="ByQualifier" TYPE="string">
        <QUALIFIER NAME="EmbeddedInstance" TYPE="string" TOSUBCLASS="false"><VALUE>CIM_Error</VALUE></QUALIFIER>
        <VALUE>)" + inner + R"(</VALUE></PROPERTY>
      <PROPERTY.ARRAY NAME="ByObjectQualifier" TYPE="string">
        <QUALIFIER NAME="EmbeddedObject" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER>
        <VALUE.ARRAY><VALUE>)" + inner +
                                  R"(</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>
      <PROPERTY NAME="FalseQualifier" TYPE="string">
        <QUALIFIER NAME="EmbeddedObject" TYPE="boolean"><VALUE>false</VALUE></QUALIFIER><VALUE>plain</VALUE></PROPERTY>
      <PROPERTY NAME="EmptyEmbedded" TYPE="string" EmbeddedObject="instance"><VALUE>  </VALUE></PROPERTY>
      <PROPERTY.ARRAY NAME="NoneYet" TYPE="string"><VALUE.ARRAY>
      </VALUE.ARRAY></PROPERTY.ARRAY>
    </INSTANCE></IRETURNVALUE>)");
    Response rsp = decoded(xml);
    ASSERT_EQ(rsp.items.size(), 1u);
    const CMPIInstance *job = rsp.items[0].get().value.inst;
    for (const char *name : {"ByAttribute", "ByQualifier"}) {
        const CMPIData d = job->ft->getProperty(job, name, nullptr);
        ASSERT_EQ(d.type, CMPI_instance) << name;
        const CMPIData m = d.value.inst->ft->getProperty(d.value.inst, "Message", nullptr);
        EXPECT_EQ(text(m.value.string), "disk \xC3\xA9") << name;
    }
    // The boolean EmbeddedObject qualifier on the array makes its strings embedded instances, so
    // the type becomes CMPI_instanceA.
    const CMPIData arr = job->ft->getProperty(job, "ByObjectQualifier", nullptr);
    ASSERT_EQ(arr.type, CMPI_instanceA);
    EXPECT_EQ(arr.value.array->ft->getSize(arr.value.array, nullptr), 1u);
    // The same qualifier with the value false must leave the property a plain string; its presence
    // alone decides nothing.
    const CMPIData plain = job->ft->getProperty(job, "FalseQualifier", nullptr);
    ASSERT_EQ(plain.type, CMPI_string);
    EXPECT_EQ(text(plain.value.string), "plain");
    const CMPIData empty = job->ft->getProperty(job, "EmptyEmbedded", nullptr);
    // A value of nothing but white space holds no instance, so the property is null but still
    // typed as an instance.
    EXPECT_EQ(empty.type, CMPI_instance);
    EXPECT_TRUE(empty.state & CMPI_nullValue);
    const CMPIData none = job->ft->getProperty(job, "NoneYet", nullptr);
    ASSERT_EQ(none.type, CMPI_stringA);
    // An array without elements is not a null array: the flag must be clear and the size 0.
    ASSERT_FALSE(none.state & CMPI_nullValue);
    EXPECT_EQ(none.value.array->ft->getSize(none.value.array, nullptr), 0u);

    // A class property marked the older way says so too.
    Response cls = decoded(answer("GetClass", R"(<IRETURNVALUE><CLASS NAME="ZAV_Job">
      <QUALIFIER NAME="Version" TYPE="string" OVERRIDABLE="false" TOSUBCLASS="false" TRANSLATABLE="true"><VALUE>1.0</VALUE></QUALIFIER>
      <PROPERTY NAME="Err" TYPE="string"><QUALIFIER NAME="EmbeddedInstance" TYPE="string"><VALUE>CIM_Error</VALUE></QUALIFIER></PROPERTY>
    </CLASS></IRETURNVALUE>)"));
    ASSERT_EQ(cls.classes.size(), 1u);
    const CimQualifier &q = cls.classes[0].qualifiers.at(0);
    EXPECT_FALSE(q.overridable);
    EXPECT_FALSE(q.to_subclass);
    EXPECT_TRUE(q.translatable);
    // The class decoder turns the qualifier into the same "instance" marker that the attribute
    // form uses.
    EXPECT_EQ(cls.classes[0].properties.at(0).embedded_object, "instance");
}

TEST(CimXmlServerForms, DocumentPreamblesAndAnswersWithoutReturnValue) {
    // The key value starts and ends with two spaces and holds two character references, one of
    // them beyond 16 bits, which takes four bytes in UTF-8.
    const std::string body = R"(<IRETURNVALUE><VALUE.INSTANCEWITHPATH><INSTANCEPATH>
        <NAMESPACEPATH><HOST>10.0.0.2</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="cimv2"/></LOCALNAMESPACEPATH></NAMESPACEPATH>
        <INSTANCENAME CLASSNAME="ZAV_Disk"><KEYBINDING NAME="Id"><KEYVALUE>  d&#x20AC;&#x1F600;  </KEYVALUE></KEYBINDING></INSTANCENAME>
      </INSTANCEPATH><INSTANCE CLASSNAME="ZAV_Disk"><PROPERTY NAME="Label"><VALUE>   </VALUE></PROPERTY></INSTANCE>
    </VALUE.INSTANCEWITHPATH></IRETURNVALUE>)";
    // The body is the same in all four cases, so a failure points to what comes before the root
    // element; what names it in the output.
    const struct {
        const char *what;
        std::string xml;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + answer("EnumerateInstances", body)},
        {"standalone", answer("EnumerateInstances", body,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>")},
        {"no declaration", answer("EnumerateInstances", body, "")},
        {"document type", answer("EnumerateInstances", body,
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE CIM SYSTEM "
                                 "\"CIM_DTD_V22.dtd\">")},
    };
    for (const auto &c : cases) {
        Response rsp = decoded(c.xml);
        ASSERT_EQ(rsp.items.size(), 1u) << c.what;
        const CMPIInstance *inst = rsp.items[0].get().value.inst;
        Owned<CMPIObjectPath> op(inst->ft->getObjectPath(inst, nullptr));
        EXPECT_EQ(text(op->ft->getHostname(op.get(), nullptr)), "10.0.0.2") << c.what;
        EXPECT_EQ(text(op->ft->getNameSpace(op.get(), nullptr)), "root/cimv2") << c.what;
        // Key strings and white-space-only values keep their spaces.
        EXPECT_EQ(text(key(op.get(), "Id").value.string), "  d\xE2\x82\xAC\xF0\x9F\x98\x80  ")
            << c.what;
        // The property has no TYPE attribute, and its three spaces are its value. Treating them as
        // layout between elements would lose it.
        EXPECT_EQ(text(inst->ft->getProperty(inst, "Label", nullptr).value.string), "   ")
            << c.what;
    }
    // No element, an empty element and one holding just white space all mean success without a
    // result, as a deletion gives.
    for (const char *ret : {"", "<IRETURNVALUE/>", "<IRETURNVALUE>\n  </IRETURNVALUE>"}) {
        Response rsp = decoded(answer("DeleteInstance", ret));
        EXPECT_TRUE(rsp.error.ok()) << ret;
        EXPECT_TRUE(rsp.items.empty() && rsp.classes.empty()) << ret;
    }
}

TEST(CimXmlServerForms, DateTimesWithAsterisksReadTheirDigitsAsZeros) {
    // Asterisks stand for digits that are not given. In the first row minutes, seconds and
    // microseconds become zeros while the offset stays; in the second the microseconds alone do.
    const struct {
        const char *given, *read;
    } cases[] = {
        {"2024013112****.******+060", "20240131120000.000000+060"},
        {"00000001020304.******:000", "00000001020304.000000:000"},
    };
    for (const auto &c : cases) {
        OwnedData d;
        const Status st = parse_value(c.given, CMPI_dateTime, d);
        ASSERT_TRUE(st.ok()) << c.given << ": " << st.description;
        EXPECT_EQ(show(d.get()), c.read);
    }
    OwnedData d;
    // Without the sign and the three digits after it, the text is too short for a date-time and is
    // refused, whatever the asterisks stand for.
    EXPECT_EQ(parse_value("2024013112****.******", CMPI_dateTime, d).rc, CMPI_RC_ERR_TYPE_MISMATCH);
}

TEST(CimXmlServerForms, ControlCharactersAreWrittenAsTheReplacementCharacter) {
    std::string out;
    // The length counts the eight characters behind the escapes, and the pieces are split so that
    // the letters b and c are not read as hex digits.
    append_escaped(out,
                   std::string("a\x01"
                               "b\x1F"
                               "c\t\n\r",
                               8),
                   false);
    // The two control characters become U+FFFD, since XML 1.0 forbids them even as references. Tab
    // and line feed stay, but a carriage return goes out as a reference, because a parser would
    // turn a bare one into a line feed.
    EXPECT_EQ(out,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\t\n&#13;");
    // append_escaped adds to what is there, so the string is emptied before the next check.
    out.clear();
    // The length is given because a NUL would otherwise end the literal at once. XML 1.0 permits
    // 7F, so it passes unchanged.
    append_escaped(out, std::string("\x00\x7F", 2), true);
    EXPECT_EQ(out, "\xEF\xBF\xBD\x7F");
}

}  // namespace
