// libcmpisfcc: cmciConnect, cmciConnect2, newCMPIObjectPath and value2Chars.
// The native_new_* constructors it exports are those of the native objects,
// which need no connection.
#include "client.hpp"
#include "export.hpp"
#include "failure.hpp"
#include "native_bridge.hpp"

#include <CimClientLib/native.h>

XCU_EXPORT CMCIClient *cmciConnect2(const char *hn, const char *scheme, const char *port,
                                    const char *user, const char *pwd, int verifyMode,
                                    const char *trustStore, const char *certFile,
                                    const char *keyFile, CMPIStatus *rc) {
    return cimclient::guarded(rc, static_cast<CMCIClient *>(nullptr), [&] {
        return cimclient::newClient(hn, scheme, port, user, pwd, verifyMode, trustStore, certFile,
                                    keyFile);
    });
}

XCU_EXPORT CMCIClient *cmciConnect(const char *hn, const char *scheme, const char *port,
                                   const char *user, const char *pwd, CMPIStatus *rc) {
    return cmciConnect2(hn, scheme, port, user, pwd, CMCI_VERIFY_NONE, nullptr, nullptr, nullptr,
                        rc);
}

XCU_EXPORT CMPIObjectPath *newCMPIObjectPath(const char *nameSpace, const char *className,
                                             CMPIStatus *rc) {
    return cimclient::nativePath(nameSpace, className, rc);
}

XCU_EXPORT char *value2Chars(CMPIType type, CMPIValue *value) {
    return cimclient::nativeValueText(type, value);
}
