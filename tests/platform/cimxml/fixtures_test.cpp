// Answers and requests laid out the way other CIM servers and clients lay
// them out: indentation and line breaks between elements, comments, CDATA,
// character references, xml:lang, typed KEYVALUEs, namespaces of several
// segments, empty enumerations, errors and class definitions.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// An item for comparison: an instance by its path and properties.
std::string described(const CMPIData &d) {
    // The null check comes before the instance pointer is touched, so a typed null instance goes
    // to show() and reads "<null>". Values of other types are also turned to text there, which
    // makes this the end of the recursion below.
    if (d.type != CMPI_instance || (d.state & CMPI_nullValue))
        return show(d);
    const CMPIInstance *inst = d.value.inst;
    // The path is wrapped in a zeroed CMPIData so that show() can print it like any other value.
    // Zeroing matters because show() looks at state first, and a stray null bit would hide the
    // path.
    CMPIData op{};
    op.type = CMPI_ref;
    op.value.ref = inst->ft->getObjectPath(inst, nullptr);
    std::string s = show(op);
    // Properties are taken by index, so their order is part of the text: two instances with equal
    // properties in a different order do not compare equal.
    for (CMPICount i = 0; i < inst->ft->getPropertyCount(inst, nullptr); ++i) {
        CMPIString *name = nullptr;
        const CMPIData p = inst->ft->getPropertyAt(inst, i, &name, nullptr);
        // The recursion spells out an embedded instance by its own path and properties, while
        // plain values and references come back from show(). An embedded instance with Code -3
        // therefore adds its path followed by " Code=-3" to the outer text.
        s += " " + text(name) + "=" + described(p);
    }
    return s;
}

// Decoded both ways, copied and in place, which must agree.
Response decoded(const char *xml, const char *default_ns = "root/cimv2") {
    // This response, from the copying decoder, is the one handed back. The in-place result is used
    // for comparison and then dropped.
    Response rsp;
    DecodeOptions opt;
    // The default namespace is for paths that name none themselves. Tests that must tell it apart
    // from a namespace in the answer pass a different one.
    opt.default_namespace = default_ns;
    // EXPECT is used rather than ASSERT because an ASSERT needs a function returning void. After a
    // failed decode the caller still gets a response, so callers check the sizes before they index
    // into it.
    const Status st = decode_response(xml, rsp, opt);
    EXPECT_TRUE(st.ok()) << st.description;
    // The in-place decoder gets a string of its own, so the caller's literal stays as it was. The
    // buffer is declared before the response and thus outlives it, which matters for anything in
    // the response that still points into the text.
    std::string buffer(xml);
    Response in_place;
    EXPECT_TRUE(decode_response_in_place(buffer, in_place, opt).ok());
    EXPECT_EQ(in_place.items.size(), rsp.items.size());
    // Classes are compared by number alone, while items are compared by content in the loop below.
    EXPECT_EQ(in_place.classes.size(), rsp.classes.size());
    // Both sizes bound the loop because the size checks above do not stop the function. With 3
    // items on one side and 2 on the other, the mismatch is reported and the loop ends at 2
    // instead of reading past the shorter list.
    for (std::size_t i = 0; i < rsp.items.size() && i < in_place.items.size(); ++i)
        EXPECT_EQ(described(in_place.items[i].get()), described(rsp.items[i].get()))
            << "item " << i;
    return rsp;
}

