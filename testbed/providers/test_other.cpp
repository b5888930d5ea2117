// Provider TestOther: three fixed instances of Test_Other (other0 ... other2)
// and the methods Ping and Leak (which leaves the objects it makes to the
// broker, as providers written for sfcb do). Both MIs allow unloading, so the
// server may unload it when idle.
#include <cmpift.h>

#include <string>

#include "provider_util.h"

namespace {

using namespace xcu::testbed::providers;

// Serves a small fixed set of instances and two methods from one library, through an instance MI
// and a method MI with a factory each. Both factories store the broker in this one pointer, which
// the helpers and operations of both MIs use, so a factory must have run first. Nothing is kept
// between requests: paths and instances are built anew from an index, and a lookup compares the
// key with the same computed names. Create, modify, delete and query return
// CMPI_RC_ERR_NOT_SUPPORTED.
const CMPIBroker *broker;
// Both enumerations and get_instance use this bound, so they agree on which instances exist.
constexpr CMPIUint32 kCount = 3;

CMPIObjectPath *other_path(const std::string &ns, CMPIUint32 i) {
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, ns.c_str(), "Test_Other", nullptr);
    std::string name = "other" + std::to_string(i);
    // With CMPI_chars the value pointer is the C string itself, not the address of a CMPIValue,
    // hence the cast.
    op->ft->addKey(op, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()), CMPI_chars);
    return op;
}

// Name is set as a property as well as being a key of the path, and both are built from i in the
// same way. For i = 2 the instance has Name "other2" and Index 2. The path serves only to create
// the instance, so Owned holds it.
CMPIInstance *other_instance(const std::string &ns, CMPIUint32 i) {
    Owned<CMPIObjectPath> op(other_path(ns, i));
    CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
    std::string name = "other" + std::to_string(i);
    inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()),
                          CMPI_chars);
    CMPIValue v{};
    v.uint32 = i;
    inst->ft->setProperty(inst, "Index", &v, CMPI_uint32);
    return inst;
}

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    for (CMPIUint32 i = 0; i < kCount; ++i) {
        // The namespace is the one the request asked in, so the same three names appear in
        // whichever namespace is enumerated.
        rslt->ft->returnObjectPath(rslt, other_path(ns_of(cop), i));
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **) {
    for (CMPIUint32 i = 0; i < kCount; ++i) {
        rslt->ft->returnInstance(rslt, other_instance(ns_of(cop), i));
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **) {
    // key_string gives an empty string for a missing key or one that isn't a string. That equals
    // none of the names, so such a path ends in CMPI_RC_ERR_NOT_FOUND like an unknown name.
    std::string name = key_string(op, "Name");
    for (CMPIUint32 i = 0; i < kCount; ++i) {
        if (name == "other" + std::to_string(i)) {
            rslt->ft->returnInstance(rslt, other_instance(ns_of(op), i));
            rslt->ft->returnDone(rslt);
            return ok();
        }
    }
    // Reached with nothing returned yet, so the failure carries only a status and a message,
    // without returnDone.
    return fail(broker, CMPI_RC_ERR_NOT_FOUND, "no such other");
}

CMPIStatus not_supported_create(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                                const CMPIObjectPath *, const CMPIInstance *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus not_supported_modify(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                                const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus not_supported_delete(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                                const CMPIObjectPath *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus not_supported_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                               const CMPIObjectPath *, const char *, const char *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion,   CMPICurrentVersion,   "instanceTestOther", cleanup,
    enum_names,           enum_instances,       get_instance,        not_supported_create,
    not_supported_modify, not_supported_delete, not_supported_query,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

// Dispatches on the method name alone; the object path is ignored, so it isn't checked that the
// instance exists. A null name becomes an empty one and ends as CMPI_RC_ERR_METHOD_NOT_FOUND.
CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                  const CMPIObjectPath *, const char *method, const CMPIArgs *in, CMPIArgs *) {
    std::string m = method ? method : "";
    if (m == "Leak") {
        // These objects are bare on purpose. Putting them in Owned or releasing them would defeat
        // the method, which exists to leave one of several kinds of object, and an open
        // enumeration, to the broker.
        CMPIObjectPath *op = broker->eft->newObjectPath(broker, "root/test", "Test_Other", nullptr);
        broker->eft->newInstance(broker, op, nullptr);
        broker->eft->newString(broker, "left behind", nullptr);
        broker->eft->newArray(broker, 3, CMPI_string, nullptr);
        broker->eft->newArgs(broker, nullptr);
        broker->eft->newDateTime(broker, nullptr);
        CMPIStatus st{};
        broker->bft->enumerateInstanceNames(broker, ctx, op, &st);
        // The zeroed value makes the method return 0 as a uint32, whatever the calls above gave.
        CMPIValue v{};
        rslt->ft->returnData(rslt, &v, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    }
    if (m != "Ping")
        return fail(broker, CMPI_RC_ERR_METHOD_NOT_FOUND, "no such method");
    CMPIStatus rc{};
    // Without input arguments rc keeps its zero value, which is CMPI_RC_OK, so the type check
    // below is what rejects the empty CMPIData.
    CMPIData text = in ? in->ft->getArg(in, "Text", &rc) : CMPIData{};
    // Text "hi" gives "pong:hi"; a missing Text or one that isn't a string gives just "pong:", not
    // an error. The parentheses are needed because + binds tighter than the conditional operator.
    std::string answer = "pong:" + (rc.rc == CMPI_RC_OK && text.type == CMPI_string
                                        ? std::string(text_of(text.value.string))
                                        : "");
    rslt->ft->returnData(rslt, reinterpret_cast<const CMPIValue *>(answer.c_str()), CMPI_chars);
    rslt->ft->returnDone(rslt);
    return ok();
}

// The members are filled by position, so cleanup has to come before invoke.
CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodTestOther",
                            method_cleanup, invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIInstanceMI *TestOther_Create_InstanceMI(const CMPIBroker *mb,
                                                                   const CMPIContext *,
                                                                   CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}

extern "C" CMPI_EXPORT CMPIMethodMI *TestOther_Create_MethodMI(const CMPIBroker *mb,
                                                               const CMPIContext *,
                                                               CMPIStatus *rc) {
    // Stores the broker again, because this factory can't rely on the instance MI's having been
    // called before it.
    broker = mb;
    if (rc)
        *rc = ok();
    return &method_mi;
}
