// Every client operation against the answer fixture: what goes out (headers,
// parameters in sfcc's order) and what comes back (types, namespaces, keys).
#include "fixture_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace xcu::test;

namespace {

// Runs the CMCI client against a scripted HTTP server and checks both directions of the exchange.
// A test sets the server's reply with answer or answer_with, calls an operation through the
// client's ft table, then inspects either the recorded request or the CMPI objects decoded from
// the reply. The reply has to be set before the call, since the client reads it during the call.
// The XML fragments below describe one CIM_Foo object and are joined into larger replies by
// several tests. The fixture shares a client, one path without keys, one with a key, and a status
// that take empties.
const char *kFooName =
    "<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYBINDING NAME=\"Id\"><KEYVALUE "
    "VALUETYPE=\"string\">a&amp;b</KEYVALUE>"
    "</KEYBINDING><KEYBINDING NAME=\"N\"><KEYVALUE "
    "VALUETYPE=\"numeric\">-7</KEYVALUE></KEYBINDING></INSTANCENAME>";
// Id holds an escaped ampersand, so the tests can tell decoded text (a&b) from raw XML. The N key
// of kFooName is deliberately absent here: a path that reports two keys must have got them from
// the instance name, not from the properties.
const char *kFooInstance =
    "<INSTANCE CLASSNAME=\"CIM_Foo\"><PROPERTY NAME=\"Id\" "
    "TYPE=\"string\"><VALUE>a&amp;b</VALUE></PROPERTY>"
    "<PROPERTY NAME=\"Size\" TYPE=\"uint32\"><VALUE>42</VALUE></PROPERTY></INSTANCE>";
// Leaves INSTANCEPATH open. Whoever uses it has to append an instance name and the closing tag.
// The three NAMESPACE elements are expected back joined as zav/xcu1/cimv2, which differs from the
// root/cimv2 of the requests, so a test can see which of the two a result carries.
const char *kFooPath =
    "<INSTANCEPATH><NAMESPACEPATH><HOST>xcu.example</HOST><LOCALNAMESPACEPATH><NAMESPACE "
    "NAME=\"zav\"/>"
    "<NAMESPACE NAME=\"xcu1\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH></NAMESPACEPATH>";

// GoogleTest builds a new fixture object for each test, so the server's script and its list of
// received requests never carry over from one test to the next.
class Operations : public ::testing::Test {
   protected:
    void SetUp() override {
        client = connect_to(server.port());
        // op has no keys and names a class, while keyed names an instance of it. The difference is
        // visible on the wire: a method call on op sends a LOCALCLASSPATH, one on keyed a
        // LOCALINSTANCEPATH.
        op = path("root/cimv2", "CIM_Foo");
        keyed = path("root/cimv2", "CIM_Foo");
        add_string_key(keyed.get(), "Id", "a&b");
    }
    // Declared before the client because members are destroyed in reverse order: the client goes
    // first, while the server it is connected to still exists.
    FixtureServer server;
    Ptr<CMCIClient> client;
    Ptr<CMPIObjectPath> op, keyed;
    // Reused by successive calls in a test. A message left in it belongs to the test, and take
    // both releases it and sets the pointer to null, so a second take on the same status does no
    // harm.
    CMPIStatus rc{};
};

// The parts of the request body, which must appear in this order.
void expect_in_order(const std::string &body, const std::vector<std::string> &parts) {
    // Position just behind the previous match. With the body <A/><B/> and the parts <B/>, <A/>,
    // the first part is found at 4, the search goes on from 8, and <A/> is reported although the
    // body contains it.
    size_t at = 0;
    for (const std::string &p : parts) {
        size_t found = body.find(p, at);
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, so one
        // bad case in a table does not hide the later ones.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << p << "\nin: " << body;
        at = found + p.size();
    }
}

// Table-driven: a case holds the expected CIMMethod, a closure that makes the call, and body
// fragments in their required order. Order matters per operation, for example ClassName comes last
// for EnumerateClasses but first for EnumerateInstances, so there is no common list. Fragments
// with a value, such as LocalOnly followed by TRUE, pin the flag as well; a bare name checks only
// presence and position.
TEST_F(Operations, SendsEveryIntrinsicOperationWithItsParametersInSfccOrder) {
    char prop[] = "Size";
    // Property lists are char ** arrays ended by a null pointer. This one yields a PropertyList
    // with the single VALUE Size.
    char *props[] = {prop, nullptr};
    struct Case {
        const char *method;
        std::function<void()> call;
        std::vector<std::string> parts;
    };
    CMCIClient *cl = client.get();
    CMPIObjectPath *p = op.get(), *k = keyed.get();
    // No property is set on this instance, yet CreateInstance below expects an Id property with
    // the value a&amp;b: a new instance takes the keys of its path as properties.
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(k, nullptr));
    CMPIInstance *in = inst.get();
    const std::vector<Case> cases = {
        {"EnumerateClassNames",
         [&] {
             // Wrapping the result in a temporary Ptr releases it at the end of the statement. The
             // case is about the request, so the result itself is not looked at.
             Ptr<CMPIEnumeration>(cl->ft->enumClassNames(cl, p, CMPI_FLAG_DeepInheritance, &rc));
         },
         {"NAME=\"DeepInheritance\"><VALUE>TRUE", "<CLASSNAME NAME=\"CIM_Foo\""}},
        {"EnumerateClasses",
         [&] { Ptr<CMPIEnumeration>(cl->ft->enumClasses(cl, p, CMPI_FLAG_LocalOnly, &rc)); },
         {"DeepInheritance\"><VALUE>FALSE", "LocalOnly\"><VALUE>TRUE", "IncludeQualifiers",
          "IncludeClassOrigin", "ClassName"}},
        {"GetClass",
         [&] { Ptr<CMPIConstClass>(cl->ft->getClass(cl, p, 0, props, &rc)); },
         {"LocalOnly", "IncludeClassOrigin", "IncludeQualifiers",
          "PropertyList\"><VALUE.ARRAY><VALUE>Size", "ClassName\"><CLASSNAME NAME=\"CIM_Foo\""}},
        {"EnumerateInstanceNames",
         [&] { Ptr<CMPIEnumeration>(cl->ft->enumInstanceNames(cl, p, &rc)); },
         {"<CLASSNAME NAME=\"CIM_Foo\""}},
        {"EnumerateInstances",
         [&] {
             // One flag is set and the others are not, so the expected TRUE for IncludeClassOrigin
             // next to FALSE for DeepInheritance shows that flags are mapped one by one.
             Ptr<CMPIEnumeration>(
                 cl->ft->enumInstances(cl, p, CMPI_FLAG_IncludeClassOrigin, props, &rc));
         },
         {"ClassName", "DeepInheritance\"><VALUE>FALSE", "LocalOnly", "IncludeQualifiers",
          "IncludeClassOrigin\"><VALUE>TRUE", "PropertyList"}},
        {"GetInstance",
         [&] { Ptr<CMPIInstance>(cl->ft->getInstance(cl, k, 0, nullptr, &rc)); },
         {"LocalOnly", "IncludeClassOrigin", "IncludeQualifiers",
          "InstanceName\"><INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYBINDING NAME=\"Id\">"
          "<KEYVALUE VALUETYPE=\"string\">a&amp;b</KEYVALUE>"}},
        {"CreateInstance",
         [&] { Ptr<CMPIObjectPath>(cl->ft->createInstance(cl, k, in, &rc)); },
         {"NewInstance\"><INSTANCE CLASSNAME=\"CIM_Foo\"><PROPERTY NAME=\"Id\" "
          "TYPE=\"string\"><VALUE>a&amp;b"}},
        {"ModifyInstance",
         [&] { cl->ft->setInstance(cl, k, in, 0, props); },
         {"IncludeQualifiers", "PropertyList",
          "ModifiedInstance\"><VALUE.NAMEDINSTANCE><INSTANCENAME", "<INSTANCE"}},
        {"DeleteInstance",
         [&] { cl->ft->deleteInstance(cl, k); },
         {"InstanceName\"><INSTANCENAME"}},
        {"ExecQuery",
         [&] {
             // The less-than sign in the query is markup in XML and must leave as &lt;, or the
             // request body would not be well formed.
             Ptr<CMPIEnumeration>(
                 cl->ft->execQuery(cl, p, "SELECT * FROM CIM_Foo WHERE N<3", "WQL", &rc));
         },
         {"QueryLanguage\"><VALUE>WQL", "Query\"><VALUE>SELECT * FROM CIM_Foo WHERE N&lt;3"}},
        {"Associators",
         [&] {
             // Four different filter strings make a swap visible: they must arrive as AssocClass,
             // ResultClass, Role and ResultRole in that order.
             Ptr<CMPIEnumeration>(
                 cl->ft->associators(cl, k, "CIM_Assoc", "CIM_Bar", "A", "B", 0, props, &rc));
         },
         {"ObjectName\"><INSTANCENAME", "AssocClass\"><CLASSNAME NAME=\"CIM_Assoc\"",
          "ResultClass\"><CLASSNAME NAME=\"CIM_Bar\"", "Role\"><VALUE>A", "ResultRole\"><VALUE>B",
          "IncludeClassOrigin", "IncludeQualifiers", "PropertyList"}},
        {"AssociatorNames",
         [&] {
             // Null filters are permitted. Only the parts that were given a value are listed as
             // expected.
             Ptr<CMPIEnumeration>(
                 cl->ft->associatorNames(cl, k, nullptr, "CIM_Bar", nullptr, nullptr, &rc));
         },
         {"ObjectName\"><INSTANCENAME", "ResultClass\"><CLASSNAME NAME=\"CIM_Bar\""}},
        {"References",
         [&] {
             // For references the association class travels as ResultClass, not as AssocClass as
             // it does for associators, because the association objects are themselves the result.
             Ptr<CMPIEnumeration>(cl->ft->references(cl, k, "CIM_Assoc", "A", 0, nullptr, &rc));
         },
         {"ObjectName", "ResultClass\"><CLASSNAME NAME=\"CIM_Assoc\"", "Role\"><VALUE>A",
          "IncludeClassOrigin", "IncludeQualifiers"}},
        {"ReferenceNames",
         [&] { Ptr<CMPIEnumeration>(cl->ft->referenceNames(cl, k, nullptr, nullptr, &rc)); },
         {"ObjectName\"><INSTANCENAME"}},
        {"SetProperty",
         [&] {
             // setProperty takes a CMPIValue even for plain C text, which goes into the chars
             // member together with the type CMPI_chars. The cast is needed because that member is
             // not const.
             CMPIValue v{};
             v.chars = const_cast<char *>("x<y");
             cl->ft->setProperty(cl, k, "Label", &v, CMPI_chars);
         },
         {"PropertyName\"><VALUE>Label", "NewValue\"><VALUE>x&lt;y", "InstanceName"}},
        {"GetProperty",
         [&] { cl->ft->getProperty(cl, k, "Label", &rc); },
         {"PropertyName\"><VALUE>Label", "InstanceName"}},
    };
    // One handler serves the whole table by naming its response after the CIMMethod header it was
    // sent. The return value is empty, which some operations treat as a failure (GetInstance
    // does), so the loop below checks requests and not status codes.
    server.answer([](const Received &r) {
        return Reply{200, imethod_response(r.header("CIMMethod"), ""), {}};
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        c.call();
        // Releases the message of a failed call before the next case reuses rc. Cases that return
        // their status directly, such as DeleteInstance, leave rc untouched, and it is then
        // already empty.
        if (rc.msg)
            take(rc);
        const Received r = server.last();
        EXPECT_EQ(r.path, "/cimom");
        EXPECT_EQ(r.header("CIMMethod"), c.method);
        // The fixture server decodes the percent-encoding of header values.
        EXPECT_EQ(r.header("CIMObject"), "root/cimv2");
        EXPECT_EQ(r.header("CIMOperation"), "MethodCall");
        EXPECT_EQ(r.header("CIMProtocolVersion"), "1.0");
        EXPECT_EQ(r.header("Content-Type"), "application/xml; charset=\"utf-8\"");
        EXPECT_EQ(r.header("Authorization"), "Basic dTpw");
        // Both calls search from the start of the body. The operation element and namespace are
        // checked as one sequence, the parameters as another.
        expect_in_order(
            r.body, {"<IMETHODCALL NAME=\"" + std::string(c.method) + "\">",
                     "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/>"});
        expect_in_order(r.body, c.parts);
    }
    // Exactly one request per case: a call that sent nothing would otherwise be judged by the
    // request of the case before it, and a repeated request would go unnoticed.
    EXPECT_EQ(server.received().size(), cases.size());
}

TEST_F(Operations, EnumeratedNamesAndCreatedPathsCarryTheRequestNamespace) {
    // The instance names in this answer carry no namespace, so the root/cimv2 expected below can
    // only come from the path the client was called with.
    server.answer_with(
        imethod_response("EnumerateInstanceNames", std::string(kFooName) + kFooName));
    Ptr<CMPIEnumeration> en(client->ft->enumInstanceNames(client.get(), op.get(), &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    int n = 0;
    while (CMHasNext(en.get(), nullptr)) {
        CMPIData d = CMGetNext(en.get(), nullptr);
        ASSERT_EQ(d.type, CMPI_ref);
        EXPECT_EQ(str(CMGetNameSpace(d.value.ref, nullptr)), "root/cimv2");
        EXPECT_EQ(str(CMGetClassName(d.value.ref, nullptr)), "CIM_Foo");
        EXPECT_EQ(str(CMGetKey(d.value.ref, "Id", nullptr).value.string), "a&b");
        CMPIData num = CMGetKey(d.value.ref, "N", nullptr);
        // The XML says only numeric. The value -7 is expected as a signed 64-bit integer.
        EXPECT_EQ(num.type, CMPI_sint64);
        EXPECT_EQ(num.value.sint64, -7);
        ++n;
    }
    // Without this count the test would pass on an empty enumeration, since the checks above sit
    // inside the loop.
    EXPECT_EQ(n, 2);

    server.answer_with(imethod_response("CreateInstance", kFooName));
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(keyed.get(), nullptr));
    Ptr<CMPIObjectPath> made(
        client->ft->createInstance(client.get(), keyed.get(), inst.get(), &rc));
    ASSERT_TRUE(made) << take(rc).msg;
    EXPECT_EQ(str(CMGetNameSpace(made.get(), nullptr)), "root/cimv2");
    // The path passed in has only the key Id. Two keys show that the returned path was built from
    // the server's answer and not copied from the argument.
    EXPECT_EQ(CMGetKeyCount(made.get(), nullptr), 2u);
}

TEST_F(Operations, EnumeratedInstancesHaveTheirPropertiesAndKeyedPaths) {
    // VALUE.NAMEDINSTANCE pairs a name with an instance. The name supplies the keys of the object
    // path, the instance supplies the properties, and the namespace is again taken from the
    // request.
    server.answer_with(imethod_response(
        "EnumerateInstances",
        "<VALUE.NAMEDINSTANCE>" + std::string(kFooName) + kFooInstance + "</VALUE.NAMEDINSTANCE>"));
    Ptr<CMPIEnumeration> en(client->ft->enumInstances(client.get(), op.get(), 0, nullptr, &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    CMPIData d = CMGetNext(en.get(), nullptr);
    ASSERT_EQ(d.type, CMPI_instance);
    EXPECT_EQ(CMGetProperty(d.value.inst, "Size", nullptr).value.uint32, 42u);
    EXPECT_EQ(str(CMGetProperty(d.value.inst, "Id", nullptr).value.string), "a&b");
    CMPIObjectPath *p = CMGetObjectPath(d.value.inst, nullptr);
    EXPECT_EQ(str(CMGetNameSpace(p, nullptr)), "root/cimv2");
    EXPECT_EQ(CMGetKeyCount(p, nullptr), 2u);
    EXPECT_FALSE(CMHasNext(en.get(), nullptr));

    // The array form and a clone stay valid on their own terms.
    CMPIArray *ar = CMToArray(en.get(), nullptr);
    ASSERT_TRUE(ar);
    EXPECT_EQ(CMGetArrayCount(ar, nullptr), 1u);
    EXPECT_EQ(CMGetArrayType(ar, nullptr), CMPI_instance);
    // Asking again gives the same array pointer, so the enumeration hands out one array instead of
    // a new one per call. The test therefore does not release ar, and does not touch it after en
    // is reset.
    EXPECT_EQ(CMToArray(en.get(), nullptr), ar);
    Ptr<CMPIEnumeration> copy(CMClone(en.get(), nullptr));
    // The original goes before the copy is read, so the checks below fail if the clone still leans
    // on the original's storage.
    en.reset();
    // The clone was taken after the only element had been fetched, and it starts at that same
    // position. Its array form still contains the element.
    EXPECT_FALSE(CMHasNext(copy.get(), nullptr));
    CMPIData again = CMGetArrayElementAt(CMToArray(copy.get(), nullptr), 0, nullptr);
    EXPECT_EQ(CMGetProperty(again.value.inst, "Size", nullptr).value.uint32, 42u);
}

TEST_F(Operations, GetInstanceKeepsTheRequestPath) {
    // A GetInstance answer is a bare INSTANCE without a name. The path of the result, with
    // namespace and key, has to come from the request path.
    server.answer_with(imethod_response("GetInstance", kFooInstance));
    Ptr<CMPIInstance> inst(client->ft->getInstance(client.get(), keyed.get(), 0, nullptr, &rc));
    ASSERT_TRUE(inst) << take(rc).msg;
    CMPIObjectPath *p = CMGetObjectPath(inst.get(), nullptr);
    EXPECT_EQ(str(CMGetNameSpace(p, nullptr)), "root/cimv2");
    EXPECT_EQ(str(CMGetKey(p, "Id", nullptr).value.string), "a&b");
    EXPECT_EQ(CMGetProperty(inst.get(), "Size", nullptr).value.uint32, 42u);

    // An empty return value is an error here, because a successful GetInstance must deliver an
    // instance. The result is null and the status carries ERR_FAILED.
    server.answer_with(imethod_response("GetInstance", ""));
    EXPECT_FALSE(
        Ptr<CMPIInstance>(client->ft->getInstance(client.get(), keyed.get(), 0, nullptr, &rc)));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_FAILED);
}

TEST_F(Operations, AssociationResultsTakeNamespaceAndHostFromTheAnswer) {
    // Completes the open INSTANCEPATH of kFooPath with a name and the closing tag, then adds the
    // instance. Namespace and host now stand in the answer itself and must win over the root/cimv2
    // of the request.
    const std::string object_with_path = "<VALUE.OBJECTWITHPATH>" + std::string(kFooPath) +
                                         kFooName + "</INSTANCEPATH>" + kFooInstance +
                                         "</VALUE.OBJECTWITHPATH>";
    for (const char *op_name : {"Associators", "References", "ExecQuery"}) {
        SCOPED_TRACE(op_name);
        server.answer_with(imethod_response(op_name, object_with_path));
        Ptr<CMPIEnumeration> en;
        // Converted to std::string because comparing two const char pointers with == would compare
        // addresses and not text.
        if (std::string(op_name) == "Associators")
            en.reset(client->ft->associators(client.get(), keyed.get(), nullptr, nullptr, nullptr,
                                             nullptr, 0, nullptr, &rc));
        else if (std::string(op_name) == "References")
            en.reset(client->ft->references(client.get(), keyed.get(), nullptr, nullptr, 0, nullptr,
                                            &rc));
        else
            en.reset(
                client->ft->execQuery(client.get(), op.get(), "SELECT * FROM CIM_Foo", "WQL", &rc));
        ASSERT_TRUE(en) << take(rc).msg;
        CMPIData d = CMGetNext(en.get(), nullptr);
        ASSERT_EQ(d.type, CMPI_instance);
        CMPIObjectPath *p = CMGetObjectPath(d.value.inst, nullptr);
        EXPECT_EQ(str(CMGetNameSpace(p, nullptr)), "zav/xcu1/cimv2");
        EXPECT_EQ(str(CMGetHostname(p, nullptr)), "xcu.example");
    }
    // The name-only operations answer with OBJECTPATH and no instance, so the elements are
    // references and the path is read straight from the data instead of through an instance.
    for (const char *op_name : {"AssociatorNames", "ReferenceNames"}) {
        SCOPED_TRACE(op_name);
        server.answer_with(imethod_response(
            op_name,
            "<OBJECTPATH>" + std::string(kFooPath) + kFooName + "</INSTANCEPATH></OBJECTPATH>"));
        Ptr<CMPIEnumeration> en(
            std::string(op_name) == "AssociatorNames"
                ? client->ft->associatorNames(client.get(), keyed.get(), nullptr, nullptr, nullptr,
                                              nullptr, &rc)
                : client->ft->referenceNames(client.get(), keyed.get(), nullptr, nullptr, &rc));
        ASSERT_TRUE(en) << take(rc).msg;
        CMPIData d = CMGetNext(en.get(), nullptr);
        ASSERT_EQ(d.type, CMPI_ref);
        EXPECT_EQ(str(CMGetNameSpace(d.value.ref, nullptr)), "zav/xcu1/cimv2");
        EXPECT_EQ(CMGetKeyCount(d.value.ref, nullptr), 2u);
    }
}

TEST_F(Operations, ClassesComeWithPropertiesQualifiersAndMethods) {
    // One class with five properties that differ in kind: a scalar with a default and qualifier,
    // an array without values, a reference, and two embedded-object declarations, one marked by a
    // qualifier and one by an attribute. Its single method has a qualifier and two parameters. The
    // counts checked below follow from this text.
    const std::string cls =
        "<CLASS NAME=\"CIM_Foo\" SUPERCLASS=\"CIM_Base\">"
        "<QUALIFIER NAME=\"Description\" TYPE=\"string\"><VALUE>A foo</VALUE></QUALIFIER>"
        "<PROPERTY NAME=\"Size\" TYPE=\"uint32\"><QUALIFIER NAME=\"Units\" "
        "TYPE=\"string\"><VALUE>bytes</VALUE>"
        "</QUALIFIER><VALUE>5</VALUE></PROPERTY>"
        "<PROPERTY.ARRAY NAME=\"Codes\" TYPE=\"uint16\"></PROPERTY.ARRAY>"
        "<PROPERTY.REFERENCE NAME=\"Peer\" REFERENCECLASS=\"CIM_Bar\"></PROPERTY.REFERENCE>"
        "<PROPERTY NAME=\"JobInParameters\" TYPE=\"string\"><QUALIFIER NAME=\"EmbeddedInstance\" "
        "TYPE=\"string\"><VALUE>CIM_Bar</VALUE></QUALIFIER></PROPERTY>"
        "<PROPERTY.ARRAY NAME=\"Parts\" TYPE=\"string\" EmbeddedObject=\"object\"></PROPERTY.ARRAY>"
        "<METHOD NAME=\"Reset\" TYPE=\"uint32\"><QUALIFIER NAME=\"Static\" "
        "TYPE=\"boolean\"><VALUE>true</VALUE>"
        "</QUALIFIER><PARAMETER NAME=\"Force\" TYPE=\"boolean\"/>"
        "<PARAMETER.REFERENCE NAME=\"Target\" REFERENCECLASS=\"CIM_Bar\"/></METHOD></CLASS>";
    server.answer_with(imethod_response("GetClass", cls));
    Ptr<CMPIConstClass> c(client->ft->getClass(client.get(), op.get(), 0, nullptr, &rc));
    ASSERT_TRUE(c) << take(rc).msg;
    Ptr<CMPIString> name(c->ft->getClassName(c.get(), nullptr));
    EXPECT_EQ(str(name.get()), "CIM_Foo");
    EXPECT_EQ(c->ft->getPropertyCount(c.get(), nullptr), 5u);
    // Asked for in lower case although the class declares Size: property lookup ignores case, as
    // CIM names do.
    CMPIData size = c->ft->getProperty(c.get(), "size", nullptr);
    EXPECT_EQ(size.type, CMPI_uint32);
    EXPECT_EQ(size.value.uint32, 5u);
    // The array declares no values, so the array type has to come from the element name and TYPE
    // rather than from any content.
    EXPECT_EQ(c->ft->getProperty(c.get(), "Codes", nullptr).type, CMPI_uint16A);
    EXPECT_EQ(c->ft->getProperty(c.get(), "Peer", nullptr).type, CMPI_ref);
    // A class declares embedded objects as the strings they are sent as.
    EXPECT_EQ(c->ft->getProperty(c.get(), "JobInParameters", nullptr).type, CMPI_string);
    EXPECT_EQ(c->ft->getProperty(c.get(), "Parts", nullptr).type, CMPI_stringA);
    EXPECT_EQ(str(c->ft->getQualifier(c.get(), "Description", nullptr).value.string), "A foo");
    EXPECT_EQ(str(c->ft->getPropertyQualifier(c.get(), "Size", "Units", nullptr).value.string),
              "bytes");
    EXPECT_EQ(c->ft->getMethodCount(c.get(), nullptr), 1u);
    EXPECT_EQ(c->ft->getMethod(c.get(), "Reset", nullptr).type, CMPI_uint32);
    EXPECT_EQ(c->ft->getMethodParameterCount(c.get(), "Reset", nullptr), 2u);
    EXPECT_EQ(c->ft->getMethodParameter(c.get(), "Reset", "Target", nullptr).type, CMPI_ref);
    EXPECT_TRUE(c->ft->getMethodQualifier(c.get(), "Reset", "Static", nullptr).value.boolean);
    CMPIString *pname = nullptr;
    // Parameters keep their declared order, so index 0 is Force. The name is returned as a string
    // the caller has to release, which the CMRelease below does.
    c->ft->getMethodParameterAt(c.get(), "Reset", 0, &pname, nullptr);
    EXPECT_EQ(str(pname), "Force");
    CMRelease(pname);
    CMPIStatus st{};
    EXPECT_EQ(c->ft->getProperty(c.get(), "Nope", &st).state, CMPI_badValue);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // Neither the method nor the parameter exists. The missing method is what gets reported.
    c->ft->getMethodParameter(c.get(), "Nope", "X", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    Ptr<CMPIConstClass> copy(c->ft->clone(c.get(), nullptr));
    // Releases the original first, so the qualifier count must come from data the clone holds
    // itself.
    c.reset();
    EXPECT_EQ(copy->ft->getPropertyQualifierCount(copy.get(), "Size", nullptr), 1u);

    server.answer_with(imethod_response("EnumerateClasses", cls + cls));
    Ptr<CMPIEnumeration> en(client->ft->enumClasses(client.get(), op.get(), 0, &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    // Walks a clone rather than the original, which shows that cloning an enumeration also carries
    // its class elements over.
    Ptr<CMPIEnumeration> en2(en->ft->clone(en.get(), nullptr));
    int n = 0;
    while (CMHasNext(en2.get(), nullptr)) {
        CMPIData d = CMGetNext(en2.get(), nullptr);
        ASSERT_EQ(d.type, CMPI_class);
        // CMPIValue has no member for classes, so the element travels as a plain pointer in
        // dataPtr. It still belongs to the enumeration and is not released here.
        auto *k = static_cast<CMPIConstClass *>(d.value.dataPtr.ptr);
        EXPECT_EQ(k->ft->getMethodCount(k, nullptr), 1u);
        ++n;
    }
    EXPECT_EQ(n, 2);

    server.answer_with(imethod_response("EnumerateClassNames",
                                        "<CLASSNAME NAME=\"CIM_A\"/><CLASSNAME NAME=\"CIM_B\"/>"));
    en.reset(client->ft->enumClassNames(client.get(), op.get(), 0, &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    CMPIData d = CMGetNext(en.get(), nullptr);
    ASSERT_EQ(d.type, CMPI_ref);
    EXPECT_EQ(str(CMGetClassName(d.value.ref, nullptr)), "CIM_A");
    EXPECT_EQ(str(CMGetNameSpace(d.value.ref, nullptr)), "root/cimv2");
}

TEST_F(Operations, MethodCallsSendThePathAndAppendOutputArguments) {
    // The answer has a return value and two output parameters: Job, a reference without a
    // namespace, and Note, whose name is already present in the caller's out list.
    server.answer_with(method_response(
        "Reset",
        "<RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>4096</VALUE></RETURNVALUE>"
        "<PARAMVALUE NAME=\"Job\" PARAMTYPE=\"reference\"><VALUE.REFERENCE>" +
            std::string(kFooName) +
            "</VALUE.REFERENCE></PARAMVALUE>"
            "<PARAMVALUE NAME=\"Note\" PARAMTYPE=\"string\"><VALUE>new</VALUE></PARAMVALUE>"));
    Ptr<CMPIArgs> in(native_new_CMPIArgs(nullptr));
    CMAddArg(in.get(), "Force", "yes", CMPI_chars);
    Ptr<CMPIArgs> out(native_new_CMPIArgs(nullptr));
    CMAddArg(out.get(), "Note", "old", CMPI_chars);
    CMPIData ret =
        client->ft->invokeMethod(client.get(), keyed.get(), "Reset", in.get(), out.get(), &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
    EXPECT_EQ(ret.type, CMPI_uint32);
    EXPECT_EQ(ret.value.uint32, 4096u);
    const Received r = server.last();
    EXPECT_EQ(r.header("CIMMethod"), "Reset");
    // For a method call the header names the full target, class and keys included, while the
    // intrinsic operations above send the namespace alone.
    EXPECT_EQ(r.header("CIMObject"), "root/cimv2:CIM_Foo.Id=\"a&b\"");
    expect_in_order(r.body, {"<METHODCALL NAME=\"Reset\"><LOCALINSTANCEPATH><LOCALNAMESPACEPATH>",
                             "<INSTANCENAME CLASSNAME=\"CIM_Foo\">",
                             "<PARAMVALUE NAME=\"Force\" PARAMTYPE=\"string\">"
                             "<VALUE>yes</VALUE>"});
    // Out starts with Note, and the answer brings Job and Note. Two arguments and not three: a
    // returned parameter does not add a second entry of the same name.
    ASSERT_EQ(CMGetArgCount(out.get(), nullptr), 2u);
    CMPIData job = CMGetArg(out.get(), "Job", nullptr);
    ASSERT_EQ(job.type, CMPI_ref);
    EXPECT_EQ(str(CMGetNameSpace(job.value.ref, nullptr)), "root/cimv2");

    // Without RETURNVALUE: no value, status OK; without an out list the arguments are dropped.
    server.answer_with(method_response("Reset", ""));
    // A path without keys makes this a call on the class, hence LOCALCLASSPATH and a plain
    // CLASSNAME in the body.
    ret = client->ft->invokeMethod(client.get(), op.get(), "Reset", nullptr, nullptr, &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(ret.state, CMPI_badValue);
    expect_in_order(server.last().body, {"<LOCALCLASSPATH>", "<CLASSNAME NAME=\"CIM_Foo\"/>"});
}

TEST_F(Operations, MethodTargetsInTheHeaderEscapeQuotesAndBackslashes) {
    // DSP0207 quoting: a '"' or '\' inside a string or reference value gets a backslash.
    Ptr<CMPIObjectPath> inner = path("root/cimv2", "CIM_Bar");
    add_string_key(inner.get(), "N", "x\"y");
    Ptr<CMPIObjectPath> target = path("root/cimv2", "CIM_Foo");
    add_string_key(target.get(), "Id", "say \"hi\" C:\\tmp");
    CMPIValue v{};
    v.ref = inner.get();
    CMAddKey(target.get(), "Peer", &v, CMPI_ref);
    server.answer_with(method_response("Reset", ""));
    client->ft->invokeMethod(client.get(), target.get(), "Reset", nullptr, nullptr, &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
    // The reference key is quoted twice. The inner value x"y first becomes N="x\"y". Placing that
    // path inside Peer="..." escapes each quote and backslash again, which gives N=\"x\\\"y\" in
    // the header.
    EXPECT_EQ(server.last().header("CIMObject"),
              "root/cimv2:CIM_Foo.Id=\"say \\\"hi\\\" "
              "C:\\\\tmp\",Peer=\"root/cimv2:CIM_Bar.N=\\\"x\\\\\\\"y\\\"\"");
}

TEST_F(Operations, PropertyCallsGuessUntypedValues) {
    // A GetProperty answer carries no type, so the client derives one from the text: digits give
    // uint64, a leading minus sint64, TRUE a boolean, and other text a string. Arrays get the type
    // of their elements, so 1 and 2 give uint64A.
    struct Case {
        std::string answer;
        CMPIType type;
    } cases[] = {{"<VALUE>17</VALUE>", CMPI_uint64},
                 {"<VALUE>-17</VALUE>", CMPI_sint64},
                 {"<VALUE>TRUE</VALUE>", CMPI_boolean},
                 {"<VALUE>text</VALUE>", CMPI_string},
                 {"<VALUE.ARRAY><VALUE>1</VALUE><VALUE>2</VALUE></VALUE.ARRAY>", CMPI_uint64A},
                 {std::string("<VALUE.REFERENCE>") + kFooName + "</VALUE.REFERENCE>", CMPI_ref}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        server.answer_with(imethod_response("GetProperty", c.answer));
        CMPIData d = client->ft->getProperty(client.get(), keyed.get(), "P", &rc);
        ASSERT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
        EXPECT_EQ(d.type, c.type);
        // The caller owns what a client operation returns.
        xcu::native::release_data(d);
    }
    // Unlike GetInstance, an empty answer is a success here: the property exists and its value is
    // null.
    server.answer_with(imethod_response("GetProperty", ""));
    CMPIData d = client->ft->getProperty(client.get(), keyed.get(), "P", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_TRUE(d.state & CMPI_nullValue);

    server.answer_with(imethod_response("SetProperty", ""));
    CMPIValue v{};
    v.uint16 = 7;
    CMPIStatus st = client->ft->setProperty(client.get(), keyed.get(), "Count", &v, CMPI_uint16);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    expect_in_order(server.last().body, {"NewValue\"><VALUE>7</VALUE>"});
}

TEST_F(Operations, VoidOperationsAcceptAMissingReturnValue) {
    // The response element has no return value at all, where the other tests send at least an
    // empty one. It also names DeleteInstance, yet the setInstance call below accepts the same
    // answer.
    const std::string bare =
        "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
        "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"DeleteInstance\"/>"
        "</SIMPLERSP></MESSAGE></CIM>";
    server.answer_with(bare);
    CMPIStatus st = client->ft->deleteInstance(client.get(), keyed.get());
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(st.msg, nullptr);
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(keyed.get(), nullptr));
    st = client->ft->setInstance(client.get(), keyed.get(), inst.get(), 0, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

// Covers a null path, a null instance and a null method name. A refused call returns null or data
// marked notFound and nullValue, and leaves a message in rc that take releases before the next
// call.
TEST_F(Operations, RefusesMissingArgumentsWithoutSendingAnything) {
    EXPECT_FALSE(client->ft->enumInstances(client.get(), nullptr, 0, nullptr, &rc));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(client->ft->createInstance(client.get(), op.get(), nullptr, &rc));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    CMPIData d = client->ft->invokeMethod(client.get(), op.get(), nullptr, nullptr, nullptr, &rc);
    EXPECT_EQ(d.state, CMPI_notFound | CMPI_nullValue);
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // Proves the refusal comes before any network traffic. It holds only while no call in this
    // test gets as far as sending.
    EXPECT_TRUE(server.received().empty());
}

TEST_F(Operations, ACloneIsAnIndependentClientOfTheSameServer) {
    CMPIStatus st{};
    Ptr<CMCIClient> copy(client->ft->clone(client.get(), &st));
    ASSERT_TRUE(copy);
    // With the original gone, the host and user strings read below must be the clone's own copies.
    client.reset();
    auto *data = static_cast<CMCIClientData *>(copy->hdl);
    EXPECT_STREQ(data->hostName, "127.0.0.1");
    EXPECT_STREQ(data->user, "u");
    // No elements is a valid result: the enumeration exists, the status is OK, and only CMHasNext
    // tells that it is empty.
    server.answer_with(imethod_response("EnumerateInstanceNames", ""));
    Ptr<CMPIEnumeration> en(copy->ft->enumInstanceNames(copy.get(), op.get(), &rc));
    ASSERT_TRUE(en) << take(rc).msg;
    EXPECT_FALSE(CMHasNext(en.get(), nullptr));
}

}  // namespace