// One indented answer carries many spellings at once, so the checks below each look at one of its
// properties or keys. The line breaks between elements must not turn up as values, while blanks
// inside a string VALUE must survive.
TEST(CimXmlFixtures, PrettyPrintedEnumerationWithTypedKeysCdataAndReferences) {
    // The raw string opens directly in front of the XML declaration, since XML allows nothing
    // before it, not even a line break. The comment that follows the declaration has to be skipped
    // by the decoder.
    const char *xml = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- answer of a server that indents -->
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
  <MESSAGE ID="1001" PROTOCOLVERSION="1.0">
    <SIMPLERSP>
      <IMETHODRESPONSE NAME="EnumerateInstances">
        <IRETURNVALUE>
          <VALUE.NAMEDINSTANCE>
            <INSTANCENAME CLASSNAME="ZAV_NetworkPort">
              <KEYBINDING NAME="DeviceID">
                <KEYVALUE VALUETYPE="string" TYPE="string">eth0</KEYVALUE>
              </KEYBINDING>
              <KEYBINDING NAME="Index">
                <KEYVALUE VALUETYPE="numeric" TYPE="uint16">3</KEYVALUE>
              </KEYBINDING>
              <KEYBINDING NAME="Enabled">
                <KEYVALUE VALUETYPE="boolean">TRUE</KEYVALUE>
              </KEYBINDING>
            </INSTANCENAME>
            <INSTANCE CLASSNAME="ZAV_NetworkPort" xml:lang="en-US">
              <QUALIFIER NAME="Description" TYPE="string"><VALUE>ignored</VALUE></QUALIFIER>
              <PROPERTY NAME="DeviceID" TYPE="string" CLASSORIGIN="CIM_LogicalDevice" PROPAGATED="true">
                <VALUE>eth0</VALUE>
              </PROPERTY>
              <PROPERTY NAME="ElementName" TYPE="string"><VALUE><![CDATA[<port> & more]]></VALUE></PROPERTY>
              <PROPERTY NAME="Note" TYPE="string"><VALUE>&#x41;&#66;&lt;</VALUE></PROPERTY>
              <PROPERTY NAME="Speed" TYPE="uint64">
                <VALUE>
                  1000000000
                </VALUE>
              </PROPERTY>
              <PROPERTY NAME="Blank" TYPE="string"><VALUE>   </VALUE></PROPERTY>
              <PROPERTY NAME="Missing" TYPE="uint32"></PROPERTY>
              <PROPERTY.ARRAY NAME="Addresses" TYPE="string">
                <VALUE.ARRAY>
                  <VALUE>169.254.95.118</VALUE>
                  <VALUE.NULL/>
                </VALUE.ARRAY>
              </PROPERTY.ARRAY>
              <PROPERTY.REFERENCE NAME="System" REFERENCECLASS="ZAV_ComputerSystem">
                <VALUE.REFERENCE>
                  <INSTANCEPATH>
                    <NAMESPACEPATH>
                      <HOST>169.254.95.118</HOST>
                      <LOCALNAMESPACEPATH>
                        <NAMESPACE NAME="zav"/>
                        <NAMESPACE NAME="xcu0"/>
                        <NAMESPACE NAME="cimv2"/>
                      </LOCALNAMESPACEPATH>
                    </NAMESPACEPATH>
                    <INSTANCENAME CLASSNAME="ZAV_ComputerSystem">
                      <KEYBINDING NAME="Name"><KEYVALUE>node0</KEYVALUE></KEYBINDING>
                    </INSTANCENAME>
                  </INSTANCEPATH>
                </VALUE.REFERENCE>
              </PROPERTY.REFERENCE>
              <PROPERTY NAME="Detail" TYPE="string" EMBEDDEDOBJECT="instance">
                <VALUE><![CDATA[<INSTANCE CLASSNAME="ZAV_Detail"><PROPERTY NAME="Code" TYPE="sint8"><VALUE>-3</VALUE></PROPERTY></INSTANCE>]]></VALUE>
              </PROPERTY>
            </INSTANCE>
          </VALUE.NAMEDINSTANCE>
        </IRETURNVALUE>
      </IMETHODRESPONSE>
    </SIMPLERSP>
  </MESSAGE>
</CIM>
)";
    Response rsp = decoded(xml);
    // This has to be an ASSERT, because the next line reads the first item. The instance and the
    // paths fetched from here on are used while rsp is still alive, so rsp must stay in scope to
    // the end of the test.
    ASSERT_EQ(rsp.items.size(), 1u);
    const CMPIInstance *inst = rsp.items[0].get().value.inst;
    CMPIStatus rc{};
    const CMPIObjectPath *op = inst->ft->getObjectPath(inst, &rc);
    EXPECT_EQ(text(op->ft->getNameSpace(op, &rc)), "root/cimv2") << "the request's namespace";
    EXPECT_EQ(text(op->ft->getClassName(op, &rc)), "ZAV_NetworkPort");
    // The key says both VALUETYPE "numeric" and TYPE "uint16". The more exact TYPE decides, and
    // the value is then read from the matching union member.
    const CMPIData index = op->ft->getKey(op, "Index", &rc);
    EXPECT_EQ(index.type, CMPI_uint16) << "KEYVALUE TYPE is honoured";
    EXPECT_EQ(index.value.uint16, 3);
    // The document spells the value "TRUE" in capitals, so this also covers reading booleans
    // regardless of case.
    const CMPIData enabled = op->ft->getKey(op, "Enabled", &rc);
    EXPECT_EQ(enabled.type, CMPI_boolean);
    EXPECT_EQ(enabled.value.boolean, 1) << "boolean keys are read, not assumed false";
    // Inside CDATA the angle brackets and the ampersand are plain text, so they arrive unchanged
    // and are not taken for markup.
    EXPECT_EQ(text(inst->ft->getProperty(inst, "ElementName", &rc).value.string), "<port> & more");
    // The text mixes three kinds of reference: hexadecimal 41 is 65, the letter A; decimal 66 is
    // B; and the named reference gives the less-than sign.
    EXPECT_EQ(text(inst->ft->getProperty(inst, "Note", &rc).value.string), "AB<");
    // The digits stand on a line of their own in the document, with a line break and indentation
    // on both sides.
    EXPECT_EQ(inst->ft->getProperty(inst, "Speed", &rc).value.uint64, 1000000000u)
        << "numbers are trimmed";
    EXPECT_EQ(text(inst->ft->getProperty(inst, "Blank", &rc).value.string), "   ")
        << "strings are not";
    // A PROPERTY with no VALUE child is still present. It keeps its declared type and is marked
    // null, which differs from a property that was never sent.
    const CMPIData missing = inst->ft->getProperty(inst, "Missing", &rc);
    EXPECT_EQ(missing.type, CMPI_uint32);
    EXPECT_TRUE(missing.state & CMPI_nullValue);
    // The array holds one address and one VALUE.NULL. The size of 2 shows that a null element
    // keeps its place and is not dropped.
    const CMPIData addrs = inst->ft->getProperty(inst, "Addresses", &rc);
    ASSERT_EQ(addrs.type, CMPI_stringA);
    EXPECT_EQ(addrs.value.array->ft->getSize(addrs.value.array, &rc), 2u);
    // The reference brings its own full path, so its namespace is the three NAMESPACE names joined
    // by slashes and not the default that the outer instance received. The ASSERT on the type
    // guards the use of value.ref below.
    const CMPIData sys = inst->ft->getProperty(inst, "System", &rc);
    ASSERT_EQ(sys.type, CMPI_ref);
    EXPECT_EQ(text(sys.value.ref->ft->getNameSpace(sys.value.ref, &rc)), "zav/xcu0/cimv2");
    EXPECT_EQ(text(sys.value.ref->ft->getHostname(sys.value.ref, &rc)), "169.254.95.118");
    // This KEYVALUE has no VALUETYPE at all and is read as a string.
    EXPECT_EQ(text(sys.value.ref->ft->getKey(sys.value.ref, "Name", &rc).value.string), "node0");
    // The property is declared as a string, but its EMBEDDEDOBJECT attribute makes the decoder
    // parse the CDATA text as an INSTANCE element. The value's type thus becomes CMPI_instance,
    // and the ASSERT must hold before value.inst is used.
    const CMPIData detail = inst->ft->getProperty(inst, "Detail", &rc);
    ASSERT_EQ(detail.type, CMPI_instance);
    EXPECT_EQ(detail.value.inst->ft->getProperty(detail.value.inst, "Code", &rc).value.sint8, -3);
    // The CLASSORIGIN attribute is kept with the property and is read through a native call that
    // takes the instance and the property name.
    EXPECT_STREQ(native_instance_property_origin(inst, "DeviceID"), "CIM_LogicalDevice");
}

