// Provider TestBulk: Test_Bulk instances with ten properties each, for the
// benchmark. The count comes from XCU_TEST_BULK_COUNT (default 10000).
#include <cmpift.h>

#include <cstdlib>
#include <string>

#include "provider_util.h"
#include "xcutestbulk/bulk_properties.h"

namespace {

using namespace xcu::testbed::providers;

// Answers the two enumerations of Test_Bulk with objects computed from a counter; get, create,
// modify, delete and query return CMPI_RC_ERR_NOT_SUPPORTED. The factory at the end stores the
// broker here, and the helpers make their objects through it, so it has to run before any
// operation. Both enumerations take the namespace from the request's path and number the instances
// from 0 to one below the count.
const CMPIBroker *broker;

CMPIUint32 bulk_count() {
    const char *s = std::getenv("XCU_TEST_BULK_COUNT");
    // Unset and empty both mean the default. Text that doesn't start with a number makes strtoul
    // give 0, and the enumerations then succeed with no instances.
    if (!s || !*s)
        return 10000;
    return static_cast<CMPIUint32>(std::strtoul(s, nullptr, 10));
}

CMPIObjectPath *bulk_path(const std::string &ns, CMPIUint32 id) {
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, ns.c_str(), "Test_Bulk", nullptr);
    CMPIValue v{};
    v.uint32 = id;
    op->ft->addKey(op, "Id", &v, CMPI_uint32);
    return op;
}

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    std::string ns = ns_of(cop);
    // The count is read once, in the loop's initialiser, so one enumeration keeps one bound; the
    // next request reads the environment again.
    for (CMPIUint32 i = 0, n = bulk_count(); i < n; ++i) {
        rslt->ft->returnObjectPath(rslt, bulk_path(ns, i));
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **) {
    std::string ns = ns_of(cop);
    for (CMPIUint32 i = 0, n = bulk_count(); i < n; ++i) {
        // The path only gives the instance its class, namespace and key and isn't returned itself,
        // so Owned holds it for one round; enum_names returns its paths and keeps them bare.
        Owned<CMPIObjectPath> op(bulk_path(ns, i));
        // Returned below, so the broker's from then on: not released here.
        CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
        // Id isn't set here, as it comes with the path's key. For i = 5, P6 is 15, P7 is
        // 1000000000005, P8 is true and P9 is 1.25.
        set_bulk_properties(inst, i);
        rslt->ft->returnInstance(rslt, inst);
    }
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                        const CMPIObjectPath *, const char **) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const char *, const char *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceTestBulk", cleanup,
    enum_names,         enum_instances,     get_instance,       create_instance,
    modify_instance,    delete_instance,    exec_query,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIInstanceMI *TestBulk_Create_InstanceMI(const CMPIBroker *mb,
                                                                  const CMPIContext *,
                                                                  CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}
