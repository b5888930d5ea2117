// Answers laid out as other CIM servers lay them out (hand-written after
// DSP0201): indentation and line breaks between elements, CRLF line ends,
// comments, namespaces of several segments, empty enumerations, CDATA,
// embedded instances written as escaped text, typed key values, single-key
// names given by a bare KEYVALUE.
#include "fixture_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

using namespace xcu::test;

namespace {

// Runs the real client against a server that returns prepared text. The server is declared before
// the client, so it is destroyed after it, and its port is known by the time SetUp connects.
class Answers : public ::testing::Test {
   protected:
    void SetUp() override {
        client = connect_to(server.port());
        // The namespace has three segments on purpose: names that arrive without a namespace must
        // take over this one whole.
        op = path("root/cimv2/sub", "CIM_Foo");
    }
    // Sets the answer before making the call, since the call waits for it. The result can be null
    // after a failure, which is only recorded here, so callers must assert on it before use.
    Ptr<CMPIEnumeration> enumerate(const std::string &body) {
        server.answer_with(body);
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(client->ft->enumInstances(client.get(), op.get(), 0, nullptr, &rc));
        EXPECT_TRUE(en) << take(rc).msg;
        return en;
    }
    FixtureServer server;
    Ptr<CMCIClient> client;
    Ptr<CMPIObjectPath> op;
};

// The line breaks and indentation between elements are part of the test and must not turn into
// values. PrettyPrintedAnswersWithTypedKeysDecode checks the content value by value, so a change
// here needs a matching change there.
const char *kPrettyPrinted = R"(<?xml version="1.0" encoding="utf-8" ?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
  <MESSAGE ID="1001" PROTOCOLVERSION="1.0">
    <SIMPLERSP>
      <IMETHODRESPONSE NAME="EnumerateInstances">
        <IRETURNVALUE>
          <VALUE.NAMEDINSTANCE>
            <INSTANCENAME CLASSNAME="CIM_Foo">
              <KEYBINDING NAME="Id">
                <KEYVALUE VALUETYPE="string" TYPE="string">one</KEYVALUE>
              </KEYBINDING>
              <KEYBINDING NAME="Slot">
                <KEYVALUE VALUETYPE="numeric" TYPE="uint16">3</KEYVALUE>
              </KEYBINDING>
              <KEYBINDING NAME="On">
                <KEYVALUE VALUETYPE="boolean">TRUE</KEYVALUE>
              </KEYBINDING>
            </INSTANCENAME>
            <INSTANCE CLASSNAME="CIM_Foo" xml:lang="en">
              <QUALIFIER NAME="Description" TYPE="string" PROPAGATED="true"><VALUE>x</VALUE></QUALIFIER>
              <PROPERTY NAME="Id" TYPE="string" CLASSORIGIN="CIM_Foo" PROPAGATED="false">
                <VALUE>one</VALUE>
              </PROPERTY>
              <PROPERTY.ARRAY NAME="Codes" TYPE="uint16" ARRAYSIZE="3">
                <VALUE.ARRAY>
                  <VALUE>1</VALUE>
                  <VALUE.NULL/>
                  <VALUE>0x10</VALUE>
                </VALUE.ARRAY>
              </PROPERTY.ARRAY>
              <PROPERTY NAME="Empty" TYPE="string"></PROPERTY>
              <PROPERTY NAME="Ratio" TYPE="real64"><VALUE>-1.5E+3</VALUE></PROPERTY>
              <PROPERTY NAME="When" TYPE="datetime"><VALUE>20240131120000.000000+060</VALUE></PROPERTY>
              <PROPERTY NAME="Uptime" TYPE="datetime"><VALUE>00000001020304.000005:000</VALUE></PROPERTY>
              <PROPERTY.REFERENCE NAME="Peer" REFERENCECLASS="CIM_Bar">
                <VALUE.REFERENCE>
                  <LOCALINSTANCEPATH>
                    <LOCALNAMESPACEPATH><NAMESPACE NAME="interop"/></LOCALNAMESPACEPATH>
                    <INSTANCENAME CLASSNAME="CIM_Bar"><KEYBINDING NAME="N"><KEYVALUE VALUETYPE="numeric">-2</KEYVALUE></KEYBINDING></INSTANCENAME>
                  </LOCALINSTANCEPATH>
                </VALUE.REFERENCE>
              </PROPERTY.REFERENCE>
            </INSTANCE>
          </VALUE.NAMEDINSTANCE>
        </IRETURNVALUE>
      </IMETHODRESPONSE>
    </SIMPLERSP>
  </MESSAGE>
</CIM>
)";

