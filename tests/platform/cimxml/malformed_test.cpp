// Malformed, truncated and hostile documents are refused with a clear status,
// in both directions, and never crash.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// The body is inserted as markup and is not escaped, so a case can put broken or unexpected
// elements in the place of a returned item. The envelope around it is valid, which leaves the body
// as the sole cause of a refusal.
std::string rsp(const std::string &body) {
    return "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
           "PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
           "<IMETHODRESPONSE NAME=\"EnumerateInstances\"><IRETURNVALUE>" +
           body + "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
}

// Narrows the fault down to one property: the instance of class X around it is well formed.
std::string instance_with(const std::string &property) {
    return rsp("<INSTANCE CLASSNAME=\"X\">" + property + "</INSTANCE>");
}

// The message ID is always "1", which the test of faulty parameters relies on when it checks the
// decoded id. The argument must be a whole call element, or empty for a request without a call.
std::string req(const std::string &call) {
    return "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
           "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>" +
           call + "</SIMPLEREQ></MESSAGE></CIM>";
}

// The namespace is a single "root", so a fault in the parameters is met after the method and
// namespace are known.
std::string getInstance(const std::string &params) {
    return req(
        "<IMETHODCALL NAME=\"GetInstance\"><LOCALNAMESPACEPATH><NAMESPACE "
        "NAME=\"root\"/></LOCALNAMESPACEPATH>" +
        params + "</IMETHODCALL>");
}

// One row of either table below. The document is held as a std::string, since many rows build
// theirs from the helpers and a pointer into such a temporary would dangle.
struct Case {
    const char *what;
    std::string xml;
    // The expected status code. CMPI_RC_OK marks a document that must be accepted.
    CMPIrc rc;
    const char *cim_error;  // requests only
};