// An answer without results is a success and not a fault: no items and no error.
TEST(CimXmlFixtures, EmptyEnumerationsInEitherSpelling) {
    // The three forms are a self-closed IRETURNVALUE, one that holds just a CRLF and blanks, and a
    // response with no IRETURNVALUE whatever, as for an operation that returns nothing. The second
    // would fail if white space between the tags counted as an item.
    const char *forms[] = {
        R"(<?xml version="1.0"?><CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLERSP><IMETHODRESPONSE NAME="EnumerateInstanceNames"><IRETURNVALUE/></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>)",
        "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\r\n <MESSAGE ID=\"1\" "
        "PROTOCOLVERSION=\"1.0\">\r\n  <SIMPLERSP>\r\n   "
        "<IMETHODRESPONSE NAME=\"EnumerateInstanceNames\">\r\n    <IRETURNVALUE>\r\n    "
        "</IRETURNVALUE>\r\n   "
        "</IMETHODRESPONSE>\r\n  </SIMPLERSP>\r\n </MESSAGE>\r\n</CIM>\r\n",
        R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="1" PROTOCOLVERSION="1.0"><SIMPLERSP><IMETHODRESPONSE NAME="DeleteInstance"/></SIMPLERSP></MESSAGE></CIM>)",
    };
    // decoded() already expects an OK status from both decoders, so what is left to check is that
    // the response itself is empty and carries no error.
    for (const char *xml : forms) {
        Response rsp = decoded(xml);
        EXPECT_TRUE(rsp.items.empty());
        EXPECT_EQ(rsp.error.rc, CMPI_RC_OK);
    }
}

