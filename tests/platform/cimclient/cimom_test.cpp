// The client against the CIM server stand-in with the testbed's test
// providers, in this process: every operation, a method call with input and
// output arguments, CIM errors, and wrong credentials.
#include "test_util.h"

#include "cimom/server.h"
#include "cimom/users.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace xcu::test;

namespace {

const char *kUser = "tester";
// The colon is deliberate: HTTP Basic credentials use the same character between user and
// password, so splitting them at the last colon would break the login.
const char *kPassword = "s3cret:pw";

// Each test starts its own server in this process, with its own folder and port, and talks to it
// through a real client connection.
class Cimom : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/cimclient_cimom_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Port 0 lets the system pick a free port, so test runs do not collide. The provider
        // macros are joined to the text around them and must therefore be string literals.
        const std::string config =
            "http = 127.0.0.1:0\n"
            "user = " +
            std::string(kUser) + " " + xcu::cimom::make_password_hash(kPassword, 1000) + "\n" +
            "repository = " XCU_TEST_PROVIDER_MOF
            "\n"
            "registrations = " XCU_TEST_PROVIDER_REGS
            "\n"
            "provider_dir = " XCU_TEST_PROVIDER_LIB
            "\n"
            "log_file = " +
            (dir / "cimom.log").string() + "\n";
        std::string error;
        auto parsed = xcu::cimom::parse_config(config, error);
        ASSERT_TRUE(parsed) << error;
        server = std::make_unique<xcu::cimom::Server>(std::move(*parsed));
        ASSERT_TRUE(server->start(error)) << error;
        // The real port is known only after start, so the client cannot be connected any earlier.
        client = connect_to(server->listeners().front().port, kUser, kPassword);
        things = path("root/test", "Test_Thing");
    }
    // This also runs when SetUp stopped at a failed ASSERT, hence the check for a server. The
    // client goes first, then the server, and last the folder, which holds the server's log file.
    void TearDown() override {
        client.reset();
        if (server)
            server->stop();
        std::filesystem::remove_all(dir);
    }
    Ptr<CMPIObjectPath> thing(const char *name) {
        Ptr<CMPIObjectPath> p = path("root/test", "Test_Thing");
        add_string_key(p.get(), "Name", name);
        return p;
    }
    // Uses up the enumeration while counting, so the same one cannot be counted twice. A null
    // enumeration counts as 0.
    static int count(CMPIEnumeration *en) {
        int n = 0;
        while (en && CMHasNext(en, nullptr)) {
            CMGetNext(en, nullptr);
            ++n;
        }
        return n;
    }

    std::filesystem::path dir;
    std::unique_ptr<xcu::cimom::Server> server;
    Ptr<CMCIClient> client;
    Ptr<CMPIObjectPath> things;
    CMPIStatus rc{};
};

TEST_F(Cimom, ReadsClassesAndInstances) {
    CMCIClient *cl = client.get();
    Ptr<CMPIObjectPath> ns = path("root/test", nullptr);
    // No class is given and the flag asks for deep inheritance, so subclasses are listed too and
    // not only the topmost classes.
    Ptr<CMPIEnumeration> names(
        cl->ft->enumClassNames(cl, ns.get(), CMPI_FLAG_DeepInheritance, &rc));
    ASSERT_TRUE(names) << take(rc).msg;
    EXPECT_GE(count(names.get()), 5);

    Ptr<CMPIConstClass> cls(cl->ft->getClass(cl, things.get(), 0, nullptr, &rc));
    ASSERT_TRUE(cls) << take(rc).msg;
    EXPECT_EQ(cls->ft->getProperty(cls.get(), "Codes", nullptr).type, CMPI_uint16A);
    EXPECT_EQ(cls->ft->getMethodParameter(cls.get(), "Echo", "Values", nullptr).type, CMPI_uint16A);
    Ptr<CMPIEnumeration> classes(cl->ft->enumClasses(cl, ns.get(), CMPI_FLAG_DeepInheritance, &rc));
    ASSERT_TRUE(classes) << take(rc).msg;
    // The temporary Ptr lives until the end of the whole expression, so the pointer taken from it
    // is valid during the count, and the list is released afterwards.
    EXPECT_EQ(count(classes.get()),
              count(Ptr<CMPIEnumeration>(
                        cl->ft->enumClassNames(cl, ns.get(), CMPI_FLAG_DeepInheritance, &rc))
                        .get()));

    Ptr<CMPIEnumeration> inames(cl->ft->enumInstanceNames(cl, things.get(), &rc));
    ASSERT_TRUE(inames) << take(rc).msg;
    CMPIData first = CMGetNext(inames.get(), nullptr);
    ASSERT_EQ(first.type, CMPI_ref);
    EXPECT_EQ(str(CMGetNameSpace(first.value.ref, nullptr)), "root/test");
    // The first name has already been taken out above, so it is added back to reach the total of
    // 2.
    EXPECT_EQ(1 + count(inames.get()), 2);

    Ptr<CMPIEnumeration> insts(cl->ft->enumInstances(cl, things.get(), 0, nullptr, &rc));
    ASSERT_TRUE(insts) << take(rc).msg;
    EXPECT_EQ(count(insts.get()), 2);

    Ptr<CMPIObjectPath> two = thing("two");
    Ptr<CMPIInstance> inst(cl->ft->getInstance(cl, two.get(), 0, nullptr, &rc));
    ASSERT_TRUE(inst) << take(rc).msg;
    EXPECT_EQ(CMGetProperty(inst.get(), "Size", nullptr).value.uint32, 2u);
    EXPECT_EQ(str(CMGetProperty(inst.get(), "Label", nullptr).value.string), "second");
    EXPECT_EQ(CMGetProperty(inst.get(), "Codes", nullptr).type, CMPI_uint16A);

    // Of the two instances only one may pass Size > 1, which shows that the condition is applied:
    // "two" has Size 2.
    Ptr<CMPIEnumeration> q(cl->ft->execQuery(
        cl, things.get(), "SELECT Name FROM Test_Thing WHERE Size > 1", "WQL", &rc));
    ASSERT_TRUE(q) << take(rc).msg;
    EXPECT_EQ(count(q.get()), 1);
}

