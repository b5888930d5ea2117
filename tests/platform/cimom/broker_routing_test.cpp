// The broker's up-calls and their routing to the providers registered for a
// class and namespace, provider loading and unloading, and thread attachment,
// with the testbed's test providers loaded in-process.
#include <dlfcn.h>
#include "xcunative/objects.h"

#include "cimom/context.h"
#include "cimom/dispatcher.h"
#include "cimom/request_arena.h"
#include "cimom_fixture.h"

using namespace xcu::test;
using xcu::native::Owned;

namespace {

// Calls go straight into the broker's function tables in the test's own process, with no HTTP in
// between. SetUp() starts a server, takes its broker and makes a request context for "tester"; the
// tests hand both to the up-calls in bft and build arguments through eft. Results come back as an
// enumeration, which count() walks and releases, or as single objects, mostly held in an Owned. A
// failed call leaves a message in its CMPIStatus, which release_msg() frees so that the status can
// serve the next call.
class BrokerRouting : public ServerFixture {
   protected:
    void SetUp() override {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // start() has it read. The two registrations fail at different steps: Ghost names a
        // library that cannot be found, Wrong names one that does load but has no factory for that
        // provider name.
        std::ofstream(dir_.path() / "bad.reg")
            << "[Test_Ghost]\n provider: Ghost\n location: nosuchlibrary\n"
               " type: instance\n namespace: root/test\n"
               "[Test_Nofactory]\n provider: Wrong\n location: xcutestbulk\n"
               " type: instance method\n namespace: root/test\n";
        // This adds a second registrations line to the one test_config() writes, so the normal
        // test providers stay registered beside the broken ones.
        start("registrations = " + (dir_.path() / "bad.reg").string() +
              "\npreload = " + provider_lib() + "/libxcutestbulk.so\n");
        // Taken from the running server and not released here, so it is good only as long as
        // server_ is.
        mb_ = server_->broker();
        ctx_ = xcu::cimom::make_request_context("tester", 0);
    }

    // A null cls gives a path that carries just the namespace, which is enough for execQuery
    // because the query text names the class. The caller owns the result; in calls such as
    // path("Test_Other").get() the temporary lives until the whole expression ends, so the path
    // outlasts the up-call that uses it.
    Owned<CMPIObjectPath> path(const char *cls, const char *name = nullptr,
                               const char *ns = "root/test") {
        Owned<CMPIObjectPath> op(mb_->eft->newObjectPath(mb_, ns, cls, nullptr));
        // With CMPI_chars the value argument is the character pointer itself, not a CMPIValue that
        // holds it, hence the cast here and in the tests below.
        if (name)
            op->ft->addKey(op.get(), "Name", reinterpret_cast<const CMPIValue *>(name), CMPI_chars);
        return op;
    }

    // Number of elements of an enumeration (released); -1 for none.
    static int count(CMPIEnumeration *e) {
        // A refused call hands back no enumeration, so -1 keeps an error apart from a successful
        // call with no results, which counts 0.
        if (!e)
            return -1;
        int n = 0;
        while (e->ft->hasNext(e, nullptr)) {
            e->ft->getNext(e, nullptr);
            ++n;
        }
        // The enumeration is used up here, so a caller must not touch it after count().
        e->ft->release(e);
        return n;
    }

    // Passes the fixture's own ctx_, which lives for the whole test. A test that needs a context
    // with a shorter life has to call invokeMethod itself. Both in and out may be null.
    CMPIData invoke(const CMPIObjectPath *op, const char *method, CMPIArgs *in, CMPIArgs *out,
                    CMPIStatus &st) {
        return mb_->bft->invokeMethod(mb_, ctx_.get(), op, method, in, out, &st);
    }

    // Clearing the pointer lets one CMPIStatus serve several calls in a row without a message
    // being released twice.
    static void release_msg(CMPIStatus &st) {
        if (st.msg)
            st.msg->ft->release(st.msg);
        st.msg = nullptr;
    }

