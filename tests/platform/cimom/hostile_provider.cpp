// Provider TestHostile: the method MI of Test_Hostile (namespace root/hostile),
// a provider that misbehaves on request. Hang blocks for Milliseconds (0:
// for ever); Crash takes the process down with SIGSEGV.
#include <cmpift.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "xcunative/support.h"

namespace {

CMPIStatus cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) {
    return xcu::native::status(CMPI_RC_OK);
}

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *, const CMPIResult *rslt,
                  const CMPIObjectPath *, const char *method, const CMPIArgs *in, CMPIArgs *) {
    std::string_view m = method ? method : "";
    if (m == "Crash")
        raise(SIGSEGV);
    if (m == "Hang") {
        CMPIStatus rc{};
        CMPIData ms = in ? in->ft->getArg(in, "Milliseconds", &rc) : CMPIData{};
        unsigned wait = rc.rc == CMPI_RC_OK && ms.type == CMPI_uint32 ? ms.value.uint32 : 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        while (wait == 0 || std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CMPIValue v{};
    rslt->ft->returnData(rslt, &v, CMPI_uint32);
    rslt->ft->returnDone(rslt);
    return xcu::native::status(CMPI_RC_OK);
}

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodTestHostile", cleanup,
                            invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIMethodMI *TestHostile_Create_MethodMI(const CMPIBroker *,
                                                                 const CMPIContext *,
                                                                 CMPIStatus *rc) {
    if (rc)
        *rc = xcu::native::status(CMPI_RC_OK);
    return &method_mi;
}
