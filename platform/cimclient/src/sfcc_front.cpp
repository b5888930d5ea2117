// libcmpisfcc: cmciConnect, cmciConnect2, newCMPIObjectPath and value2Chars.
// The native_new_* constructors it exports are those of the native objects,
// which need no connection.
#include "client.h"
#include "export.h"
#include "failure.h"
#include "native_bridge.h"

#include <CimClientLib/native.h>

// Exports C entry points that open a client, make an object path and turn a typed value into text.
// Each one only forwards its arguments. Both connect calls end in new_client, run under guarded
// with the caller's rc, while the other two go straight to the native object functions.
XCU_EXPORT CMCIClient *cmciConnect2(const char *hn, const char *scheme, const char *port,
                                    const char *user, const char *pwd, int verifyMode,
                                    const char *trustStore, const char *certFile,
                                    const char *keyFile, CMPIStatus *rc) {
    return xcu::cimclient::guarded(rc, static_cast<CMCIClient *>(nullptr), [&] {
        return xcu::cimclient::new_client(hn, scheme, port, user, pwd, verifyMode, trustStore,
                                          certFile, keyFile);
    });
}

XCU_EXPORT CMCIClient *cmciConnect(const char *hn, const char *scheme, const char *port,
                                   const char *user, const char *pwd, CMPIStatus *rc) {
    // The three nulls fill trustStore, certFile and keyFile, in that order. Passing rc on leaves
    // all status reporting to cmciConnect2.
    return cmciConnect2(hn, scheme, port, user, pwd, CMCI_VERIFY_NONE, nullptr, nullptr, nullptr,
                        rc);
}

XCU_EXPORT CMPIObjectPath *newCMPIObjectPath(const char *name_space, const char *class_name,
                                             CMPIStatus *rc) {
    return xcu::cimclient::native_path(name_space, class_name, rc);
}

XCU_EXPORT char *value2Chars(CMPIType type, CMPIValue *value) {
    return xcu::cimclient::native_value_text(type, value);
}
