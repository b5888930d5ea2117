// libcimcclient: NewCIMCEnv and ReleaseCIMCEnv, the core client API. The
// CIM-XML environment is built in; there is no back end to load.
#include "client.h"
#include "export.h"
#include "failure.h"
#include "native_bridge.h"

#include <cimc/cimc.h>
#include "xcunative/objects.h"

#include <cstdlib>
#include <cstring>

namespace {

// Mutable array instead of a bare literal, because the function table stores it as a pointer and a
// literal is const.
char env_name[] = "CIMXML";

// Frees only the CIMCEnv struct that NewCIMCEnv allocated with new. The function table it points
// to is static and shared by every environment, so it must not be freed here.
CIMCStatus release(CIMCEnv *ce) {
    delete ce;
    return CIMCStatus{CMPI_RC_OK, nullptr};
}

CIMCClient *connect2(CIMCEnv *, const char *hn, const char *scheme, const char *port,
                     const char *user, const char *pwd, int verifyMode, const char *trustStore,
                     const char *certFile, const char *keyFile, CIMCStatus *rc) {
    // guarded receives rc and a typed null client beside the lambda, so the arguments are captured
    // by reference and new_client runs inside its protection.
    return xcu::cimclient::guarded(rc, static_cast<CIMCClient *>(nullptr), [&] {
        return xcu::cimclient::new_client(hn, scheme, port, user, pwd, verifyMode, trustStore,
                                          certFile, keyFile);
    });
}

// The core API's connect verifies the peer, unlike cmciConnect.
CIMCClient *connect(CIMCEnv *ce, const char *hn, const char *scheme, const char *port,
                    const char *user, const char *pwd, CIMCStatus *rc) {
    // The three null pointers are the trust store, certificate and key files; a caller that needs
    // any of them, or another verify mode, has to use connect2.
    return connect2(ce, hn, scheme, port, user, pwd, CMCI_VERIFY_PEER, nullptr, nullptr, nullptr,
                    rc);
}

CIMCInstance *newInstance(CIMCEnv *, const CIMCObjectPath *op, CIMCStatus *rc) {
    // The cast drops const only to fit the native constructor's parameter.
    return native_new_CMPIInstance(const_cast<CIMCObjectPath *>(op), rc);
}

CIMCObjectPath *newObjectPath(CIMCEnv *, const char *ns, const char *cn, CIMCStatus *rc) {
    return xcu::cimclient::native_path(ns, cn, rc);
}

CIMCArgs *newArgs(CIMCEnv *, CIMCStatus *rc) { return native_new_CMPIArgs(rc); }

CIMCString *newString(CIMCEnv *, const char *data, CIMCStatus *rc) {
    return native_new_CMPIString(data, rc);
}

CIMCArray *newArray(CIMCEnv *, CIMCCount max, CIMCType type, CIMCStatus *rc) {
    return native_new_CMPIArray(max, type, rc);
}

CIMCDateTime *newDateTime(CIMCEnv *, CIMCStatus *rc) { return native_new_CMPIDateTime(rc); }

CIMCDateTime *newDateTimeFromBinary(CIMCEnv *, CIMCUint64 bin_time, CIMCBoolean interval,
                                    CIMCStatus *rc) {
    return native_new_CMPIDateTime_fromBinary(bin_time, interval, rc);
}

CIMCDateTime *newDateTimeFromChars(CIMCEnv *, const char *utc_time, CIMCStatus *rc) {
    return native_new_CMPIDateTime_fromChars(utc_time, rc);
}

// Keeps its slot in the table filled, so a caller gets a null listener and a status instead of
// jumping through a null pointer. Apart from rc, the arguments are ignored.
CIMCIndicationListener *newIndicationListener(CIMCEnv *, int, int *, char **,
                                              void (*)(CIMCInstance *), CIMCStatus *rc) {
    xcu::cimclient::set_failure(rc, CMPI_RC_ERR_NOT_SUPPORTED,
                                "Indication listeners are not supported");
    return nullptr;
}

// The entries are positional and must follow the member order of CIMCEnvFT. The last two slots are
// null and cannot be called.
CIMCEnvFT env_ft = {env_name,
                    release,
                    connect,
                    connect2,
                    newInstance,
                    newObjectPath,
                    newArgs,
                    newString,
                    newArray,
                    newDateTime,
                    newDateTimeFromBinary,
                    newDateTimeFromChars,
                    newIndicationListener,
                    nullptr,
                    nullptr};

// Copies with malloc, so that a C caller can release the text with free. The count includes the
// terminator, and the result is null when memory runs out.
char *message(const char *text) {
    const size_t n = std::strlen(text) + 1;
    char *m = static_cast<char *>(std::malloc(n));
    if (m)
        std::memcpy(m, text, n);
    return m;
}

}  // namespace

XCU_EXPORT CIMCEnv *NewCIMCEnv(const char *id, unsigned int options, int *rc, char **msg) {
    int code = 0;
    const char *text = nullptr;
    CIMCEnv *env = nullptr;
    // The match is exact and case-sensitive: "xml" or a null id gives code 3 and no environment.
    if (id == nullptr || std::strcmp(id, "XML") != 0) {
        code = 3;
        text = "Only the XML environment is available";
    } else {
        // The nothrow form turns an allocation failure into code 1, so no exception crosses the C
        // interface.
        env = new (std::nothrow) CIMCEnv{nullptr, &env_ft, options};
        if (env == nullptr) {
            code = 1;
            text = "Out of memory";
        }
    }
    // Both outputs are optional but are written on success as well: code 0 and a null message.
    // After a failure the message can still be null if its copy could not be allocated, so callers
    // should test the code.
    if (rc)
        *rc = code;
    if (msg)
        *msg = text ? message(text) : nullptr;
    return env;
}

XCU_EXPORT void ReleaseCIMCEnv(CIMCEnv *env) {
    if (env)
        env->ft->release(env);
}
