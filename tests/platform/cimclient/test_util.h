// Helpers of the client tests: owned clients and objects, status texts.
#pragma once

#include "client.h"
#include "native_bridge.h"
#include "failure.h"
#include "transport.h"

#include <CimClientLib/native.h>

#include <memory>
#include <string>

namespace xcu::test {

template <class T>
using Ptr = xcu::native::Owned<T>;

// A client as cmciConnect2 makes it (the core's constructor, which throws).
inline Ptr<CMCIClient> connect_to(int port, const char *user = "u", const char *pwd = "p",
                                  const char *scheme = "http", const char *host = "127.0.0.1",
                                  int verify = 0, const char *trust = nullptr) {
    const std::string p = std::to_string(port);
    return Ptr<CMCIClient>(xcu::cimclient::new_client(host, scheme, p.c_str(), user, pwd, verify,
                                                      trust, nullptr, nullptr));
}

// The status code and message, releasing the message.
struct Outcome {
    CMPIrc rc;
    std::string msg;
};
inline Outcome take(CMPIStatus &st) {
    Outcome o{st.rc, st.msg ? CMGetCharPtr(st.msg) : ""};
    if (st.msg)
        CMRelease(st.msg);
    st.msg = nullptr;
    return o;
}

inline std::string str(CMPIString *s) { return s && s->hdl ? CMGetCharPtr(s) : ""; }

inline Ptr<CMPIObjectPath> path(const char *ns, const char *cls) {
    return Ptr<CMPIObjectPath>(xcu::cimclient::native_path(ns, cls, nullptr));
}

inline void add_string_key(CMPIObjectPath *op, const char *name, const char *value) {
    CMAddKey(op, name, value, CMPI_chars);
}

}  // namespace xcu::test