// Broadly, the code tells the kind of fault: FAILED for a broken structure, NOT_SUPPORTED for
// forms that are not handled, such as MULTIRSP, and TYPE_MISMATCH for text that does not fit its
// type.
TEST(CimXmlMalformed, AnswersAreRefusedWithTheirCode) {
    // The numeric rows sit just past a limit: 256 for uint8 (at most 255), 9223372036854775808 for
    // sint64 (one above its largest value), and 1e39 for real32 (about 3.4e38). "two answers"
    // calls replace() with length 0, which inserts a second IMETHODRESPONSE before the closing
    // tag.
    const Case cases[] = {
        {"empty", "", CMPI_RC_ERR_FAILED, ""},
        {"not xml", "HTTP/1.1 200 OK", CMPI_RC_ERR_FAILED, ""},
        {"unclosed", "<CIM><MESSAGE ID=\"1\">", CMPI_RC_ERR_FAILED, ""},
        {"other root", "<HTML><BODY/></HTML>", CMPI_RC_ERR_FAILED, ""},
        {"no message id", "<CIM><MESSAGE><SIMPLERSP/></MESSAGE></CIM>", CMPI_RC_ERR_FAILED, ""},
        {"two answers",
         rsp("").replace(rsp("").find("</SIMPLERSP>"), 0, "<IMETHODRESPONSE NAME=\"x\"/>"),
         CMPI_RC_ERR_FAILED, ""},
        {"multi answer", "<CIM><MESSAGE ID=\"1\"><MULTIRSP/></MESSAGE></CIM>",
         CMPI_RC_ERR_NOT_SUPPORTED, ""},
        {"cim version 3", "<CIM CIMVERSION=\"3.0\"><MESSAGE ID=\"1\"><SIMPLERSP/></MESSAGE></CIM>",
         CMPI_RC_ERR_NOT_SUPPORTED, ""},
        {"bad error code",
         "<CIM><MESSAGE ID=\"1\"><SIMPLERSP><IMETHODRESPONSE NAME=\"x\"><ERROR CODE=\"six\"/>"
         "</IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>",
         CMPI_RC_ERR_FAILED, ""},
        {"unknown item", rsp("<FOO/>"), CMPI_RC_ERR_NOT_SUPPORTED, ""},
        {"instance without class", rsp("<INSTANCE/>"), CMPI_RC_ERR_FAILED, ""},
        {"property without name", instance_with("<PROPERTY TYPE=\"string\"/>"), CMPI_RC_ERR_FAILED,
         ""},
        {"unknown type",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"uint128\"><VALUE>1</VALUE></PROPERTY>"),
         CMPI_RC_ERR_FAILED, ""},
        {"uint8 too big",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"uint8\"><VALUE>256</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"negative unsigned",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"uint32\"><VALUE>-1</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"sint64 overflow",
         instance_with(
             "<PROPERTY NAME=\"p\" TYPE=\"sint64\"><VALUE>9223372036854775808</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"text as number",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"sint16\"><VALUE>12abc</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"boolean yes",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"boolean\"><VALUE>yes</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"real32 overflow",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"real32\"><VALUE>1e39</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"two chars as char16",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"char16\"><VALUE>ab</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"bad datetime",
         instance_with(
             "<PROPERTY NAME=\"p\" TYPE=\"datetime\"><VALUE>yesterday</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"element inside value",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE><b/></VALUE></PROPERTY>"),
         CMPI_RC_ERR_FAILED, ""},
        {"two values",
         instance_with(
             "<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE>a</VALUE><VALUE>b</VALUE></PROPERTY>"),
         CMPI_RC_ERR_FAILED, ""},
        {"array in scalar",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE.ARRAY/></PROPERTY>"),
         CMPI_RC_ERR_FAILED, ""},
        {"embedded garbage",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"string\" "
                       "EmbeddedObject=\"instance\"><VALUE>&lt;oops</VALUE></PROPERTY>"),
         CMPI_RC_ERR_FAILED, ""},
        {"embedded non-instance",
         instance_with("<PROPERTY NAME=\"p\" TYPE=\"string\" "
                       "EmbeddedObject=\"instance\"><VALUE>&lt;A/&gt;</VALUE></PROPERTY>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"reference without path",
         instance_with("<PROPERTY.REFERENCE NAME=\"r\"><VALUE.REFERENCE/></PROPERTY.REFERENCE>"),
         CMPI_RC_ERR_FAILED, ""},
        {"keybinding without value",
         rsp("<INSTANCENAME CLASSNAME=\"X\"><KEYBINDING NAME=\"k\"/></INSTANCENAME>"),
         CMPI_RC_ERR_FAILED, ""},
        {"bad valuetype",
         rsp("<INSTANCENAME CLASSNAME=\"X\"><KEYBINDING NAME=\"k\"><KEYVALUE "
             "VALUETYPE=\"float\">1</KEYVALUE>"
             "</KEYBINDING></INSTANCENAME>"),
         CMPI_RC_ERR_FAILED, ""},
        {"numeric key text",
         rsp("<INSTANCENAME CLASSNAME=\"X\"><KEYBINDING NAME=\"k\"><KEYVALUE "
             "VALUETYPE=\"numeric\">x</KEYVALUE>"
             "</KEYBINDING></INSTANCENAME>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"instancepath without host",
         rsp("<OBJECTPATH><INSTANCEPATH><NAMESPACEPATH><LOCALNAMESPACEPATH/></NAMESPACEPATH>"
             "<INSTANCENAME CLASSNAME=\"X\"/></INSTANCEPATH></OBJECTPATH>"),
         CMPI_RC_ERR_FAILED, ""},
        {"class property without type", rsp("<CLASS NAME=\"C\"><PROPERTY NAME=\"p\"/></CLASS>"),
         CMPI_RC_ERR_FAILED, ""},
        {"qualifier flavor",
         rsp("<CLASS NAME=\"C\"><QUALIFIER NAME=\"q\" TYPE=\"string\" "
             "TOSUBCLASS=\"maybe\"/></CLASS>"),
         CMPI_RC_ERR_FAILED, ""},
        {"bad array size",
         rsp("<CLASS NAME=\"C\"><PROPERTY.ARRAY NAME=\"p\" TYPE=\"uint8\" "
             "ARRAYSIZE=\"-1\"/></CLASS>"),
         CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"unknown attribute entity", rsp("<CLASSNAME NAME=\"&bogus;\"/>"), CMPI_RC_OK, ""},
    };
    for (const Case &c : cases) {
        // Each case gets a new response, so nothing left by an earlier one can affect it.
        Response out;
        const Status st = decode_response(c.xml, out);
        EXPECT_EQ(st.rc, c.rc) << c.what << ": " << st.description;
        // The last row, an unknown entity in an attribute, is accepted and so has no description
        // to check. Each refusal must explain itself.
        if (c.rc != CMPI_RC_OK) {
            EXPECT_FALSE(st.description.empty()) << c.what;
        }
    }
}

// A refused request has two results: the CMPI code and the CIM error name for the answer. Several
// faults share a CMPI code, so for instance the two unsupported versions are told apart by the
// name alone.
TEST(CimXmlMalformed, RequestsAreRefusedWithTheirCimError) {
    // Text that is not XML gives "request-not-well-formed", while sound XML with the wrong content
    // gives "request-not-valid". The class parameter is refused with a code but an empty name: the
    // request itself is valid, just not supported. In the last row 70000 is above 65535, the
    // largest uint16.
    const Case cases[] = {
        {"not well-formed", "<CIM><MESSAGE", CMPI_RC_ERR_FAILED, "request-not-well-formed"},
        {"not a CIM message", "<SOAP/>", CMPI_RC_ERR_FAILED, "request-not-valid"},
        {"protocol 2.0",
         "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
         "PROTOCOLVERSION=\"2.0\"><SIMPLEREQ/></MESSAGE></CIM>",
         CMPI_RC_ERR_NOT_SUPPORTED, "unsupported-protocol-version"},
        {"dtd 3.0", "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"3.0\"><MESSAGE ID=\"1\"/></CIM>",
         CMPI_RC_ERR_NOT_SUPPORTED, "unsupported-dtd-version"},
        {"multiple requests", "<CIM><MESSAGE ID=\"1\"><MULTIREQ/></MESSAGE></CIM>",
         CMPI_RC_ERR_NOT_SUPPORTED, "multiple-requests-unsupported"},
        {"no call", req(""), CMPI_RC_ERR_FAILED, "request-not-valid"},
        {"unknown call", req("<EXPMETHODCALL NAME=\"x\"/>"), CMPI_RC_ERR_FAILED,
         "request-not-valid"},
        {"call without name", req("<IMETHODCALL><LOCALNAMESPACEPATH/></IMETHODCALL>"),
         CMPI_RC_ERR_FAILED, "request-not-valid"},
        {"no namespace", req("<IMETHODCALL NAME=\"GetInstance\"/>"), CMPI_RC_ERR_FAILED,
         "request-not-valid"},
        {"namespace without name",
         req("<IMETHODCALL "
             "NAME=\"x\"><LOCALNAMESPACEPATH><NAMESPACE/></LOCALNAMESPACEPATH></IMETHODCALL>"),
         CMPI_RC_ERR_FAILED, "request-not-valid"},
        {"boolean flag text",
         getInstance("<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>perhaps</VALUE></IPARAMVALUE>"),
         CMPI_RC_ERR_TYPE_MISMATCH, "request-not-valid"},
        {"two values in a parameter",
         getInstance("<IPARAMVALUE NAME=\"Role\"><VALUE>a</VALUE><VALUE>b</VALUE></IPARAMVALUE>"),
         CMPI_RC_ERR_INVALID_PARAMETER, "request-not-valid"},
        {"class parameter",
         getInstance("<IPARAMVALUE NAME=\"NewClass\"><CLASS NAME=\"C\"/></IPARAMVALUE>"),
         CMPI_RC_ERR_NOT_SUPPORTED, ""},
        {"stray element", getInstance("<PARAMVALUE NAME=\"x\"/>"), CMPI_RC_ERR_FAILED,
         "request-not-valid"},
        {"method call without target",
         req("<METHODCALL NAME=\"M\"><PARAMVALUE NAME=\"a\"/></METHODCALL>"), CMPI_RC_ERR_FAILED,
         "request-not-valid"},
        {"wrong typed parameter",
         req("<METHODCALL NAME=\"M\"><LOCALCLASSPATH><LOCALNAMESPACEPATH><NAMESPACE "
             "NAME=\"r\"/></LOCALNAMESPACEPATH>"
             "<CLASSNAME NAME=\"C\"/></LOCALCLASSPATH><PARAMVALUE NAME=\"n\" "
             "PARAMTYPE=\"uint16\"><VALUE>70000</VALUE>"
             "</PARAMVALUE></METHODCALL>"),
         CMPI_RC_ERR_TYPE_MISMATCH, "request-not-valid"},
    };
    for (const Case &c : cases) {
        Request out;
        const Status st = decode_request(c.xml, out);
        EXPECT_EQ(st.rc, c.rc) << c.what << ": " << st.description;
        // Here the name is compared even if it is empty, so a CIM error that turns up where none
        // belongs also fails the test.
        EXPECT_EQ(st.cim_error, c.cim_error) << c.what;
    }
}

// A fault in a parameter or target leaves the call's identity in the output,
// so that it can be answered; a fault before that leaves the output alone.
TEST(CimXmlMalformed, AFaultyParameterStillNamesTheCall) {
    // The text stops inside an open KEYBINDING on purpose. Each case adds its own KEYVALUE, good
    // or bad, and then has to close KEYBINDING, INSTANCENAME and LOCALINSTANCEPATH itself.
    const std::string target =
        "<LOCALINSTANCEPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"r\"/><NAMESPACE NAME=\"s\"/>"
        "</LOCALNAMESPACEPATH><INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"k\">";
    // The last three members are what must still be known about the call after it was refused.
    struct Named {
        const char *what;
        std::string xml;
        CallKind kind;
        const char *method, *ns;
    };
    // The faults lie in three places: a flag of an intrinsic call, a method parameter (300 does
    // not fit uint8) behind a sound target, and a key of the target itself, where "x" is not
    // numeric.
    const Named cases[] = {
        {"flag",
         getInstance("<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>perhaps</VALUE></IPARAMVALUE>"),
         CallKind::Intrinsic, "GetInstance", "root"},
        {"parameter",
         req("<METHODCALL NAME=\"M\">" + target +
             "<KEYVALUE>v</KEYVALUE></KEYBINDING></INSTANCENAME>"
             "</LOCALINSTANCEPATH><PARAMVALUE NAME=\"n\" PARAMTYPE=\"uint8\"><VALUE>300</VALUE>"
             "</PARAMVALUE></METHODCALL>"),
         CallKind::Extrinsic, "M", "r/s"},
        {"target key",
         req("<METHODCALL NAME=\"M\">" + target +
             "<KEYVALUE VALUETYPE=\"numeric\">x</KEYVALUE>"
             "</KEYBINDING></INSTANCENAME></LOCALINSTANCEPATH></METHODCALL>"),
         CallKind::Extrinsic, "M", "r/s"},
    };
    for (const Named &c : cases) {
        Request out;
        const Status st = decode_request(c.xml, out);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_TYPE_MISMATCH) << c.what << ": " << st.description;
        // The id is the "1" that req() writes into each message. An answer has to repeat it so
        // that the client can match it to its request.
        EXPECT_EQ(out.id, "1") << c.what;
        EXPECT_EQ(out.kind, c.kind) << c.what;
        EXPECT_EQ(out.method, c.method) << c.what;
        EXPECT_EQ(out.name_space, c.ns) << c.what;
        // No half-read arguments are handed out. In the "parameter" case the target was correct,
        // yet it too is left empty, so a caller cannot carry out the call by mistake.
        EXPECT_FALSE(out.params) << c.what;
        EXPECT_FALSE(out.target) << c.what;
    }
    // This call lacks its namespace, so its identity is incomplete. The id set beforehand must
    // survive even though the message has an ID of its own.
    Request untouched;
    untouched.id = "kept";
    EXPECT_FALSE(decode_request(req("<IMETHODCALL NAME=\"GetInstance\"/>"), untouched).ok());
    EXPECT_EQ(untouched.id, "kept");
    EXPECT_TRUE(untouched.method.empty());
}