// A server's error is a valid answer. The decode status is therefore OK, as decoded() expects, and
// the server's code and text are found in rsp.error. Callers have to look at both.
TEST(CimXmlFixtures, ErrorsWithTheirDescriptionAndAnErrorInstance) {
    const char *xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
<MESSAGE ID="87" PROTOCOLVERSION="1.0">
<SIMPLERSP>
<METHODRESPONSE NAME="InstallFromURI">
<ERROR CODE="17" DESCRIPTION="Method &quot;Install&quot; not found &amp; more">
<INSTANCE CLASSNAME="CIM_Error"><PROPERTY NAME="Message" TYPE="string"><VALUE>x</VALUE></PROPERTY></INSTANCE>
</ERROR>
</METHODRESPONSE>
</SIMPLERSP>
</MESSAGE>
</CIM>)";
    Response rsp = decoded(xml);
    // The kind follows from the element name: METHODRESPONSE means an extrinsic call, whereas
    // IMETHODRESPONSE belongs to the intrinsic operations.
    EXPECT_EQ(rsp.kind, CallKind::Extrinsic);
    // CODE="17" is taken over as the CMPI return code of the same number.
    EXPECT_EQ(rsp.error.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    // The description is an attribute, so its quotes and ampersand had to be written as references
    // and are resolved on reading.
    EXPECT_EQ(rsp.error.description, "Method \"Install\" not found & more");
    // With no RETURNVALUE in the answer the state is exactly CMPI_badValue, which keeps "nothing
    // returned" apart from a value returned as null.
    EXPECT_EQ(rsp.return_value.get().state, CMPI_badValue);
}