TEST_F(Answers, PrettyPrintedAnswersWithTypedKeysDecode) {
    Ptr<CMPIEnumeration> en = enumerate(kPrettyPrinted);
    ASSERT_TRUE(en);
    // The instance is not released separately; the test keeps the enumeration it came from alive
    // for as long as it uses the instance.
    CMPIInstance *inst = CMGetNext(en.get(), nullptr).value.inst;
    ASSERT_TRUE(inst);
    CMPIObjectPath *p = CMGetObjectPath(inst, nullptr);
    // The INSTANCENAME in the answer names no namespace, so the path takes the one of the request.
    EXPECT_EQ(str(CMGetNameSpace(p, nullptr)), "root/cimv2/sub");
    // VALUETYPE says only "numeric"; it is the TYPE attribute that narrows the key to uint16.
    CMPIData slot = CMGetKey(p, "Slot", nullptr);
    EXPECT_EQ(slot.type, CMPI_uint16);
    EXPECT_EQ(slot.value.uint16, 3);
    // This key has no TYPE, so boolean comes from VALUETYPE alone, and the value is accepted in
    // capitals.
    CMPIData on = CMGetKey(p, "On", nullptr);
    EXPECT_EQ(on.type, CMPI_boolean);
    EXPECT_TRUE(on.value.boolean);
    EXPECT_EQ(str(CMGetProperty(inst, "Id", nullptr).value.string), "one");
    CMPIData codes = CMGetProperty(inst, "Codes", nullptr);
    ASSERT_EQ(codes.type, CMPI_uint16A);
    // A VALUE.NULL keeps its place in the array: the count is 3, element 1 is null, and element 2
    // is still the hexadecimal 0x10, that is 16.
    EXPECT_EQ(CMGetArrayCount(codes.value.array, nullptr), 3u);
    EXPECT_TRUE(CMGetArrayElementAt(codes.value.array, 1, nullptr).state & CMPI_nullValue);
    EXPECT_EQ(CMGetArrayElementAt(codes.value.array, 2, nullptr).value.uint16, 16);
    // A property without a VALUE is null but keeps its declared type, so callers must look at the
    // state and not only at the type.
    CMPIData empty = CMGetProperty(inst, "Empty", nullptr);
    EXPECT_EQ(empty.type, CMPI_string);
    EXPECT_TRUE(empty.state & CMPI_nullValue);
    // -1.5E+3 is -1500, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(CMGetProperty(inst, "Ratio", nullptr).value.real64, -1500.0);
    CMPIData when = CMGetProperty(inst, "When", nullptr);
    ASSERT_EQ(when.type, CMPI_dateTime);
    // The text must come back unchanged, with its offset of +060 minutes and not converted to
    // another zone.
    EXPECT_EQ(str(CMGetStringFormat(when.value.dateTime, nullptr)), "20240131120000.000000+060");
    CMPIData up = CMGetProperty(inst, "Uptime", nullptr);
    EXPECT_TRUE(CMIsInterval(up.value.dateTime, nullptr));
    // The interval reads as 1 day, 2 hours, 3 minutes, 4 seconds and 5 microseconds. That is 26
    // hours, 1563 minutes or 93784 seconds, so 93784000005 microseconds.
    EXPECT_EQ(CMGetBinaryFormat(up.value.dateTime, nullptr),
              (((24ull + 2) * 60 + 3) * 60 + 4) * 1000000 + 5);
    CMPIData peer = CMGetProperty(inst, "Peer", nullptr);
    ASSERT_EQ(peer.type, CMPI_ref);
    // The reference carries its own namespace, which wins over that of the request.
    EXPECT_EQ(str(CMGetNameSpace(peer.value.ref, nullptr)), "interop");
    // N is numeric without a TYPE; its value is read as a signed 64-bit number, which leaves room
    // for the minus sign.
    EXPECT_EQ(CMGetKey(peer.value.ref, "N", nullptr).value.sint64, -2);
}