TEST(CimXmlMalformed, EveryTruncationOfAnAnswerIsRefused) {
    // A real answer cut at every byte: refused each time, never read as a
    // shorter valid answer.
    Owned<CMPIObjectPath> op = path("root/cimv2", "X");
    // The ampersand in the key forces the encoder to write a reference, so some of the cuts fall
    // in the middle of one. With CMPI_chars the pointer to the characters is itself passed as the
    // value.
    op->ft->addKey(op.get(), "Id", reinterpret_cast<const CMPIValue *>("a&b"), CMPI_chars);
    Owned<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
    CMPIUint32 n = 5;
    // For a uint32 the address of the number is passed, unlike the character key above.
    inst->ft->setProperty(inst.get(), "N", reinterpret_cast<CMPIValue *>(&n), CMPI_uint32);
    CMPIData item{};
    item.type = CMPI_instance;
    // The item just borrows the instance. inst still owns it and must outlive the encoding.
    item.value.inst = inst.get();
    std::string xml;
    ASSERT_TRUE(encode_imethod_response(xml, "1", "EnumerateInstances", ReturnForm::NamedInstances,
                                        {&item, 1}, {})
                    .ok());
    // The 6 is the length of "</CIM>", so end is the position just after the root's closing
    // bracket. Anything the encoder writes after that is left out, since a cut there would leave a
    // complete document.
    const std::size_t end = xml.rfind("</CIM>") + 6;
    // The lengths run from 0, the empty text, to end - 1, where just the last '>' is missing.
    for (std::size_t len = 0; len < end; ++len) {
        Response out;
        // The view stops in the middle of a longer string, with no terminating null at the cut.
        // The decoder must go by the length, or it would read on into the rest of the answer and
        // succeed.
        const Status copied = decode_response(std::string_view(xml).substr(0, len), out);
        EXPECT_FALSE(copied.ok()) << "cut at " << len;
        // In place the same fault, at the same offset.
        std::string piece = xml.substr(0, len);
        // Comparing the descriptions and not just the codes makes both decoders agree on the
        // reason and the position of the fault.
        EXPECT_EQ(decode_response_in_place(piece, out).description, copied.description)
            << "in place, cut at " << len;
    }
    // The uncut text must decode, otherwise the refusals above would prove nothing.
    Response full;
    EXPECT_TRUE(decode_response(xml, full).ok());
    // In place, the document's last byte is its own closing '>'.
    std::string exact = xml.substr(0, end);
    // Nothing follows the final '>' here, so the in-place decoder has no spare byte after the root
    // element to rely on.
    Response in_place;
    ASSERT_TRUE(decode_response_in_place(exact, in_place).ok());
    ASSERT_EQ(in_place.items.size(), 1u);
    const CMPIInstance *got = in_place.items[0].get().value.inst;
    // Id was set as a key of the path and never as a property, yet it can be read from the decoded
    // instance as one. Its ampersand is back in plain form.
    EXPECT_EQ(show(got->ft->getProperty(got, "Id", nullptr)), "a&b");
    EXPECT_EQ(show(got->ft->getProperty(got, "N", nullptr)), "5");
}