// The return value and the output parameters come back separately. A parameter's type is taken
// from PARAMTYPE if there is one and is otherwise worked out from the text.
TEST(CimXmlFixtures, MethodAnswerWithReturnValueAndOutputParameters) {
    const char *xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="12" PROTOCOLVERSION="1.0"><SIMPLERSP>
  <METHODRESPONSE NAME="TransferViaURL">
    <RETURNVALUE PARAMTYPE="uint32"><VALUE>6</VALUE></RETURNVALUE>
    <PARAMVALUE NAME="Job" PARAMTYPE="reference">
      <VALUE.REFERENCE><LOCALINSTANCEPATH>
        <LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="cimv2"/></LOCALNAMESPACEPATH>
        <INSTANCENAME CLASSNAME="ZAV_ConcreteJob"><KEYBINDING NAME="InstanceID"><KEYVALUE VALUETYPE="string">J:1</KEYVALUE></KEYBINDING></INSTANCENAME>
      </LOCALINSTANCEPATH></VALUE.REFERENCE>
    </PARAMVALUE>
    <PARAMVALUE NAME="DestinationURI" PARAMTYPE="string"><VALUE>file:///var/tmp/filestore/a.bin</VALUE></PARAMVALUE>
    <PARAMVALUE NAME="Guessed"><VALUE>-12</VALUE></PARAMVALUE>
    <PARAMVALUE NAME="Empty" PARAMTYPE="uint16"/>
  </METHODRESPONSE>
</SIMPLERSP></MESSAGE></CIM>)";
    Response rsp = decoded(xml);
    EXPECT_EQ(rsp.return_value.get().type, CMPI_uint32);
    EXPECT_EQ(rsp.return_value.get().value.uint32, 6u);
    // The argument list is borrowed from rsp, so it may be used only as long as rsp lives.
    const CMPIArgs *out = rsp.out_params.get();
    // The count of 4 includes "Empty", which has a name and a type but no value.
    EXPECT_EQ(out->ft->getArgCount(out, nullptr), 4u);
    // A LOCALINSTANCEPATH has a namespace but no host. Its two NAMESPACE elements are joined to
    // "root/cimv2".
    const CMPIData job = out->ft->getArg(out, "Job", nullptr);
    ASSERT_EQ(job.type, CMPI_ref);
    EXPECT_EQ(text(job.value.ref->ft->getNameSpace(job.value.ref, nullptr)), "root/cimv2");
    EXPECT_EQ(text(job.value.ref->ft->getKey(job.value.ref, "InstanceID", nullptr).value.string),
              "J:1");
    EXPECT_EQ(text(out->ft->getArg(out, "DestinationURI", nullptr).value.string),
              "file:///var/tmp/filestore/a.bin");
    // Without a PARAMTYPE the text decides: "-12" is a whole number with a minus sign, so it
    // becomes the widest signed type.
    const CMPIData guessed = out->ft->getArg(out, "Guessed", nullptr);
    EXPECT_EQ(guessed.type, CMPI_sint64);
    EXPECT_EQ(guessed.value.sint64, -12);
    // The null parameter keeps the type uint16 from its PARAMTYPE.
    const CMPIData empty = out->ft->getArg(out, "Empty", nullptr);
    EXPECT_EQ(empty.type, CMPI_uint16);
    EXPECT_TRUE(empty.state & CMPI_nullValue);
}

// One answer mixes an instance with a path, an object path and a bare class name. Each must end up
// with the right namespace, whether from the answer or from the default.
TEST(CimXmlFixtures, AssociatorsAndNamesCarryTheAnswersPaths) {
    const char *xml =
        R"(<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="5" PROTOCOLVERSION="1.0"><SIMPLERSP><IMETHODRESPONSE NAME="Associators"><IRETURNVALUE>
<VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH><HOST>xcu1</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="emulex"/></LOCALNAMESPACEPATH></NAMESPACEPATH>
<INSTANCENAME CLASSNAME="ELX_Port"><KEYBINDING NAME="Id"><KEYVALUE VALUETYPE="numeric">+4</KEYVALUE></KEYBINDING></INSTANCENAME></INSTANCEPATH>
<INSTANCE CLASSNAME="ELX_Port"><PROPERTY NAME="Id" TYPE="sint32"><VALUE>4</VALUE></PROPERTY></INSTANCE></VALUE.OBJECTWITHPATH>
<OBJECTPATH><INSTANCEPATH><NAMESPACEPATH><HOST>xcu1</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME="root/emulex"/></LOCALNAMESPACEPATH></NAMESPACEPATH>
<INSTANCENAME CLASSNAME="ELX_Card"/></INSTANCEPATH></OBJECTPATH>
<CLASSNAME NAME="ELX_Thing"/>
</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>)";
    // The default differs on purpose from the "root/emulex" in the answer, so each check below
    // shows which of the two was used.
    Response rsp = decoded(xml, "zav/cimv2");
    ASSERT_EQ(rsp.items.size(), 3u);
    const CMPIInstance *inst = rsp.items[0].get().value.inst;
    const CMPIObjectPath *op = inst->ft->getObjectPath(inst, nullptr);
    // The path sent along with the instance wins over the default namespace, and its host is kept
    // as well.
    EXPECT_EQ(text(op->ft->getNameSpace(op, nullptr)), "root/emulex");
    EXPECT_EQ(text(op->ft->getHostname(op, nullptr)), "xcu1");
    // "numeric" alone does not say which integer type is meant. The instance's own Id property is
    // sint32, so the key takes that type; the plus sign in "+4" is accepted.
    EXPECT_EQ(op->ft->getKey(op, "Id", nullptr).type, CMPI_sint32)
        << "typed by the instance's property";
    // This item is a path and not an instance, so it is read from value.ref. Its INSTANCENAME has
    // no keys, which is allowed.
    const CMPIObjectPath *card = rsp.items[1].get().value.ref;
    EXPECT_EQ(text(card->ft->getNameSpace(card, nullptr)), "root/emulex")
        << "one NAMESPACE with a slash";
    // A CLASSNAME can carry no namespace, so here the default is filled in.
    const CMPIObjectPath *cls = rsp.items[2].get().value.ref;
    EXPECT_EQ(text(cls->ft->getNameSpace(cls, nullptr)), "zav/cimv2");
    EXPECT_EQ(text(cls->ft->getClassName(cls, nullptr)), "ELX_Thing");
}