    const CMPIBroker *mb_ = nullptr;
    // Declared in the derived class, so it is destroyed before the base's server_, though after
    // TearDown() has stopped the server.
    Owned<CMPIContext> ctx_;
};

TEST_F(BrokerRouting, EnumeratingABaseClassReachesEveryProviderBelowIt) {
    CMPIStatus st{};
    EXPECT_EQ(
        count(mb_->bft->enumerateInstances(mb_, ctx_.get(), path("Test_Base").get(), nullptr, &st)),
        5);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(
        count(mb_->bft->enumerateInstanceNames(mb_, ctx_.get(), path("Test_Other").get(), &st)), 3);
    // The enumeration above gave 5 instances; the filter drops the one named 'one' and leaves 4.
    EXPECT_EQ(
        count(mb_->bft->execQuery(mb_, ctx_.get(), path(nullptr).get(),
                                  "SELECT Name FROM Test_Base WHERE Name <> 'one'", "WQL", &st)),
        4);
}

// WHERE with OR, NOT and parentheses; NOT binds tightest, then AND, then OR.
TEST_F(BrokerRouting, QueriesCombineComparisons) {
    // The expected counts tell the precedence rules apart. Take the three instances as other0 to
    // other2 with Index 0 to 2. In "Index = 0 OR Index = 1 AND Name = 'other2'" the AND goes first
    // and matches nothing, so other0 alone remains: 1. Read left to right it would give 0. In
    // "Index >= 1 AND NOT Name = 'other2' OR Index = 2" the AND part gives other1 and the OR adds
    // other2: 2.
    struct Case {
        const char *where;
        int count;  // -1: refused as an invalid query
    } cases[] = {
        {"Index > 1 OR Name = 'other0'", 2},
        {"NOT Index = 1", 2},
        {"NOT (Index = 1 OR Index = 2)", 1},
        {"Index = 0 OR Index = 1 AND Name = 'other2'", 1},
        {"(Index = 0 OR Index = 1) AND Name = 'other1'", 1},
        {"Index >= 1 AND NOT Name = 'other2' OR Index = 2", 2},
        {"((Index = 2))", 1},
        {"(Index = 1", -1},
        {"Index = 1 OR", -1},
        {"NOT", -1},
        {"Index = 1 Name = 'x'", -1},
        {"Index = 1)", -1},
    };
    // The last five cases are malformed: an unclosed parenthesis, an operand missing after OR or
    // NOT, and text left over behind a complete condition. Leftover text has to refuse the whole
    // query; if it were ignored, "Index = 1)" would count 1 instead of -1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        CMPIStatus st{};
        std::string query = std::string("SELECT * FROM Test_Other WHERE ") + c.where;
        EXPECT_EQ(count(mb_->bft->execQuery(mb_, ctx_.get(), path(nullptr).get(), query.c_str(),
                                            "WQL", &st)),
                  c.count);
        EXPECT_EQ(st.rc, c.count < 0 ? CMPI_RC_ERR_INVALID_QUERY : CMPI_RC_OK);
        release_msg(st);
    }
    CMPIStatus st{};
    // OR is accepted under the language name CQL as well, here on a class of another provider.
    EXPECT_EQ(count(mb_->bft->execQuery(
                  mb_, ctx_.get(), path(nullptr).get(),
                  "SELECT * FROM Test_Thing WHERE Size > 1 OR Label = 'first'", "CQL", &st)),
              2);
}

TEST_F(BrokerRouting, InstanceAndMethodCallsReachTheRegisteredProvider) {
    CMPIStatus st{};
    Owned<CMPIInstance> one(
        mb_->bft->getInstance(mb_, ctx_.get(), path("Test_Thing", "one").get(), nullptr, &st));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ft->getProperty(one.get(), "Size", nullptr).value.uint32, 1u);

    Owned<CMPIArgs> in(mb_->eft->newArgs(mb_, nullptr));
    in->ft->addArg(in.get(), "Text", reinterpret_cast<const CMPIValue *>("x"), CMPI_chars);
    CMPIData r = invoke(path("Test_Other", "other1").get(), "Ping", in.get(), nullptr, st);
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    // The value is a union, so the type has to be settled before value.string is read; ASSERT
    // stops the test if it is not a string.
    ASSERT_EQ(r.type, CMPI_string);
    EXPECT_STREQ(static_cast<const char *>(r.value.string->hdl), "pong:x");
    // The returned string belongs to the caller and is not in an Owned, so it is released by hand.
    r.value.string->ft->release(r.value.string);

    Owned<CMPIInstance> inst(
        mb_->eft->newInstance(mb_, path("Test_Thing", "three").get(), nullptr));
    inst->ft->setProperty(inst.get(), "Name", reinterpret_cast<const CMPIValue *>("three"),
                          CMPI_chars);
    // The path passed in names only the class; the name "three" comes from the instance. The path
    // returned must therefore carry the key, since the delete below relies on it.
    Owned<CMPIObjectPath> made(
        mb_->bft->createInstance(mb_, ctx_.get(), path("Test_Thing").get(), inst.get(), &st));
    ASSERT_TRUE(made);
    EXPECT_EQ(mb_->bft->deleteInstance(mb_, ctx_.get(), made.get()).rc, CMPI_RC_OK);
    // The second delete must fail, which shows that the first one really removed the instance and
    // did not just report success.
    CMPIStatus gone = mb_->bft->deleteInstance(mb_, ctx_.get(), made.get());
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    release_msg(gone);
}

