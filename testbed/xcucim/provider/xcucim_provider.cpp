// Provider XcuCim: the instances and associations of a simulated XCU, served
// from the MOF trees named by XCUCIM_MOF_ROOTS. XCUCIM_DELAY_MS makes every
// answer wait that long first (a slow XCU; the simulated host scales the wait).
// Read-only: creating, changing and deleting instances is not supported.
#include <cmpift.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <time.h>

#include "instance_store.h"
#include "xcunative/support.h"

namespace {

using xcu::native::Owned;
using xcu::testbed::xcucim::InstanceStore;
using xcu::testbed::xcucim::path_identity;

const CMPIBroker *broker;

CMPIStatus ok() { return xcu::native::status(CMPI_RC_OK); }
CMPIStatus fail(CMPIrc rc, const char *text) {
    return xcu::native::status(rc, broker->eft->newString(broker, text, nullptr));
}

// The text of a string the caller owns, which is released.
std::string take(CMPIString *s) {
    Owned<CMPIString> owned(s);
    return std::string(xcu::native::text_of(s));
}

std::string ns_of(const CMPIObjectPath *op) { return take(op->ft->getNameSpace(op, nullptr)); }
std::string class_of(const CMPIObjectPath *op) { return take(op->ft->getClassName(op, nullptr)); }

const InstanceStore &store() {
    static std::once_flag once;
    static std::unique_ptr<InstanceStore> s;
    std::call_once(once, [] {
        const char *roots = std::getenv("XCUCIM_MOF_ROOTS");
        s = std::make_unique<InstanceStore>(roots ? roots : "");
    });
    return *s;
}

void answer_delay() {
    const char *ms = std::getenv("XCUCIM_DELAY_MS");
    const long n = ms ? std::strtol(ms, nullptr, 10) : 0;
    if (n > 0) {
        timespec ts{n / 1000, (n % 1000) * 1000000};
        nanosleep(&ts, nullptr);
    }
}

// Every answer waits XCUCIM_DELAY_MS first; nothing escapes a provider call.
template <typename F>
CMPIStatus guard(F &&f) noexcept {
    return xcu::native::guard_status([&] {
        answer_delay();
        return f();
    });
}

bool wanted(const std::string &ns, const char *cls, const std::string &actual) {
    return !cls || !*cls || store().repository().is_a(ns, actual, cls);
}

// ---- instances

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    return guard([&] {
        const std::string ns = ns_of(cop);
        for (const auto *inst : store().of_class(ns, class_of(cop))) {
            if (CMPIObjectPath *op = store().path_of(broker, ns, *inst))
                rslt->ft->returnObjectPath(rslt, op);
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **) {
    return guard([&] {
        const std::string ns = ns_of(cop);
        for (const auto *inst : store().of_class(ns, class_of(cop))) {
            if (CMPIInstance *i = store().instance_of(broker, ns, *inst))
                rslt->ft->returnInstance(rslt, i);
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// The declaration whose path is op's, or null.
const xcu::cimom::MofInstance *find(const CMPIObjectPath *op, const std::string &ns) {
    const std::string want = path_identity(op);
    for (const auto *inst : store().of_class(ns, class_of(op))) {
        Owned<CMPIObjectPath> p(store().path_of(broker, ns, *inst));
        if (p.get() && path_identity(p.get()) == want)
            return inst;
    }
    return nullptr;
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **) {
    return guard([&] {
        const std::string ns = ns_of(op);
        const auto *inst = find(op, ns);
        if (!inst)
            return fail(CMPI_RC_ERR_NOT_FOUND, "no such instance");
        CMPIInstance *i = store().instance_of(broker, ns, *inst);
        if (!i)
            return fail(CMPI_RC_ERR_FAILED, "the instance can't be built");
        rslt->ft->returnInstance(rslt, i);
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus read_only(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                     const CMPIObjectPath *, const CMPIInstance *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus read_only_modify(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                            const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus read_only_delete(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                            const CMPIObjectPath *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus no_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                    const CMPIObjectPath *, const char *, const char *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceXcuCim", cleanup,
    enum_names,         enum_instances,     get_instance,     read_only,
    read_only_modify,   read_only_delete,   no_query,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

// ---- associations

enum class Want { associators, associator_names, references, reference_names };

bool role_ok(const char *wanted_role, const std::string &actual) {
    return !wanted_role || !*wanted_role || xcu::cimom::iequals(wanted_role, actual);
}

// Walks the association declarations of assocClass that name op in a reference
// (role), returning them or the elements at their other ends (resultRole).
CMPIStatus walk(const CMPIResult *rslt, const CMPIObjectPath *op, const char *assocClass,
                const char *resultClass, const char *role, const char *resultRole, Want want) {
    return guard([&] {
        const std::string ns = ns_of(op);
        const std::string me = path_identity(op);
        const auto &repo = store().repository();
        for (const auto *assoc : store().of_class(ns, assocClass ? assocClass : "")) {
            const auto *cls = repo.find_class(ns, assoc->class_name);
            if (!cls || !cls->is_association())
                continue;
            // The broker's until the request ends: what is returned of it (the
            // instance, its path, the paths it refers to) must outlive the call.
            CMPIInstance *ai = store().instance_of(broker, ns, *assoc);
            if (!ai)
                continue;
            // Which reference names op?
            std::string near;
            for (const auto &p : cls->properties) {
                if (p.type != xcu::cimom::CimType::reference || !role_ok(role, p.name))
                    continue;
                CMPIData d = ai->ft->getProperty(ai, p.name.c_str(), nullptr);
                if (d.type == CMPI_ref && !(d.state & CMPI_nullValue) &&
                    path_identity(d.value.ref) == me) {
                    near = p.name;
                    break;
                }
            }
            if (near.empty())
                continue;
            if (want == Want::references || want == Want::reference_names) {
                if (!wanted(ns, resultClass, assoc->class_name))
                    continue;
                if (want == Want::references)
                    rslt->ft->returnInstance(rslt, ai);
                else
                    rslt->ft->returnObjectPath(rslt, ai->ft->getObjectPath(ai, nullptr));
                continue;
            }
            for (const auto &p : cls->properties) {
                if (p.type != xcu::cimom::CimType::reference || xcu::cimom::iequals(p.name, near) ||
                    !role_ok(resultRole, p.name)) {
                    continue;
                }
                CMPIData d = ai->ft->getProperty(ai, p.name.c_str(), nullptr);
                if (d.type != CMPI_ref || (d.state & CMPI_nullValue) || !d.value.ref)
                    continue;
                if (!wanted(ns, resultClass, class_of(d.value.ref)))
                    continue;
                if (want == Want::associator_names) {
                    rslt->ft->returnObjectPath(rslt, d.value.ref);
                } else if (const auto *far = find(d.value.ref, ns_of(d.value.ref))) {
                    if (CMPIInstance *fi = store().instance_of(broker, ns_of(d.value.ref), *far))
                        rslt->ft->returnInstance(rslt, fi);
                }
            }
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus assoc_cleanup(CMPIAssociationMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus associators(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                       const CMPIObjectPath *op, const char *assocClass, const char *resultClass,
                       const char *role, const char *resultRole, const char **) {
    return walk(rslt, op, assocClass, resultClass, role, resultRole, Want::associators);
}

CMPIStatus associator_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *assocClass,
                            const char *resultClass, const char *role, const char *resultRole) {
    return walk(rslt, op, assocClass, resultClass, role, resultRole, Want::associator_names);
}

CMPIStatus references(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *resultClass, const char *role,
                      const char **) {
    return walk(rslt, op, resultClass, nullptr, role, nullptr, Want::references);
}

CMPIStatus reference_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *resultClass, const char *role) {
    return walk(rslt, op, resultClass, nullptr, role, nullptr, Want::reference_names);
}

CMPIAssociationMIFT association_ft = {CMPICurrentVersion, CMPICurrentVersion, "associationXcuCim",
                                      assoc_cleanup,      associators,        associator_names,
                                      references,         reference_names};
CMPIAssociationMI association_mi = {nullptr, &association_ft};

}  // namespace

extern "C" CMPI_EXPORT CMPIInstanceMI *XcuCim_Create_InstanceMI(const CMPIBroker *mb,
                                                                const CMPIContext *,
                                                                CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}

extern "C" CMPI_EXPORT CMPIAssociationMI *XcuCim_Create_AssociationMI(const CMPIBroker *mb,
                                                                      const CMPIContext *,
                                                                      CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &association_mi;
}