// The class is decoded, written and decoded again, so the encoder and the decoder are checked
// against each other. A second, leaner encoding then checks what is left out by default.
TEST(CimXmlFixtures, ClassDefinitionsReadAndWrittenAlike) {
    const char *xml = R"(<?xml version="1.0" encoding="utf-8"?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="2" PROTOCOLVERSION="1.0"><SIMPLERSP><IMETHODRESPONSE NAME="GetClass"><IRETURNVALUE>
<CLASS NAME="ZAV_SoftwareInstallationService" SUPERCLASS="CIM_Service">
  <QUALIFIER NAME="Version" TYPE="string" TOSUBCLASS="false" TRANSLATABLE="true"><VALUE>2.1.0</VALUE></QUALIFIER>
  <PROPERTY NAME="Name" TYPE="string" CLASSORIGIN="CIM_ManagedSystemElement" PROPAGATED="true">
    <QUALIFIER NAME="Key" TYPE="boolean" OVERRIDABLE="false"><VALUE>TRUE</VALUE></QUALIFIER>
    <QUALIFIER NAME="MaxLen" TYPE="uint32"><VALUE>256</VALUE></QUALIFIER>
  </PROPERTY>
  <PROPERTY.ARRAY NAME="Options" TYPE="uint16" ARRAYSIZE="4">
    <QUALIFIER NAME="ValueMap" TYPE="string"><VALUE.ARRAY><VALUE>0</VALUE><VALUE>1</VALUE></VALUE.ARRAY></QUALIFIER>
    <VALUE.ARRAY><VALUE>1</VALUE></VALUE.ARRAY>
  </PROPERTY.ARRAY>
  <PROPERTY.REFERENCE NAME="Owner" REFERENCECLASS="CIM_System"/>
  <PROPERTY NAME="Started" TYPE="boolean"><VALUE>false</VALUE></PROPERTY>
  <METHOD NAME="InstallFromURI" TYPE="uint32">
    <QUALIFIER NAME="ValueMap" TYPE="string"><VALUE.ARRAY><VALUE>0</VALUE><VALUE>4096</VALUE></VALUE.ARRAY></QUALIFIER>
    <PARAMETER.REFERENCE NAME="Job" REFERENCECLASS="CIM_ConcreteJob"><QUALIFIER NAME="OUT" TYPE="boolean"><VALUE>true</VALUE></QUALIFIER></PARAMETER.REFERENCE>
    <PARAMETER NAME="URI" TYPE="string"/>
    <PARAMETER.ARRAY NAME="InstallOptions" TYPE="uint16"/>
    <PARAMETER.REFARRAY NAME="Targets" REFERENCECLASS="CIM_ManagedElement" ARRAYSIZE="2"/>
  </METHOD>
  <METHOD NAME="Reset"/>
</CLASS>
</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>)";
    Response rsp = decoded(xml);
    ASSERT_EQ(rsp.classes.size(), 1u);
    // c refers into rsp.classes, which is also the input of both encodings below. The later
    // answers go into responses of their own, so c stays valid.
    const CimClass &c = rsp.classes[0];
    EXPECT_EQ(c.name, "ZAV_SoftwareInstallationService");
    EXPECT_EQ(c.super_class, "CIM_Service");
    ASSERT_EQ(c.qualifiers.size(), 1u);
    // The Version qualifier sets TOSUBCLASS to false and TRANSLATABLE to true, so each flavor is
    // seen with an explicit value.
    EXPECT_FALSE(c.qualifiers[0].to_subclass);
    EXPECT_TRUE(c.qualifiers[0].translatable);
    ASSERT_EQ(c.properties.size(), 4u);
    EXPECT_EQ(c.properties[0].class_origin, "CIM_ManagedSystemElement");
    EXPECT_TRUE(c.properties[0].propagated);
    EXPECT_FALSE(c.properties[0].qualifiers[0].overridable);
    EXPECT_EQ(c.properties[1].type, CMPI_uint16);
    EXPECT_TRUE(c.properties[1].is_array);
    // ARRAYSIZE is the declared size and has nothing to do with the number of default values: here
    // it is 4 while the default has one element.
    EXPECT_EQ(c.properties[1].array_size, 4u);
    // The qualifier declares just TYPE "string". That it is an array is learnt from its
    // VALUE.ARRAY child.
    EXPECT_TRUE(c.properties[1].qualifiers[0].is_array);
    EXPECT_EQ(c.properties[1].qualifiers[0].value->size(), 2u);
    // Default values are kept as text, so the uint16 default is the string "1" and the boolean
    // default further down is the string "false".
    EXPECT_EQ(c.properties[1].default_value->at(0), "1");
    // PROPERTY.REFERENCE has no TYPE attribute; the element name itself makes the type CMPI_ref.
    EXPECT_EQ(c.properties[2].type, CMPI_ref);
    EXPECT_EQ(c.properties[2].reference_class, "CIM_System");
    EXPECT_EQ(c.properties[3].default_value->at(0), "false");
    ASSERT_EQ(c.methods.size(), 2u);
    EXPECT_EQ(c.methods[0].type, CMPI_uint32);
    ASSERT_EQ(c.methods[0].parameters.size(), 4u);
    EXPECT_EQ(c.methods[0].parameters[0].type, CMPI_ref);
    EXPECT_EQ(c.methods[0].parameters[0].reference_class, "CIM_ConcreteJob");
    EXPECT_TRUE(c.methods[0].parameters[2].is_array);
    EXPECT_TRUE(c.methods[0].parameters[3].is_array);
    // PARAMETER.REFARRAY sets both facts: the parameter is an array, and its type is the plain
    // CMPI_ref and not CMPI_refA.
    EXPECT_EQ(c.methods[0].parameters[3].type, CMPI_ref);
    // The Reset method states no TYPE, which reads as CMPI_null.
    EXPECT_EQ(c.methods[1].type, CMPI_null);

    // Written back with qualifiers and class origins, the class reads the same.
    std::string again;
    // Both options have to be switched on, because a default EncodeOptions leaves out qualifiers
    // and class origins, as the third decoding below shows.
    EncodeOptions opt;
    opt.include_qualifiers = true;
    opt.include_class_origin = true;
    ASSERT_TRUE(
        encode_imethod_response(again, "2", "GetClass", ReturnForm::Class, {}, rsp.classes, opt)
            .ok());
    Response second = decoded(again.c_str());
    ASSERT_EQ(second.classes.size(), 1u);
    const CimClass &d = second.classes[0];
    EXPECT_EQ(d.super_class, c.super_class);
    EXPECT_EQ(d.qualifiers[0].translatable, true);
    EXPECT_EQ(d.properties[0].class_origin, c.properties[0].class_origin);
    EXPECT_EQ(d.properties[1].array_size, 4u);
    // The value lists themselves are compared, so each text and its order must survive the round
    // trip.
    EXPECT_EQ(*d.properties[1].qualifiers[0].value, *c.properties[1].qualifiers[0].value);
    EXPECT_EQ(d.methods[0].parameters[3].reference_class, "CIM_ManagedElement");
    EXPECT_EQ(d.methods[0].qualifiers.size(), 1u);

    // Without qualifiers, and only the properties asked for.
    const char *only[] = {"Name", nullptr};
    // The list of names ends with a null pointer, which is how its length is known. The other
    // options keep their defaults.
    EncodeOptions lean;
    lean.property_list = only;
    // The string still holds the first encoding. The result must replace it, as two documents in a
    // row would not decode.
    ASSERT_TRUE(
        encode_imethod_response(again, "2", "GetClass", ReturnForm::Class, {}, rsp.classes, lean)
            .ok());
    Response third = decoded(again.c_str());
    EXPECT_TRUE(third.classes[0].qualifiers.empty());
    // Name is the one property asked for, so 1 of the 4 is left. Its class origin was in the
    // source document but is missing here because the option is off.
    ASSERT_EQ(third.classes[0].properties.size(), 1u);
    EXPECT_TRUE(third.classes[0].properties[0].class_origin.empty());
}