TEST_F(Answers, CrlfCommentsAndCdataDecode) {
    // Comments stand both before the root element and between two properties, and CRLF ends the
    // lines, so a parser that expects elements back to back would stumble here.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- answer of a server that comments "
        "-->\r\n"
        "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\r\n<MESSAGE ID=\"9\" "
        "PROTOCOLVERSION=\"1.0\">\r\n<SIMPLERSP>\r\n"
        "<IMETHODRESPONSE "
        "NAME=\"EnumerateInstances\">\r\n<IRETURNVALUE>\r\n<VALUE.NAMEDINSTANCE>\r\n"
        "<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYBINDING "
        "NAME=\"Id\"><KEYVALUE>k</KEYVALUE></KEYBINDING>"
        "</INSTANCENAME>\r\n<INSTANCE CLASSNAME=\"CIM_Foo\">\r\n<!-- a comment between properties "
        "-->\r\n"
        "<PROPERTY NAME=\"Text\" TYPE=\"string\"><VALUE><![CDATA[a<b & "
        "\"c\"]]></VALUE></PROPERTY>\r\n"
        "<PROPERTY NAME=\"Mixed\" TYPE=\"string\"><VALUE>x &amp; <![CDATA[<y>]]> "
        "&#233;&#x4E2D;</VALUE></PROPERTY>\r\n"
        "<PROPERTY NAME=\"Inner\" TYPE=\"string\" EmbeddedObject=\"instance\"><VALUE><![CDATA["
        "<INSTANCE CLASSNAME=\"CIM_Inner\"><PROPERTY NAME=\"V\" "
        "TYPE=\"sint8\"><VALUE>-8</VALUE></PROPERTY></INSTANCE>"
        "]]></VALUE></PROPERTY>\r\n"
        "</INSTANCE>\r\n</VALUE.NAMEDINSTANCE>\r\n</IRETURNVALUE>\r\n</IMETHODRESPONSE>\r\n</"
        "SIMPLERSP>\r\n"
        "</MESSAGE>\r\n</CIM>\r\n";
    Ptr<CMPIEnumeration> en = enumerate(body);
    ASSERT_TRUE(en);
    CMPIInstance *inst = CMGetNext(en.get(), nullptr).value.inst;
    // Inside CDATA the characters < and & are plain text and must come through as they stand.
    EXPECT_EQ(str(CMGetProperty(inst, "Text", nullptr).value.string), "a<b & \"c\"");
    // One value made of an entity, a CDATA section and two character references has to be joined
    // in order. Decimal 233 becomes the UTF-8 bytes C3 A9, and hexadecimal 4E2D becomes E4 B8 AD.
    EXPECT_EQ(str(CMGetProperty(inst, "Mixed", nullptr).value.string),
              "x & <y> \xC3\xA9\xE4\xB8\xAD");
    CMPIData inner = CMGetProperty(inst, "Inner", nullptr);
    // The declared type is string, but the EmbeddedObject attribute makes the client parse the
    // text as an instance of its own.
    ASSERT_EQ(inner.type, CMPI_instance);
    EXPECT_EQ(CMGetProperty(inner.value.inst, "V", nullptr).value.sint8, -8);
}