TEST_F(Cimom, CreatesModifiesAndDeletesAnInstance) {
    CMCIClient *cl = client.get();
    // The key holds characters that are markup in XML, so it must be escaped on the way out and
    // restored when the created path comes back.
    Ptr<CMPIObjectPath> three = thing("three & <more>");
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(three.get(), nullptr));
    CMPIValue v{};
    v.uint32 = 3;
    CMSetProperty(inst.get(), "Size", &v, CMPI_uint32);
    // With CMPI_chars the value argument is the C string itself, not a CMPIValue that holds it.
    CMSetProperty(inst.get(), "Label", "third", CMPI_chars);
    Ptr<CMPIObjectPath> made(cl->ft->createInstance(cl, three.get(), inst.get(), &rc));
    ASSERT_TRUE(made) << take(rc).msg;
    EXPECT_EQ(str(CMGetNameSpace(made.get(), nullptr)), "root/test");
    EXPECT_EQ(str(CMGetKey(made.get(), "Name", nullptr).value.string), "three & <more>");
    // The same path a second time must be refused. The Ptr is there so that an unexpected success
    // would not leak its result.
    EXPECT_FALSE(Ptr<CMPIObjectPath>(cl->ft->createInstance(cl, three.get(), inst.get(), &rc)));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_ALREADY_EXISTS);

    CMSetProperty(inst.get(), "Label", "changed", CMPI_chars);
    char label[] = "Label";
    // The list of property names ends with a null pointer, and its type takes writable strings,
    // hence the local array for the name.
    char *props[] = {label, nullptr};
    CMPIStatus st = cl->ft->setInstance(cl, made.get(), inst.get(), 0, props);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << take(st).msg;
    // Reads the instance back from the server, since the local one holds the new label whether or
    // not the change arrived.
    Ptr<CMPIInstance> got(cl->ft->getInstance(cl, made.get(), 0, nullptr, &rc));
    ASSERT_TRUE(got) << take(rc).msg;
    EXPECT_EQ(str(CMGetProperty(got.get(), "Label", nullptr).value.string), "changed");

    st = cl->ft->deleteInstance(cl, made.get());
    EXPECT_EQ(st.rc, CMPI_RC_OK) << take(st).msg;
    // Deleting reports OK by itself; only this failed read proves that the instance is gone.
    EXPECT_FALSE(Ptr<CMPIInstance>(cl->ft->getInstance(cl, made.get(), 0, nullptr, &rc)));
    Outcome o = take(rc);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_FALSE(o.msg.empty());
}

TEST_F(Cimom, FollowsAssociations) {
    CMCIClient *cl = client.get();
    Ptr<CMPIObjectPath> one = thing("one");
    // Null filters leave a criterion open. This call narrows by the association class, the next
    // one by the class of the result.
    Ptr<CMPIEnumeration> a(cl->ft->associators(cl, one.get(), "Test_Link", nullptr, nullptr,
                                               nullptr, 0, nullptr, &rc));
    ASSERT_TRUE(a) << take(rc).msg;
    const int others = count(a.get());
    EXPECT_GT(others, 0);
    Ptr<CMPIEnumeration> an(
        cl->ft->associatorNames(cl, one.get(), nullptr, "Test_Other", nullptr, nullptr, &rc));
    ASSERT_TRUE(an) << take(rc).msg;
    CMPIData p = CMGetNext(an.get(), nullptr);
    ASSERT_EQ(p.type, CMPI_ref);
    EXPECT_EQ(str(CMGetClassName(p.value.ref, nullptr)), "Test_Other");
    EXPECT_EQ(str(CMGetNameSpace(p.value.ref, nullptr)), "root/test");
    Ptr<CMPIEnumeration> r(
        cl->ft->references(cl, one.get(), "Test_Link", nullptr, 0, nullptr, &rc));
    ASSERT_TRUE(r) << take(rc).msg;
    // Each link joins this thing to one other object, so there must be as many references as
    // associated objects.
    EXPECT_EQ(count(r.get()), others);
    Ptr<CMPIEnumeration> rn(cl->ft->referenceNames(cl, one.get(), nullptr, nullptr, &rc));
    ASSERT_TRUE(rn) << take(rc).msg;
    CMPIData link = CMGetNext(rn.get(), nullptr);
    ASSERT_EQ(link.type, CMPI_ref);
    // The key of a link is itself an object path, so this covers a reference nested inside a name.
    EXPECT_EQ(CMGetKey(link.value.ref, "Thing", nullptr).type, CMPI_ref);
}