// A provider's own thread that never attached may leave the message of a
// failed call to the broker, as it does every status message; the broker
// frees it when the thread ends (the leak check of the sanitizer build sees
// it otherwise), and one the thread releases itself is freed once.
TEST_F(BrokerRouting, MessagesOfCallsFromAProvidersThreadEndWithTheThread) {
    std::thread worker([this] {
        // The thread makes its up-calls without attaching first. Round 0 leaves its message for
        // the broker, round 1 releases its own, so both ways of ending a message happen in the
        // same thread.
        for (int i = 0; i < 2; ++i) {
            CMPIStatus gone =
                mb_->bft->deleteInstance(mb_, ctx_.get(), path("Test_Thing", "nine").get());
            EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
            ASSERT_NE(gone.msg, nullptr);
            if (i == 1)
                release_msg(gone);
        }
    });
    // The leftover message is freed as the thread ends, so the join puts that inside the test. It
    // also keeps the fixture alive while the thread still uses it through this.
    worker.join();
}

TEST_F(BrokerRouting, AssociationCallsReachTheAssociationProvider) {
    CMPIStatus st{};
    auto one = path("Test_Thing", "one");
    EXPECT_EQ(count(mb_->bft->associators(mb_, ctx_.get(), one.get(), "Test_Link", nullptr, nullptr,
                                          nullptr, nullptr, &st)),
              3);
    // The last two arguments are the roles: the source path stands at the "Thing" end of the link
    // and the results at the "Other" end. With the roles and the result class all fitting, the
    // same 3 come back as without these filters.
    EXPECT_EQ(count(mb_->bft->associatorNames(mb_, ctx_.get(), one.get(), nullptr, "Test_Other",
                                              "Thing", "Other", &st)),
              3);
    // A Test_Thing is never at the "Other" end, so this role matches no link. The answer is an
    // empty enumeration (0), not an error (-1).
    EXPECT_EQ(count(mb_->bft->associatorNames(mb_, ctx_.get(), one.get(), nullptr, nullptr, "Other",
                                              nullptr, &st)),
              0);
    EXPECT_EQ(count(mb_->bft->references(mb_, ctx_.get(), path("Test_Other", "other0").get(),
                                         "Test_Link", nullptr, nullptr, &st)),
              2);
    EXPECT_EQ(count(mb_->bft->referenceNames(mb_, ctx_.get(), one.get(), nullptr, nullptr, &st)),
              3);
}

// A subclass of a registered association, with no provider of its own: the
// registered provider answers once for the whole hierarchy.
class SubclassedAssociation : public BrokerRouting {
   protected:
    // Replaces the SetUp() of BrokerRouting instead of extending it, because the server has to
    // start with the extra class in its repository. The broken registrations and the preload are
    // therefore absent here.
    void SetUp() override {
        start(more_classes("sub", "[Association] class Test_SubLink : Test_Link {};\n"));
        mb_ = server_->broker();
        ctx_ = xcu::cimom::make_request_context("tester", 0);
    }
};