TEST_F(Answers, EmbeddedInstancesWrittenAsEscapedTextDecode) {
    // Here the attribute is written in capitals with the value "object", and the inner XML is
    // escaped. It has to be unescaped once and then parsed again as markup.
    const std::string body = imethod_response(
        "EnumerateInstances",
        "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"CIM_Foo\"/><INSTANCE CLASSNAME=\"CIM_Foo\">"
        "<PROPERTY.ARRAY NAME=\"Parts\" TYPE=\"string\" EMBEDDEDOBJECT=\"object\"><VALUE.ARRAY>"
        "<VALUE>&lt;INSTANCE CLASSNAME=&quot;CIM_Part&quot;&gt;&lt;PROPERTY NAME=&quot;N&quot; "
        "TYPE=&quot;uint64&quot;&gt;&lt;VALUE&gt;18446744073709551615&lt;/VALUE&gt;&lt;/"
        "PROPERTY&gt;"
        "&lt;/INSTANCE&gt;</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
        "</INSTANCE></VALUE.NAMEDINSTANCE>");
    Ptr<CMPIEnumeration> en = enumerate(body);
    ASSERT_TRUE(en);
    CMPIInstance *inst = CMGetNext(en.get(), nullptr).value.inst;
    CMPIData parts = CMGetProperty(inst, "Parts", nullptr);
    // Every element is an embedded instance, so the array type changes from string to instance as
    // well.
    ASSERT_EQ(parts.type, CMPI_instanceA);
    CMPIInstance *part = CMGetArrayElementAt(parts.value.array, 0, nullptr).value.inst;
    // The largest uint64, 2 to the power of 64 less 1: reading it as a signed number or through a
    // double would change it.
    EXPECT_EQ(CMGetProperty(part, "N", nullptr).value.uint64, 18446744073709551615ull);
}

TEST_F(Answers, EmptyEnumerationsInEveryLayoutGiveAnEmptyEnumeration) {
    // The last layout leaves out IRETURNVALUE altogether. For an enumeration that still means no
    // results, while for a GetInstance, as tested further down, it is a failure.
    const char *layouts[] = {"<IRETURNVALUE/>", "<IRETURNVALUE></IRETURNVALUE>",
                             "<IRETURNVALUE>\n   \n</IRETURNVALUE>", ""};
    for (const char *l : layouts) {
        // Adds the layout to each failure message, as the checks are the same in every pass.
        SCOPED_TRACE(l);
        const std::string body =
            "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
            "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"EnumerateInstances\">" +
            std::string(l) + "</IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
        Ptr<CMPIEnumeration> en = enumerate(body);
        ASSERT_TRUE(en);
        EXPECT_FALSE(CMHasNext(en.get(), nullptr));
        CMPIStatus st{};
        // Reading past the end must give a value marked bad, so a caller that skips the CMHasNext
        // check can still notice it.
        CMPIData past = CMGetNext(en.get(), &st);
        EXPECT_EQ(past.state, CMPI_badValue);
    }
}

TEST_F(Answers, ErrorsAcrossLinesAndWithInstancesKeepTheirCodeAndText) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
        " <MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">\n  <SIMPLERSP>\n"
        "   <IMETHODRESPONSE NAME=\"EnumerateInstances\">\n"
        "    <ERROR CODE=\"5\"\n           DESCRIPTION=\"CIM_ERR_INVALID_CLASS: CIM_Foo\">\n"
        "     <INSTANCE CLASSNAME=\"CIM_Error\"><PROPERTY NAME=\"Message\" TYPE=\"string\">"
        "<VALUE>detail</VALUE></PROPERTY></INSTANCE>\n    </ERROR>\n"
        "   </IMETHODRESPONSE>\n  </SIMPLERSP>\n </MESSAGE>\n</CIM>\n";
    // The enumerate helper expects success, so this test makes the call itself.
    server.answer_with(body);
    CMPIStatus rc{};
    EXPECT_FALSE(client->ft->enumInstances(client.get(), op.get(), 0, nullptr, &rc));
    Outcome o = take(rc);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_INVALID_CLASS);
    // The text is the DESCRIPTION attribute alone, which stands on the second line of the tag; the
    // Message inside the nested instance does not replace it.
    EXPECT_EQ(o.msg, "CIM_ERR_INVALID_CLASS: CIM_Foo");
}

