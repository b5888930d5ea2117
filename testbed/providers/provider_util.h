// Small helpers shared by the test providers: status values, strings of
// CMPI objects, and a guard that keeps C++ exceptions inside the provider.
#pragma once

#include <cmpift.h>

#include <string>

namespace testprov {

inline CMPIStatus ok() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

inline CMPIStatus fail(const CMPIBroker *mb, CMPIrc rc, const char *text) {
    return CMPIStatus{rc, mb->eft->newString(mb, text, nullptr)};
}

inline std::string str(const CMPIString *s) {
    return (s && s->hdl) ? static_cast<const char *>(s->hdl) : "";
}

inline std::string class_of(const CMPIObjectPath *op) {
    return str(op->ft->getClassName(op, nullptr));
}
inline std::string ns_of(const CMPIObjectPath *op) {
    return str(op->ft->getNameSpace(op, nullptr));
}

inline std::string key_string(const CMPIObjectPath *op, const char *name) {
    CMPIStatus rc{};
    CMPIData d = op->ft->getKey(op, name, &rc);
    if (rc.rc != CMPI_RC_OK || d.type != CMPI_string)
        return "";
    return str(d.value.string);
}

template <typename F>
CMPIStatus guard(F &&f) noexcept {
    try {
        return f();
    } catch (...) {
        return CMPIStatus{CMPI_RC_ERROR_SYSTEM, nullptr};
    }
}

// Releases an object made through the broker when it goes out of scope.
template <typename T>
struct Owned {
    T *p;
    explicit Owned(T *object) : p(object) {}
    ~Owned() {
        if (p)
            p->ft->release(p);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *get() const { return p; }
    T *operator->() const { return p; }
};

}  // namespace testprov
