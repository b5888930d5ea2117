// The software inventory of one XCU, read through the client library with the
// caller's connection parameters.
#include "xcu/c_guard.h"
#include "xcuproxy/map_guard.h"
#include "xcuproxy/sfcc_file.h"
#include "xcuproxy/value_copy.h"

using namespace xcu::proxy;

namespace {

// Reads instances of one fixed class in one fixed namespace from an XCU whose addresses the caller
// supplies. The two enumerations and the single get differ in the lambda they give begin, which
// connects first, builds the path next and calls the client library last. Each returns the open
// connection and puts its result in *out; the caller gives both back together through the matching
// end function. The data copy functions serve the keys of a path and can be called from C as well.
CMPIObjectPath *inventory_path(const CMPIObjectPath *keys_from, CMPIStatus *rc) {
    CMPIObjectPath *path = newCMPIObjectPath(XCU_PROXY_LITE_NAMESPACE, XCU_PROXY_LITE_CLASS, rc);
    if (path != nullptr && keys_from != nullptr) {
        copy_keys(keys_from, path, rc, util_sfcc_data_copy);
    }
    return path;
}

// The common steps of the three reads: connect, build the target, call, and
// hand the connection to the caller.
template <typename T, typename Call>
CMCIClient *begin(const char *xcu_addr, const char *host_addr, const char *ipmi_path,
                  const CMPIObjectPath *keys_from, T **out, CMPIStatus *rc, Call call) {
    return xcu::c_guard(nullptr, [&]() -> CMCIClient * {
        Owned<CMCIClient> client(connect_xcu(xcu_addr, host_addr, ipmi_path));
        // Without a connection *out and *rc stay as they were, so the null return is all that
        // tells the caller.
        if (client == nullptr) {
            return nullptr;
        }
        const Owned<CMPIObjectPath> path(inventory_path(keys_from, rc));
        // When the path can't be made the call is skipped and null is handed out, yet the
        // connection still goes back: a non-null return alone doesn't mean there is a result.
        hand_out(out, path != nullptr ? call(client.get(), path.get()) : nullptr);
        return client.release();
    });
}

}  // namespace

extern "C" CMCIClient *util_enum_instance_name_begin(const char *xcu_addr, const char *host_addr,
                                                     const char *ipmi_path, CMPIEnumeration **out,
                                                     CMPIStatus *rc) {
    return begin(xcu_addr, host_addr, ipmi_path, nullptr, out, rc,
                 [&](CMCIClient *cl, CMPIObjectPath *path) {
                     return cl->ft->enumInstanceNames(cl, path, rc);
                 });
}

extern "C" CMCIClient *util_enum_instance_begin(const char *xcu_addr, const char *host_addr,
                                                const char *ipmi_path, CMPIFlags flags,
                                                char **properties, CMPIEnumeration **out,
                                                CMPIStatus *rc) {
    return begin(xcu_addr, host_addr, ipmi_path, nullptr, out, rc,
                 [&](CMCIClient *cl, CMPIObjectPath *path) {
                     return cl->ft->enumInstances(cl, path, flags, properties, rc);
                 });
}

extern "C" CMCIClient *util_get_instance_begin(const char *xcu_addr, const char *host_addr,
                                               const char *ipmi_path, CMPIObjectPath *op,
                                               CMPIFlags flags, char **properties,
                                               CMPIInstance **out, CMPIStatus *rc) {
    // Only the keys of op are used; the namespace and class come from the constants, whatever op
    // carries.
    return begin(xcu_addr, host_addr, ipmi_path, op, out, rc,
                 [&](CMCIClient *cl, CMPIObjectPath *path) {
                     return cl->ft->getInstance(cl, path, flags, properties, rc);
                 });
}

extern "C" void util_new_objpath_from_old(CMPIObjectPath **out, CMPIObjectPath *old,
                                          CMPIStatus *rc) {
    // A null old still gives a path here, one without keys.
    if (out != nullptr) {
        *out = xcu::c_guard(nullptr, [&] { return inventory_path(old, rc); });
    }
}

extern "C" void util_sfcc_single_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc) {
    if (src == nullptr || dst == nullptr) {
        return;
    }
    *dst = *src;
    // After the plain assignment dst points at the same objects as src. Only a non-null date gets
    // a copy of its own; strings, references and instances stay shared, so src has to outlive
    // their use through dst.
    if (src->type == CMPI_dateTime && !is_null(*src) && src->value.dateTime != nullptr) {
        dst->value.dateTime = copy_datetime(src->value.dateTime, rc);
    }
}

extern "C" void util_sfcc_data_copy(CMPIData *src, CMPIData *dst, CMPIStatus *rc) {
    if (src != nullptr && dst != nullptr) {
        xcu::c_guard([&] { copy_data(src, dst, rc, util_sfcc_single_data_copy); });
    }
}

extern "C" void util_enum_end(CMCIClient *client, CMPIEnumeration *enm) { end_both(client, enm); }

extern "C" void util_instance_end(CMCIClient *client, CMPIInstance *inst) {
    end_both(client, inst);
}