TEST_F(SubclassedAssociation, EachResultComesOnce) {
    CMPIStatus st{};
    auto one = path("Test_Thing", "one");
    // The cast gives the null the same type as the strings, without which the type of the braced
    // list could not be deduced. Null means no filter by association class. If the provider were
    // asked once for Test_Link and again for Test_SubLink, each 3 below would become 6.
    for (const char *assoc : {"Test_Link", "Test_SubLink", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(assoc ? assoc : "no class");
        EXPECT_EQ(count(mb_->bft->associators(mb_, ctx_.get(), one.get(), assoc, nullptr, nullptr,
                                              nullptr, nullptr, &st)),
                  3);
        EXPECT_EQ(count(mb_->bft->associatorNames(mb_, ctx_.get(), one.get(), assoc, nullptr,
                                                  nullptr, nullptr, &st)),
                  3);
        EXPECT_EQ(
            count(mb_->bft->references(mb_, ctx_.get(), one.get(), assoc, nullptr, nullptr, &st)),
            3);
        EXPECT_EQ(count(mb_->bft->referenceNames(mb_, ctx_.get(), one.get(), assoc, nullptr, &st)),
                  3);
    }
}

TEST_F(BrokerRouting, FailuresComeBackAsTheirCimErrors) {
    struct Case {
        const char *cls;
        const char *ns;
        CMPIrc want;
    };
    // Each row fails at a later step than the one before: the namespace, then the class, then
    // loading the library, then finding the factory. The first failure decides the error code, so
    // each row has to be right in all the earlier steps.
    for (const Case &c :
         {Case{"Test_Thing", "root/nowhere", CMPI_RC_ERR_INVALID_NAMESPACE},
          Case{"Test_Unknown", "root/test", CMPI_RC_ERR_INVALID_CLASS},
          Case{"Test_Ghost", "root/test", CMPI_RC_ERR_FAILED},                // library missing
          Case{"Test_Nofactory", "root/test", CMPI_RC_ERR_NOT_SUPPORTED}}) {  // factory missing
        SCOPED_TRACE(c.cls);
        CMPIStatus st{};
        EXPECT_EQ(count(mb_->bft->enumerateInstances(
                      mb_, ctx_.get(), path(c.cls, nullptr, c.ns).get(), nullptr, &st)),
                  -1);
        EXPECT_EQ(st.rc, c.want);
        release_msg(st);
    }
    // This status is shared by the calls that follow, so each message is released before the next
    // call can overwrite it.
    CMPIStatus st{};
    EXPECT_FALSE(Owned<CMPIInstance>(
        mb_->bft->getInstance(mb_, ctx_.get(), path("Test_Thing", "none").get(), nullptr, &st)));
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    release_msg(st);
    // A key the class does not declare names no instance.
    auto extra = path("Test_Thing", "one");
    extra->ft->addKey(extra.get(), "Size", reinterpret_cast<const CMPIValue *>("1"), CMPI_chars);
    EXPECT_FALSE(
        Owned<CMPIInstance>(mb_->bft->getInstance(mb_, ctx_.get(), extra.get(), nullptr, &st)));
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    release_msg(st);
    invoke(path("Test_Thing", "one").get(), "NoSuchMethod", nullptr, nullptr, st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    release_msg(st);
    // The registration covers methods as well as instances, so the missing factory must show up on
    // this route with the same error as in the enumeration above.
    invoke(path("Test_Nofactory").get(), "Anything", nullptr, nullptr, st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    release_msg(st);
    // The first query is well formed, so only its language can be refused; the second has a known
    // language, so only its text can. std::tuple turns the string literals into pointers, which
    // gives both rows one type.
    for (auto [query, lang, want] :
         {std::tuple{"SELECT * FROM Test_Thing", "XPath", CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED},
          std::tuple{"SELECT FROM", "WQL", CMPI_RC_ERR_INVALID_QUERY}}) {
        EXPECT_EQ(
            count(mb_->bft->execQuery(mb_, ctx_.get(), path(nullptr).get(), query, lang, &st)), -1);
        EXPECT_EQ(st.rc, want);
        release_msg(st);
    }
}

TEST_F(BrokerRouting, ClassesWithoutProviderAnswerWithTheirMofInstances) {
    CMPIStatus st{};
    EXPECT_EQ(count(mb_->bft->enumerateInstances(mb_, ctx_.get(), path("Test_Static").get(),
                                                 nullptr, &st)),
              2);
    EXPECT_EQ(
        count(mb_->bft->enumerateInstanceNames(mb_, ctx_.get(), path("Test_Static").get(), &st)),
        2);
    Owned<CMPIObjectPath> s2 = path("Test_Static");
    s2->ft->addKey(s2.get(), "Id", reinterpret_cast<const CMPIValue *>("s2"), CMPI_chars);
    Owned<CMPIInstance> inst(mb_->bft->getInstance(mb_, ctx_.get(), s2.get(), nullptr, &st));
    ASSERT_TRUE(inst);
    CMPIData w = inst->ft->getProperty(inst.get(), "Weight", nullptr);
    // The value has to arrive with its CIM type, not as the text it was written in, so the type is
    // checked before the union member is read.
    EXPECT_EQ(w.type, CMPI_uint32);
    EXPECT_EQ(w.value.uint32, 20u);
    EXPECT_EQ(inst->ft->getProperty(inst.get(), "Heavy", nullptr).value.boolean, 1);
    s2->ft->addKey(s2.get(), "Id", reinterpret_cast<const CMPIValue *>("s3"), CMPI_chars);
    EXPECT_FALSE(
        Owned<CMPIInstance>(mb_->bft->getInstance(mb_, ctx_.get(), s2.get(), nullptr, &st)));
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    release_msg(st);
    // Of the two instances only s2 matches, whose Heavy was read as true above. TRUE stands
    // without quotes because it is a boolean literal, not a string.
    EXPECT_EQ(
        count(mb_->bft->execQuery(mb_, ctx_.get(), path(nullptr).get(),
                                  "SELECT * FROM Test_Static WHERE Heavy = TRUE", "WQL", &st)),
        1);
}

// Probe makes one up-call from inside a provider, on another provider's object.
TEST_F(BrokerRouting, ProvidersReachOtherProvidersThroughEveryUpcall) {
    // Each pair is the code that tells Probe which up-call to make and the number it must report
    // back.
    const std::pair<const char *, CMPIUint32> cases[] = {{"ei", 3}, {"ein", 3}, {"gi", 1},
                                                         {"im", 1}, {"ai", 2},  {"ain", 2},
                                                         {"ri", 2}, {"rin", 2}, {"eq", 2}};
    auto other1 = path("Test_Other", "other1");
    for (const auto &[op, want] : cases) {
        SCOPED_TRACE(op);
        // Both argument lists are new in each round, so a Count left in out by an earlier round
        // cannot pass for this one's.
        Owned<CMPIArgs> in(mb_->eft->newArgs(mb_, nullptr));
        Owned<CMPIArgs> out(mb_->eft->newArgs(mb_, nullptr));
        in->ft->addArg(in.get(), "Operation", reinterpret_cast<const CMPIValue *>(op), CMPI_chars);
        CMPIValue ref{};
        // other1 is made once before the loop and outlives all rounds, so this borrowed pointer
        // stays good.
        ref.ref = other1.get();
        in->ft->addArg(in.get(), "Target", &ref, CMPI_ref);
        CMPIStatus st{};
        CMPIData r = invoke(path("Test_Thing", "one").get(), "Probe", in.get(), out.get(), st);
        ASSERT_EQ(st.rc, CMPI_RC_OK);
        // The number comes back in two ways, as the method's return value and as the out argument
        // Count, and both must agree with the table.
        EXPECT_EQ(r.value.uint32, want);
        EXPECT_EQ(out->ft->getArg(out.get(), "Count", nullptr).value.uint32, want);
    }
}

TEST_F(BrokerRouting, WorkerThreadsOutliveTheRequestWithAttachedOrClonedContexts) {
    for (CMPIBoolean use_clone : {0, 1}) {
        SCOPED_TRACE(int(use_clone));
        Owned<CMPIArgs> in(mb_->eft->newArgs(mb_, nullptr));
        CMPIValue v{};
        v.boolean = use_clone;
        in->ft->addArg(in.get(), "UseClone", &v, CMPI_boolean);
        CMPIStatus st{};
        {
            // The request's context ends before the worker uses its copy.
            Owned<CMPIContext> request_ctx = xcu::cimom::make_request_context("tester", 0);
            // invoke() would pass ctx_, which is still alive when the worker runs and would hide a
            // worker that went on using the request's context. Here request_ctx is gone at the
            // closing brace.
            mb_->bft->invokeMethod(mb_, request_ctx.get(), path("Test_Thing", "one").get(),
                                   "StartWorker", in.get(), nullptr, &st);
            ASSERT_EQ(st.rc, CMPI_RC_OK);
        }
        Owned<CMPIArgs> out(mb_->eft->newArgs(mb_, nullptr));
        invoke(path("Test_Thing", "one").get(), "WorkerCount", nullptr, out.get(), st);
        EXPECT_EQ(out->ft->getArg(out.get(), "Count", nullptr).value.uint32, 3u);
    }
}

// Preloaded libraries lend their functions to everything loaded later.
TEST_F(BrokerRouting, PreloadedLibrariesShareTheirSymbols) {
    // RTLD_DEFAULT searches only the global scope, so the symbol is found only if the library was
    // opened with its symbols made global. An ordinary local load would give null. SetUp() names
    // the library in its preload line.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "TestBulk_Create_InstanceMI"), nullptr);
    EXPECT_NE(log_text().find("preloaded "), std::string::npos);
}

TEST_F(BrokerRouting, ClonedContextsKeepTheirEntries) {
    Owned<CMPIContext> copy(native_clone_CMPIContext(ctx_.get()));
    ASSERT_TRUE(copy);
    // The original goes before the copy is read, so the entry must belong to the clone and not
    // point into the original.
    ctx_.reset();
    CMPIData who = copy->ft->getEntry(copy.get(), CMPIPrincipal, nullptr);
    ASSERT_EQ(who.type, CMPI_string);
    EXPECT_STREQ(static_cast<const char *>(who.value.string->hdl), "tester");
    EXPECT_EQ(native_clone_CMPIContext(nullptr), nullptr);
}

// What a provider makes through the broker and does not release goes when the
// request ends; what it released itself is not released twice (ASan checks
// both).
TEST_F(BrokerRouting, TheBrokerReleasesWhatAProviderLeftAtTheEndOfTheRequest) {
    {
        xcu::cimom::RequestArena arena;
        CMPIObjectPath *kept = mb_->eft->newObjectPath(mb_, "root/test", "Test_Other", nullptr);
        CMPIString *released = mb_->eft->newString(mb_, "early", nullptr);
        CMPIError *err = mb_->eft->newCMPIError(mb_, "owner", "ID1", "message", ErrorSevLow,
                                                Software_Error, CMPI_RC_ERR_FAILED, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->ft->getCIMStatusCode(err, nullptr), CMPI_RC_ERR_FAILED);
        err->ft->release(err);
        // Three objects were made and err has been released, which leaves 2. Releasing the string
        // leaves 1, and that is kept, which is left to the arena on purpose.
        EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), 2u);
        released->ft->release(released);
        EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), 1u);
        // Tracked objects still work as CMPI objects, also as arguments to native ones.
        Owned<CMPIInstance> inst(
            xcu::cimom::RequestArena::track(native_new_CMPIInstance(kept, nullptr)));
        EXPECT_STREQ(static_cast<const char *>(mb_->eft->getType(mb_, kept, nullptr)->hdl),
                     "CMPIObjectPath");
        EXPECT_EQ(xcu::cimom::path_class(kept), "Test_Other");
        EXPECT_EQ(xcu::cimom::path_class(
                      Owned<CMPIObjectPath>(inst->ft->getObjectPath(inst.get(), nullptr)).get()),
                  "Test_Other");
        CMPIStatus st{};
        CMPIData r = invoke(path("Test_Other", "other0").get(), "Leak", nullptr, nullptr, st);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(r.value.uint32, 0u);
        // The return of an up-call does not end the request: what Leak left behind is still
        // tracked here, and goes only when the arena's scope closes.
        EXPECT_GT(xcu::cimom::RequestArena::tracked_count(), 8u);
    }
    EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), 0u);
}

