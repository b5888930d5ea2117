// Provider TestRude: method MI for Test_Rude whose Break(How) breaks one of
// the host's ownership rules on purpose, for the CIM server's checks; How
// "clean" keeps them all. Its class and registration come with the tests
// that use it, never with the other test providers.
#include <cmpift.h>

#include <string>

#include "provider_util.h"

namespace {

using namespace xcu::testbed::providers;

const CMPIBroker *broker;

CMPIStatus cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

// The first path of an enumeration of Test_Thing, which stays the broker's.
const CMPIObjectPath *a_thing(const CMPIContext *ctx, CMPIEnumeration *&en) {
    Owned<CMPIObjectPath> cop(
        broker->eft->newObjectPath(broker, "root/test", "Test_Thing", nullptr));
    CMPIStatus st{};
    en = broker->bft->enumerateInstanceNames(broker, ctx, cop.get(), &st);
    return en ? en->ft->getNext(en, nullptr).value.ref : nullptr;
}

void break_rule(const std::string &how, const CMPIContext *ctx, const CMPIResult *rslt) {
    CMPIEnumeration *en = nullptr;
    if (how == "return-path") {
        CMPIObjectPath *op = broker->eft->newObjectPath(broker, "root/test", "Test_Rude", nullptr);
        rslt->ft->returnObjectPath(rslt, op);
        op->ft->release(op);
    } else if (how == "return-instance") {
        Owned<CMPIObjectPath> op(
            broker->eft->newObjectPath(broker, "root/test", "Test_Rude", nullptr));
        CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
        rslt->ft->returnInstance(rslt, inst);
        inst->ft->release(inst);
    } else if (how == "return-element") {
        rslt->ft->returnObjectPath(rslt, a_thing(ctx, en));
        en->ft->release(en);
    } else if (how == "use-released") {
        CMPIString *s = broker->eft->newString(broker, "gone", nullptr);
        s->ft->release(s);
        s->ft->getCharPtr(s, nullptr);
    } else if (how == "release-twice") {
        CMPIArgs *args = broker->eft->newArgs(broker, nullptr);
        args->ft->release(args);
        args->ft->release(args);
    } else if (how == "clone-element") {
        const CMPIObjectPath *thing = a_thing(ctx, en);
        en->ft->release(en);
        Owned<CMPIObjectPath> copy(thing->ft->clone(thing, nullptr));
    } else {
        // Everything used while it lives, copies released, returned objects kept.
        const CMPIObjectPath *thing = a_thing(ctx, en);
        Owned<CMPIObjectPath> copy(thing->ft->clone(thing, nullptr));
        en->ft->release(en);
        CMPIInstance *inst = broker->eft->newInstance(broker, copy.get(), nullptr);
        Owned<CMPIObjectPath> path(inst->ft->getObjectPath(inst, nullptr));
        inst->ft->release(inst);
        CMPIValue v{};
        v.uint32 = copy->ft->getKeyCount(copy.get(), nullptr);
        rslt->ft->returnData(rslt, &v, CMPI_uint32);
    }
}

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                  const CMPIObjectPath *, const char *, const CMPIArgs *in, CMPIArgs *) {
    return guard_status([&] {
        CMPIData how = in->ft->getArg(in, "How", nullptr);
        break_rule(how.type == CMPI_string ? std::string(text_of(how.value.string)) : "", ctx,
                   rslt);
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodTestRude", cleanup,
                            invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIMethodMI *TestRude_Create_MethodMI(const CMPIBroker *mb,
                                                              const CMPIContext *, CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &method_mi;
}