TEST_F(Answers, InstancesWithPathInAllServerFormsDecode) {
    // The pieces are shared by all forms, so the cases below differ only in the wrapping element
    // and in the kind of path.
    const std::string name =
        "<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYBINDING NAME=\"Id\"><KEYVALUE>z</KEYVALUE>"
        "</KEYBINDING></INSTANCENAME>";
    const std::string inst =
        "<INSTANCE CLASSNAME=\"CIM_Foo\"><PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>z</VALUE>"
        "</PROPERTY></INSTANCE>";
    const std::string lpath =
        "<LOCALINSTANCEPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"a\"/><NAMESPACE NAME=\"b\"/>"
        "</LOCALNAMESPACEPATH>" +
        name + "</LOCALINSTANCEPATH>";
    const std::string ipath =
        "<INSTANCEPATH><NAMESPACEPATH><HOST>h</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME=\"a\"/>"
        "<NAMESPACE NAME=\"b\"/></LOCALNAMESPACEPATH></NAMESPACEPATH>" +
        name + "</INSTANCEPATH>";
    // Two forms carry a full path with a host, the third a local path without one; all must lead
    // to the same namespace and key.
    const std::string forms[] = {
        "<VALUE.OBJECTWITHPATH>" + ipath + inst + "</VALUE.OBJECTWITHPATH>",
        "<VALUE.INSTANCEWITHPATH>" + ipath + inst + "</VALUE.INSTANCEWITHPATH>",
        "<VALUE.OBJECTWITHLOCALPATH>" + lpath + inst + "</VALUE.OBJECTWITHLOCALPATH>"};
    for (const std::string &f : forms) {
        SCOPED_TRACE(f);
        server.answer_with(imethod_response("ExecQuery", f));
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(
            client->ft->execQuery(client.get(), op.get(), "SELECT * FROM CIM_Foo", "WQL", &rc));
        ASSERT_TRUE(en) << take(rc).msg;
        CMPIInstance *i = CMGetNext(en.get(), nullptr).value.inst;
        CMPIObjectPath *p = CMGetObjectPath(i, nullptr);
        // The segments "a" and "b" are joined with a slash, and this namespace takes the place of
        // the request's root/cimv2/sub.
        EXPECT_EQ(str(CMGetNameSpace(p, nullptr)), "a/b");
        EXPECT_EQ(str(CMGetKey(p, "Id", nullptr).value.string), "z");
    }
}

TEST_F(Answers, SingleKeyNamesByBareValueGoBackInThatForm) {
    server.answer_with(imethod_response("EnumerateInstanceNames",
                                        "<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYVALUE "
                                        "VALUETYPE=\"string\">d&#xE9;v</KEYVALUE></INSTANCENAME>"));
    CMPIStatus rc{};
    Ptr<CMPIEnumeration> en(client->ft->enumInstanceNames(client.get(), op.get(), &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    CMPIObjectPath *name = CMGetNext(en.get(), nullptr).value.ref;
    // The value stands directly in the INSTANCENAME without a KEYBINDING, so the key has no name,
    // yet it must count as one.
    ASSERT_EQ(CMGetKeyCount(name, nullptr), 1u);
    EXPECT_EQ(str(CMGetNameSpace(name, nullptr)), "root/cimv2/sub");

    // The server answers the GetInstance without an IRETURNVALUE: a clear
    // failure, and the name went out as the server wrote it.
    server.answer_with(
        "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
        "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"GetInstance\"/></SIMPLERSP>"
        "</MESSAGE></CIM>");
    // The name belongs to the enumeration above, which therefore has to stay alive until this call
    // is done.
    EXPECT_FALSE(client->ft->getInstance(client.get(), name, 0, nullptr, &rc));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_FAILED);
    // The name must go out without an added KEYBINDING. The character reference E9 was decoded on
    // the way in and leaves as the UTF-8 bytes C3 A9.
    EXPECT_NE(server.last().body.find("<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYVALUE "
                                      "VALUETYPE=\"string\">d\xC3\xA9v</KEYVALUE>"
                                      "</INSTANCENAME>"),
              std::string::npos)
        << server.last().body;
}

}  // namespace