// Each tracked object has a function table of its own; the broker still
// tells its kind, for every kind it tracks, also after a release.
TEST_F(BrokerRouting, TrackedObjectsOfEveryKindKeepTheirType) {
    xcu::cimom::RequestArena arena;
    CMPIObjectPath *op = mb_->eft->newObjectPath(mb_, "root/test", "Test_Other", nullptr);
    CMPIEnumeration *en =
        mb_->bft->enumerateInstanceNames(mb_, ctx_.get(), path("Test_Other").get(), nullptr);
    // The pointers are held as const void * because the kinds share no base type; the broker has
    // to tell the kind from the object alone.
    const std::pair<const void *, const char *> made[] = {
        {mb_->eft->newInstance(mb_, op, nullptr), "CMPIInstance"},
        {op, "CMPIObjectPath"},
        {mb_->eft->newArgs(mb_, nullptr), "CMPIArgs"},
        {mb_->eft->newString(mb_, "text", nullptr), "CMPIString"},
        {mb_->eft->newArray(mb_, 1, CMPI_uint8, nullptr), "CMPIArray"},
        {mb_->eft->newDateTime(mb_, nullptr), "CMPIDateTime"},
        {en, "CMPIEnumeration"},
    };
    for (const auto &[object, type] : made) {
        ASSERT_NE(object, nullptr) << type;
        CMPIString *t = mb_->eft->getType(mb_, object, nullptr);
        ASSERT_NE(t, nullptr) << type;
        EXPECT_STREQ(static_cast<const char *>(t->hdl), type);
        EXPECT_TRUE(mb_->eft->isOfType(mb_, object, type, nullptr)) << type;
    }
    // Taken only after the loop, because the strings that getType() returned there are tracked too
    // and would upset a count taken earlier.
    const size_t tracked = xcu::cimom::RequestArena::tracked_count();
    // count() releases the enumeration, so the number drops by exactly one; reading its elements
    // adds nothing. The new string below brings it back to the same value.
    EXPECT_GT(count(en), 0);
    EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), tracked - 1);
    CMPIString *again = mb_->eft->newString(mb_, "again", nullptr);
    EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), tracked);
    EXPECT_TRUE(mb_->eft->isOfType(mb_, again, "CMPIString", nullptr));
}