// Each limit is exceeded by itself. The description is checked as well as the code, because FAILED
// is shared by many faults and would not show which limit had been hit.
TEST(CimXmlMalformed, LimitsBoundDepthSizeAndValues) {
    // Small limits keep the documents short. They apply to the calls that are given opt or small;
    // the two depth checks that come first use the default limits.
    Limits small;
    small.max_document_bytes = 4096;
    small.max_value_bytes = 100;
    small.max_markup = 100;
    small.max_depth = 48;

    // A hundred elements are opened and properly closed again, so the text is well formed and its
    // depth is the reason for the refusal.
    std::string nest;
    for (int i = 0; i < 100; ++i) nest += "<VALUE.ARRAY>";
    for (int i = 0; i < 100; ++i) nest += "</VALUE.ARRAY>";
    const std::string deep = rsp(nest);
    Response out;
    Status st = decode_response(deep, out);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(st.description.find("nested deeper"), std::string::npos) << st.description;

    // Embedded instances count towards the same depth.
    std::string inner = "<INSTANCE CLASSNAME=\"X\"/>";
    // Each round wraps the last instance in INSTANCE, PROPERTY and VALUE. After 16 rounds that
    // makes 48 elements around the innermost one, but all except the outermost layer are escaped
    // text. Counted separately, no single layer is deep; the limit is reached only if the depth
    // carries on into each embedded document.
    for (int i = 0; i < 16; ++i) {
        // A new string is needed in each round because append_escaped adds to what is already
        // there.
        std::string escaped;
        append_escaped(escaped, inner, false);
        inner =
            "<INSTANCE CLASSNAME=\"X\"><PROPERTY NAME=\"e\" TYPE=\"string\" "
            "EmbeddedObject=\"instance\"><VALUE>" +
            escaped + "</VALUE></PROPERTY></INSTANCE>";
    }
    st = decode_response(rsp(inner), out);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED) << st.description;
    EXPECT_NE(st.description.find("nested deeper"), std::string::npos) << st.description;

    DecodeOptions opt;
    opt.limits = small;
    // 5000 blanks are more than the 4096 bytes allowed for the document, although they hold no
    // element or value at all.
    st = decode_response(rsp(std::string(5000, ' ')), out, opt);
    EXPECT_NE(st.description.find("exceeds the limit"), std::string::npos) << st.description;
    // The value has 101 characters, one more than allowed, while the whole document stays well
    // below 4096 bytes. The refusal can thus come from the value limit alone.
    st = decode_response(instance_with("<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE>" +
                                       std::string(101, 'x') + "</VALUE></PROPERTY>"),
                         out, opt);
    EXPECT_NE(st.description.find("larger than the limit"), std::string::npos) << st.description;
    std::string many;
    // The 120 elements take 21 bytes each, 2520 in all, so the limit of 100 on markup is met
    // before the one on document size.
    for (int i = 0; i < 120; ++i) many += "<CLASSNAME NAME=\"c\"/>";
    st = decode_response(rsp(many), out, opt);
    EXPECT_NE(st.description.find("too many elements"), std::string::npos) << st.description;

    Request r;
    // decode_request takes the limits directly and not inside options. A request that is too large
    // is reported with the same CIM error name as one with the wrong content.
    st = decode_request(getInstance(std::string(5000, ' ')), r, small);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(st.cim_error, "request-not-valid");
}