TEST_F(Cimom, CallsMethodsWithArgumentsInAndOut) {
    CMCIClient *cl = client.get();
    Ptr<CMPIObjectPath> one = thing("one");
    Ptr<CMPIArgs> in(native_new_CMPIArgs(nullptr));
    CMAddArg(in.get(), "Text", "hi <there> & \"you\"", CMPI_chars);
    Ptr<CMPIArray> values(native_new_CMPIArray(3, CMPI_uint16, nullptr));
    // Fills the array with 10, 11 and 12, so the last element of the doubled answer must be 24.
    for (CMPICount i = 0; i < 3; ++i) {
        CMPIValue v{};
        v.uint16 = static_cast<CMPIUint16>(i + 10);
        CMSetArrayElementAt(values.get(), i, &v, CMPI_uint16);
    }
    CMPIValue av{};
    av.array = values.get();
    CMAddArg(in.get(), "Values", &av, CMPI_uint16A);
    // The caller supplies the empty output container, and the call fills it with the output
    // arguments.
    Ptr<CMPIArgs> out(native_new_CMPIArgs(nullptr));
    CMPIData ret = cl->ft->invokeMethod(cl, one.get(), "Echo", in.get(), out.get(), &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
    EXPECT_EQ(ret.type, CMPI_uint32);
    EXPECT_EQ(ret.value.uint32, 0u);
    EXPECT_EQ(str(CMGetArg(out.get(), "Reply", nullptr).value.string), "hi <there> & \"you\"");
    CMPIData doubled = CMGetArg(out.get(), "Doubled", nullptr);
    ASSERT_EQ(doubled.type, CMPI_uint16A);
    EXPECT_EQ(CMGetArrayElementAt(doubled.value.array, 2, nullptr).value.uint16, 24);

    // Both argument containers may be null when a method needs none.
    ret = cl->ft->invokeMethod(cl, one.get(), "Fail", nullptr, nullptr, &rc);
    Outcome o = take(rc);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.msg, "Fail was called");
    // The state marks the return value as absent, so a failed call cannot be mistaken for one that
    // returned 0.
    EXPECT_EQ(ret.state, CMPI_notFound | CMPI_nullValue);
}

TEST_F(Cimom, ReadsAndWritesSingleProperties) {
    Ptr<CMPIObjectPath> one = thing("one");
    auto set_label = [&](const char *label) {
        CMPIValue v{};
        // Here the text travels inside a CMPIValue even though the type is CMPI_chars, unlike in
        // the CMSetProperty calls above.
        v.chars = const_cast<char *>(label);
        CMPIStatus st = client->ft->setProperty(client.get(), one.get(), "Label", &v, CMPI_chars);
        Outcome o = take(st);
        EXPECT_EQ(o.rc, CMPI_RC_OK) << o.msg;
    };
    set_label("uno & <one>");
    CMPIData d = client->ft->getProperty(client.get(), one.get(), "Label", &rc);
    ASSERT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
    ASSERT_EQ(d.type, CMPI_string);
    EXPECT_EQ(str(d.value.string), "uno & <one>");
    // The string was returned on its own and not as part of an instance, so the caller has to
    // release it.
    CMRelease(d.value.string);
    set_label("first");
}

TEST_F(Cimom, CimErrorsAndWrongCredentialsComeBackAsStatus) {
    Ptr<CMPIObjectPath> nothing = path("root/test", "No_Such_Class");
    EXPECT_FALSE(client->ft->enumInstances(client.get(), nothing.get(), 0, nullptr, &rc));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_INVALID_CLASS);
    // An unknown namespace must be told apart from an unknown class, hence the two different
    // codes.
    Ptr<CMPIObjectPath> elsewhere = path("no/such/namespace", "Test_Thing");
    EXPECT_FALSE(client->ft->enumInstanceNames(client.get(), elsewhere.get(), &rc));
    EXPECT_EQ(take(rc).rc, CMPI_RC_ERR_INVALID_NAMESPACE);

    // Connecting succeeds even with a wrong password; the refusal appears only with the first
    // request, as a general failure with a fixed text.
    Ptr<CMCIClient> wrong = connect_to(server->listeners().front().port, kUser, "wrong");
    EXPECT_FALSE(wrong->ft->enumInstances(wrong.get(), things.get(), 0, nullptr, &rc));
    Outcome o = take(rc);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.msg, "Invalid username/password");
}

}  // namespace