// An answer is handed on while what its provider made is still held, and
// that is released right after (ASan checks that nothing is left or freed
// twice); the answer is the one given once all is released.
TEST_F(BrokerRouting, AnAnswerIsDeliveredBeforeWhatItsRequestMadeIsReleased) {
    // A repository and a dispatcher of the test's own, working on the running server's operations,
    // so that the test can supply the function that receives the answer.
    xcu::cimom::ClassRepository repo;
    EXPECT_TRUE(repo.load_tree(provider_mof()).empty());
    xcu::cimom::Dispatcher dispatcher(repo, server_->operations(), server_->log());
    xcu::cimom::RequestInfo info;
    info.principal = kUser;
    info.cim_operation = "MethodCall";
    const std::string body =
        imethod("EnumerateInstances",
                "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Bulk\"/></IPARAMVALUE>");
    // The environment belongs to the whole process, so the variable is removed at the end. Only
    // EXPECT checks stand in between, and these do not leave the test early, so the removal is
    // always reached. The second handle() call has to come before it to get the same 3 instances.
    setenv("XCU_TEST_BULK_COUNT", "3", 1);
    size_t held = 0;
    xcu::cimom::HttpAnswer delivered;
    dispatcher.handle(body, info, [&](xcu::cimom::HttpAnswer a) {
        // Counted inside the callback, because the objects are gone once handle() returns. One
        // held object for each of the 3 instances shows that delivery came first.
        held = xcu::cimom::RequestArena::tracked_count();
        delivered = std::move(a);
    });
    EXPECT_EQ(held, 3u);
    EXPECT_EQ(xcu::cimom::RequestArena::tracked_count(), 0u);
    EXPECT_EQ(count_of(delivered.body, "<VALUE.NAMEDINSTANCE>"), 3u);
    EXPECT_EQ(delivered.body, dispatcher.handle(body, info).body);
    unsetenv("XCU_TEST_BULK_COUNT");
}