// A GetProperty answer holds a bare VALUE with no type, so the decoder has to pick one from the
// text.
TEST(CimXmlFixtures, GetPropertyAnswersAreGuessed) {
    struct Case {
        const char *value;
        CMPIType type;
    };
    // Whole numbers become 64-bit, unsigned unless there is a minus sign. "99999999999999999999"
    // is above 18446744073709551615, the largest uint64, so it stays a string rather than being
    // cut short. "1.5" stays a string too, as no real type is guessed.
    const Case cases[] = {{"42", CMPI_uint64},
                          {"-42", CMPI_sint64},
                          {"True", CMPI_boolean},
                          {"1.5", CMPI_string},
                          {"99999999999999999999", CMPI_string},
                          {"abc", CMPI_string}};
    for (const Case &c : cases) {
        const std::string xml =
            std::string(
                "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
                "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"GetProperty\">"
                "<IRETURNVALUE><VALUE>") +
            c.value + "</VALUE></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
        Response rsp = decoded(xml.c_str());
        // The value is added to the message because all the cases share these two checks.
        ASSERT_EQ(rsp.items.size(), 1u) << c.value;
        EXPECT_EQ(rsp.items[0].get().type, c.type) << c.value;
    }
}

// The request is laid out with a different order and indentation, and with KEYVALUEs both with and
// without VALUETYPE, to show that none of this matters to decode_request.
TEST(CimXmlFixtures, RequestOfAnotherClient) {
    const char *xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<CIM CIMVERSION="2.0" DTDVERSION="2.0">
 <MESSAGE ID="4711" PROTOCOLVERSION="1.0">
  <SIMPLEREQ>
   <IMETHODCALL NAME="GetInstance">
    <LOCALNAMESPACEPATH>
     <NAMESPACE NAME="tova"/>
     <NAMESPACE NAME="cimv2"/>
    </LOCALNAMESPACEPATH>
    <IPARAMVALUE NAME="LocalOnly"><VALUE>FALSE</VALUE></IPARAMVALUE>
    <IPARAMVALUE NAME="IncludeQualifiers"><VALUE>false</VALUE></IPARAMVALUE>
    <IPARAMVALUE NAME="PropertyList"/>
    <IPARAMVALUE NAME="InstanceName">
     <INSTANCENAME CLASSNAME="QELMA_VMpkgInstallationService">
      <KEYBINDING NAME="Name"><KEYVALUE>QELMA Package Installer</KEYVALUE></KEYBINDING>
      <KEYBINDING NAME="SystemName"><KEYVALUE VALUETYPE="string">esx&amp;1</KEYVALUE></KEYBINDING>
     </INSTANCENAME>
    </IPARAMVALUE>
   </IMETHODCALL>
  </SIMPLEREQ>
 </MESSAGE>
</CIM>)";
    Request req;
    const Status st = decode_request(xml, req);
    ASSERT_TRUE(st.ok()) << st.description;
    EXPECT_EQ(req.id, "4711");
    EXPECT_EQ(req.method, "GetInstance");
    // The call's namespace is the NAMESPACE names joined by a slash. It also serves as the
    // namespace of paths in the parameters, as checked further down.
    EXPECT_EQ(req.name_space, "tova/cimv2");
    const CMPIArgs *p = req.params.get();
    // The VALUE has no type attribute. LocalOnly is known by name to be a boolean, so "FALSE" does
    // not stay a string.
    EXPECT_EQ(p->ft->getArg(p, "LocalOnly", nullptr).type, CMPI_boolean);
    // A parameter sent with no content is present but null, which a caller can tell from an empty
    // list.
    EXPECT_TRUE(p->ft->getArg(p, "PropertyList", nullptr).state & CMPI_nullValue);
    const CMPIData in = p->ft->getArg(p, "InstanceName", nullptr);
    ASSERT_EQ(in.type, CMPI_ref);
    // An INSTANCENAME has no place for a namespace, so the path takes that of the call.
    EXPECT_EQ(text(in.value.ref->ft->getNameSpace(in.value.ref, nullptr)), "tova/cimv2");
    EXPECT_EQ(text(in.value.ref->ft->getKey(in.value.ref, "SystemName", nullptr).value.string),
              "esx&1");
}

}  // namespace
