// Provider TestStream: the instance MI of the Test_Stream classes (namespace
// root/stream), whose enumerations the server encodes while they are made.
//   Test_Stream      kCount instances on paths without keys (Id only as a
//                    property); each is changed after it was returned, and
//                    every 100th return is followed by a value that is no
//                    instance
//   Test_StreamFail  kCount instances, then a failure
//   Test_StreamBad   kCount instances with one among them that cannot be
//                    written (an array of references)
#include <cmpift.h>

#include <string>
#include <type_traits>
#include <utility>

#include "xcunative/support.h"

namespace {

constexpr CMPIUint32 kCount = 300;
const CMPIBroker *broker;

CMPIStatus ok() { return xcu::native::status(CMPI_RC_OK); }

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

void set_text(CMPIInstance *inst, const char *name, const std::string &text) {
    inst->ft->setProperty(inst, name, reinterpret_cast<const CMPIValue *>(text.c_str()),
                          CMPI_chars);
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **) {
    const std::string cls(xcu::native::text_of(cop->ft->getClassName(cop, nullptr)));
    const std::string ns(xcu::native::text_of(cop->ft->getNameSpace(cop, nullptr)));
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, ns.c_str(), cls.c_str(), nullptr);
    for (CMPIUint32 i = 0; i < kCount; ++i) {
        CMPIInstance *inst = broker->eft->newInstance(broker, op, nullptr);
        CMPIValue v{};
        v.uint32 = i;
        inst->ft->setProperty(inst, "Id", &v, CMPI_uint32);
        set_text(inst, "Text", "value-" + std::to_string(i));
        if (cls == "Test_StreamBad" && i == kCount / 2) {
            CMPIArray *refs = broker->eft->newArray(broker, 1, CMPI_ref, nullptr);
            CMPIValue r{};
            r.ref = op;
            refs->ft->setElementAt(refs, 0, &r, CMPI_ref);
            CMPIValue a{};
            a.array = refs;
            inst->ft->setProperty(inst, "Refs", &a, CMPI_refA);
        }
        rslt->ft->returnInstance(rslt, inst);
        // Returned: what the provider does to its own instance from now on
        // is not the host's copy's concern.
        v.uint32 = i + 1000;
        inst->ft->setProperty(inst, "Id", &v, CMPI_uint32);
        set_text(inst, "Text", "changed");
        if (cls == "Test_Stream" && i % 100 == 0) {
            CMPIValue n{};
            n.uint32 = i;
            rslt->ft->returnData(rslt, &n, CMPI_uint32);
        }
    }
    if (cls == "Test_StreamFail")
        return CMPIStatus{CMPI_RC_ERR_FAILED,
                          broker->eft->newString(broker, "the stream broke", nullptr)};
    rslt->ft->returnDone(rslt);
    return ok();
}

// The operations of the MI the tests do not call.
template <class F>
struct Unsupported;
template <class... A>
struct Unsupported<CMPIStatus (*)(A...)> {
    static CMPIStatus call(A...) { return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr}; }
};
template <auto Member>
constexpr auto unsupported =
    Unsupported<std::remove_reference_t<decltype(std::declval<CMPIInstanceMIFT>().*Member)>>::call;

CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion,
    CMPICurrentVersion,
    "instanceTestStream",
    cleanup,
    unsupported<&CMPIInstanceMIFT::enumerateInstanceNames>,
    enum_instances,
    unsupported<&CMPIInstanceMIFT::getInstance>,
    unsupported<&CMPIInstanceMIFT::createInstance>,
    unsupported<&CMPIInstanceMIFT::modifyInstance>,
    unsupported<&CMPIInstanceMIFT::deleteInstance>,
    unsupported<&CMPIInstanceMIFT::execQuery>,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIInstanceMI *TestStream_Create_InstanceMI(const CMPIBroker *mb,
                                                                    const CMPIContext *,
                                                                    CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}