// The encoder checks its input as the decoder does: data that CIM-XML cannot express must give an
// error status and not a document that no one could read.
TEST(CimXmlMalformed, WhatCannotBeWrittenIsRefused) {
    Owned<CMPIInstance> inst(native_new_CMPIInstance(path("ns", "X").get(), nullptr));
    Owned<CMPIArray> refs(native_new_CMPIArray(1, CMPI_ref, nullptr));
    // The value borrows the array, which refs continues to own.
    CMPIValue v{};
    v.array = refs.get();
    // The native instance accepts a property of type CMPI_refA, so the refusal has to come from
    // the encoder.
    inst->ft->setProperty(inst.get(), "Refs", &v, CMPI_refA);
    CMPIData item{};
    item.type = CMPI_instance;
    item.value.inst = inst.get();
    std::string xml;
    Status st =
        encode_imethod_response(xml, "1", "GetInstance", ReturnForm::Instance, {&item, 1}, {});
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_DATA_TYPE)
        << "no property may hold references in an array";

    // A uint8 is offered where the return form calls for object paths. The item's type has to be
    // checked before its union is read as a pointer.
    CMPIData not_path{};
    not_path.type = CMPI_uint8;
    st = encode_imethod_response(xml, "1", "EnumerateInstanceNames", ReturnForm::InstanceNames,
                                 {&not_path, 1}, {});
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // The Instance form returns one instance, so an empty list is an error here, unlike an
    // enumeration, where having no items is a normal result.
    st = encode_imethod_response(xml, "1", "GetInstance", ReturnForm::Instance, {}, {});
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);

    // This variable hides the helper function of the same name for the rest of the test.
    Request req;
    // Kind and method are set and the target is left empty, so the missing target is what
    // encode_request objects to.
    req.kind = CallKind::Extrinsic;
    req.method = "M";
    EXPECT_EQ(encode_request(req, xml).rc, CMPI_RC_ERR_INVALID_PARAMETER)
        << "a method call needs a target";
}

}  // namespace
