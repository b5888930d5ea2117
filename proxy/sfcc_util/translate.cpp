// Values of the host's per-node namespaces rebuilt as the client library's
// objects in the XCU's namespace, ready to be sent to node N's XCU.
#include <cstring>
#include <string>

#include "translate.h"
#include "xcu/c_guard.h"
#include "xcuproxy/sfcc_util.h"
#include "xcuproxy/value_copy.h"

using namespace xcu::proxy;

namespace {

// The XCU's form of a host namespace. A namespace not in the host form (an
// embedded reference may carry none, or another server's) is kept as it is.
std::string xcu_namespace(const CMPIObjectPath *op) {
    const char *ns = text_of(op->ft->getNameSpace(op, nullptr));
    if (util_get_id_from_ns(ns) == -1) {
        return ns;
    }
    char out[XCU_PROXY_NAMESPACE_LEN] = {};
    util_change_namespce(ns, out, sizeof out, 0, 0);
    return out;
}

// query_rc is what the reads of the source and the instance constructor get:
// null in the single-value copy, the caller's status otherwise.
CMPIInstance *translate_instance(CMPIInstance *old, CMPIStatus *query_rc) {
    CMPIObjectPath *op = old->ft->getObjectPath(old, query_rc);
    if (op == nullptr) {
        return nullptr;
    }
    // The source instance's own path takes the XCU's namespace.
    op->ft->setNameSpace(op, xcu_namespace(op).c_str());
    CMPIInstance *inst = native_new_CMPIInstance(op, query_rc);
    if (inst == nullptr) {
        return nullptr;
    }
    copy_named_reversed(
        old->ft->getPropertyCount(old, query_rc),
        [old](CMPICount i, CMPIString **name) {
            return old->ft->getPropertyAt(old, i, name, nullptr);
        },
        [inst](const char *name, const CMPIValue *value, CMPIType type) {
            inst->ft->setProperty(inst, name, value, type);
        },
        query_rc, util_sfcc_data_copy);
    return inst;
}

void single_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc) {
    *dst = *src;
    // A null object value has nothing to rebuild: it goes on as null.
    if (is_null(*src) || src->value.inst == nullptr) {
        return;
    }
    switch (src->type) {
        case CMPI_ref:
            dst->value.ref = translate_path(src->value.ref, rc);
            break;
        case CMPI_instance:
            dst->value.inst = translate_instance(src->value.inst, nullptr);
            break;
        case CMPI_dateTime:
            dst->value.dateTime = copy_datetime(src->value.dateTime, rc);
            break;
        default:
            break;
    }
}

}  // namespace

CMPIObjectPath *xcu::proxy::translate_path(const CMPIObjectPath *old, CMPIStatus *rc) {
    const char *cls = text_of(old->ft->getClassName(old, nullptr));
    CMPIObjectPath *path = newCMPIObjectPath(xcu_namespace(old).c_str(), cls, rc);
    if (path != nullptr) {
        copy_keys(old, path, rc, util_sfcc_data_copy);
    }
    return path;
}

extern "C" void util_sfcc_single_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc) {
    if (src != nullptr && dst != nullptr) {
        xcu::c_guard([&] { single_copy(src, dst, rc); });
    }
}

extern "C" void util_sfcc_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc) {
    if (src != nullptr && dst != nullptr) {
        xcu::c_guard([&] { copy_data(src, dst, rc, util_sfcc_single_data_copy); });
    }
}

extern "C" void util_new_objpath_from_old(CMPIObjectPath **out, CMPIObjectPath *old,
                                          CMPIStatus *rc) {
    if (out != nullptr) {
        *out = old != nullptr ? xcu::c_guard(nullptr, [&] { return translate_path(old, rc); })
                              : nullptr;
    }
}

extern "C" void util_new_inst_from_old(CMPIInstance **out, CMPIInstance *old, CMPIStatus *rc) {
    if (out != nullptr) {
        *out = old != nullptr ? xcu::c_guard(nullptr, [&] { return translate_instance(old, rc); })
                              : nullptr;
    }
}