TEST_F(BrokerRouting, UnloadingFollowsTheCleanupAnswers) {
    CMPIStatus st{};
    // Load all three: TestThing never unloads, TestLink not now, TestOther may.
    EXPECT_EQ(count(mb_->bft->associators(mb_, ctx_.get(), path("Test_Other", "other0").get(),
                                          nullptr, nullptr, nullptr, nullptr, nullptr, &st)),
              2);
    EXPECT_EQ(count(mb_->bft->associatorNames(mb_, ctx_.get(), path("Test_Thing", "one").get(),
                                              nullptr, nullptr, nullptr, nullptr, &st)),
              3);
    auto &providers = server_->providers();
    ASSERT_TRUE(providers.is_loaded("TestOther"));
    EXPECT_EQ(providers.unload_idle(std::chrono::seconds(3600)), 0u);  // nobody idle that long
    // With an idle time of zero, age protects no provider, so the cleanup answers alone decide.
    // One unload means that TestOther agreed while the other two refused.
    EXPECT_EQ(providers.unload_idle(std::chrono::seconds(0)), 1u);
    EXPECT_FALSE(providers.is_loaded("TestOther"));
    EXPECT_TRUE(providers.is_loaded("TestThing"));
    EXPECT_TRUE(providers.is_loaded("TestLink"));
    // An unloaded provider is loaded again when next needed.
    EXPECT_EQ(
        count(mb_->bft->enumerateInstanceNames(mb_, ctx_.get(), path("Test_Other").get(), &st)), 3);
    EXPECT_TRUE(providers.is_loaded("TestOther"));
    // TestOther goes a second time after its reload, while TestThing, which refused in the first
    // round, must still be there.
    EXPECT_EQ(providers.unload_idle(std::chrono::seconds(0)), 1u);
    EXPECT_TRUE(providers.is_loaded("TestThing"));
    EXPECT_NE(log_text().find("provider TestThing asks never to be unloaded"), std::string::npos);
}

// The host's ownership rules, held up by the server: a provider that breaks
// one fails its request with an error and a log line naming the call.
class OwnershipChecks : public ServerFixture {
   protected:
    void SetUp() override {
        // Test_Rude is served by a provider of its own for methods only, so its broken calls stay
        // apart from the other test providers.
        std::ofstream(dir_.path() / "rude.reg")
            << "[Test_Rude]\n provider: TestRude\n location: xcutestrude\n type: method\n"
               " namespace: root/test\n";
        // more_classes() writes the MOF file and returns its configuration line with a line break,
        // so the registrations line can follow directly.
        start(more_classes("rude",
                           "class Test_Rude { [Key] string Name; uint32 Break(string How); };\n") +
              "registrations = " + (dir_.path() / "rude.reg").string() + "\n");
    }
    // Sends a complete method call through serve() and returns the response body, because the
    // tests look at what a client would be told. info carries what the HTTP headers would
    // otherwise supply. how goes into the XML unescaped, so it must hold no markup characters.
    std::string break_rule(const std::string &how) {
        xcu::cimom::RequestInfo info;
        info.principal = kUser;
        info.cim_operation = "MethodCall";
        info.cim_method = "Break";
        return server_
            ->serve(
                "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE "
                "ID=\"3\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><METHODCALL NAME=\"Break\">"
                "<LOCALINSTANCEPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE "
                "NAME=\"test\"/></LOCALNAMESPACEPATH><INSTANCENAME CLASSNAME=\"Test_Rude\">"
                "<KEYBINDING NAME=\"Name\"><KEYVALUE>x</KEYVALUE></KEYBINDING></INSTANCENAME>"
                "</LOCALINSTANCEPATH><PARAMVALUE NAME=\"How\"><VALUE>" +
                    how + "</VALUE></PARAMVALUE></METHODCALL></SIMPLEREQ></MESSAGE></CIM>",
                info)
            .body;
    }
};

TEST_F(OwnershipChecks, ABrokenRuleFailsTheRequestNamingTheCall) {
    struct Case {
        const char *how, *violation;
    } cases[] = {
        {"return-path",
         "CMPIObjectPath.release of an object returned through CMPIResult.returnObjectPath"},
        {"return-instance",
         "CMPIInstance.release of an object returned through CMPIResult.returnInstance"},
        {"return-element",
         "release of the owner of an object returned through CMPIResult.returnObjectPath"},
        {"use-released", "CMPIString.getCharPtr after it was released"},
        {"release-twice", "CMPIArgs.release after it was released"},
        {"clone-element", "CMPIObjectPath.clone after its owner was released"},
    };
    // Code 1 is the general CIM failure. The log grows over all the cases, but each expected line
    // ends in a different violation, so a line from an earlier case cannot satisfy a later one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        std::string body = break_rule(c.how);
        EXPECT_NE(body.find("<ERROR CODE=\"1\""), std::string::npos) << body;
        EXPECT_NE(body.find(c.violation), std::string::npos) << body;
        EXPECT_NE(log_text().find(std::string("Break failed, ownership rule broken: provider "
                                              "TestRude: ") +
                                  c.violation),
                  std::string::npos)
            << log_text();
    }
    // With no rule broken the call succeeds and returns 1. It runs after the six failures on the
    // same server, so it also shows that a broken rule costs only the request that broke it.
    std::string body = break_rule("clean");
    EXPECT_NE(body.find("<RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>1</VALUE>"), std::string::npos)
        << body;
}

}  // namespace
