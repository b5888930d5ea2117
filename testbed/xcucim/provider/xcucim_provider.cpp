// Provider XcuCim: the instances and associations of a simulated XCU, served
// from the MOF trees named by XCUCIM_MOF_ROOTS, and the methods of its file
// transfer and software installation services (update_service.h) with their
// jobs, kept for the node in XCUCIM_NODE_DIR. XCUCIM_DELAY_MS makes every
// answer wait that long first (a slow XCU; the simulated host scales the wait).
// Creating, changing and deleting instances is not supported; what changes is
// the jobs and the versions of the software identities a job flashed.
#include <cmpift.h>
#include <cmpimacs.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

#include "instance_store.h"
#include "update_service.h"
#include "xcunative/support.h"

namespace {

using xcu::cimom::iequals;
using xcu::cimom::MofInstance;
using xcu::native::Owned;
using xcu::testbed::xcucim::InstanceStore;
using xcu::testbed::xcucim::JobNow;
using xcu::testbed::xcucim::path_identity;
using xcu::testbed::xcucim::Transfer;
using xcu::testbed::xcucim::UpdateService;

constexpr char kJobClass[] = "ZAV_ConcreteJob";

// Set by the factory functions at the end of the file, before the broker can call anything in the
// function tables they return.
const CMPIBroker *broker;

CMPIStatus ok() { return xcu::native::status(CMPI_RC_OK); }
CMPIStatus fail(CMPIrc rc, const char *text) {
    return xcu::native::status(rc, broker->eft->newString(broker, text, nullptr));
}

// The text of a string the caller owns, which is released.
std::string take(CMPIString *s) {
    // Released at the end of the function, after the returned copy has been made.
    Owned<CMPIString> owned(s);
    return std::string(xcu::native::text_of(s));
}

std::string ns_of(const CMPIObjectPath *op) { return take(op->ft->getNameSpace(op, nullptr)); }
std::string class_of(const CMPIObjectPath *op) { return take(op->ft->getClassName(op, nullptr)); }

const InstanceStore &store() {
    static std::once_flag once;
    static std::unique_ptr<InstanceStore> s;
    // Requests can arrive on several threads; call_once lets one of them load the trees while the
    // others wait. If loading throws, the flag stays unset and the next request tries again. An
    // unset variable gives an empty store.
    std::call_once(once, [] {
        const char *roots = std::getenv("XCUCIM_MOF_ROOTS");
        s = std::make_unique<InstanceStore>(roots ? roots : "");
    });
    return *s;
}

UpdateService &updates() {
    static std::once_flag once;
    static std::unique_ptr<UpdateService> u;
    std::call_once(once, [] {
        const char *dir = std::getenv("XCUCIM_NODE_DIR");
        const char *scale = std::getenv("XCUCIM_TIME_SCALE");
        const double s = scale ? std::strtod(scale, nullptr) : 0;
        // An unset, unreadable, zero or negative scale becomes 1. The service divides by the scale
        // when it plans a reboot, so zero must not get through.
        u = std::make_unique<UpdateService>(dir ? dir : "", XCUCIM_FILESTORE_DIR,
                                            XCUCIM_SOURCES_DIR, s > 0 ? s : 1);
    });
    return *u;
}

// The first value of a declared property, or "" (also for null).
std::string value_of(const MofInstance &inst, const char *name) {
    for (const auto &[n, v] : inst.properties) {
        // The first property of that name decides, and the comparison ignores case, as for CIM
        // names in general.
        if (iequals(n, name))
            return v.null || v.items.empty() ? "" : v.items.front();
    }
    return "";
}

// The software identity of the inventory that holds kind in bank (0 primary,
// 1 backup); one without FirmwareSlot counts as primary.
std::string flash_target(const std::string &ns, const std::string &kind, unsigned bank) {
    for (const auto *inst : store().of_class(ns, "CIM_SoftwareIdentity")) {
        bool holds = false;
        for (const auto &[n, v] : inst->properties) {
            if (!iequals(n, "TargetTypes") || v.null)
                continue;
            // TargetTypes is an array, and one matching entry is enough: an identity listing two
            // kinds is a target for both.
            for (const auto &t : v.items) holds = holds || iequals(t, kind);
        }
        const std::string slot = value_of(*inst, "FirmwareSlot");
        // Slots count from 1 and banks from 0, so FirmwareSlot "1" matches bank 0 and "2" matches
        // bank 1. The first identity that fits, in the order of the store, is taken.
        if (holds && std::strtoul(slot.empty() ? "1" : slot.c_str(), nullptr, 10) == bank + 1)
            return value_of(*inst, "InstanceID");
    }
    return "";
}

// An inventory instance as it stands: a software identity reports the
// version an install job flashed into it.
CMPIInstance *current(const std::string &ns, const MofInstance &inst) {
    CMPIInstance *out = store().instance_of(broker, ns, inst);
    const auto &repo = store().repository();
    if (!out || !repo.is_a(ns, inst.class_name, "CIM_SoftwareIdentity"))
        return out;
    // The flashed versions are worked out anew for each identity, so a version changes as soon as
    // its job reaches the flash time, without anything being written back to the store.
    const auto flashed = updates().flashed();
    const auto it = flashed.find(value_of(inst, "InstanceID"));
    if (it == flashed.end())
        return out;
    // Replaces the version from the MOF declaration, which instance_of has already set.
    CMSetProperty(out, "VersionString", it->second.c_str(), CMPI_chars);
    const auto *cls = repo.find_class(ns, inst.class_name);
    // BuildID is set only where the class declares it, as not all software identity classes need
    // to have it.
    if (cls && cls->find_property("BuildID"))
        CMSetProperty(out, "BuildID", it->second.c_str(), CMPI_chars);
    return out;
}

bool wanted(const std::string &ns, const char *cls, const std::string &actual) {
    // A null or empty filter lets all classes through; otherwise the actual class must be the
    // filter class or derive from it.
    return !cls || !*cls || store().repository().is_a(ns, actual, cls);
}

// Jobs live in the namespace that holds their class.
bool is_job_class(const std::string &ns, const char *cls) {
    // The filter is tested against the job class, so a request for one of its base classes
    // includes the jobs too. A namespace that does not declare the class has none.
    return store().repository().find_class(ns, kJobClass) && wanted(ns, cls, kJobClass);
}

std::vector<JobNow> jobs_of(const std::string &ns, const char *cls) {
    return is_job_class(ns, cls) ? updates().jobs() : std::vector<JobNow>{};
}

CMPIObjectPath *job_path(const std::string &ns, const std::string &id) {
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, ns.c_str(), kJobClass, nullptr);
    if (op)
        CMAddKey(op, "InstanceID", id.c_str(), CMPI_chars);
    return op;
}

CMPIInstance *job_instance(const std::string &ns, const JobNow &j) {
    // The path is needed only to create the instance and is released on return. When it could not
    // be built, newInstance is not tried.
    Owned<CMPIObjectPath> op(job_path(ns, j.job.id));
    CMPIInstance *out = op ? broker->eft->newInstance(broker, op.get(), nullptr) : nullptr;
    if (!out)
        return nullptr;
    CMSetProperty(out, "InstanceID", j.job.id.c_str(), CMPI_chars);
    CMSetProperty(out, "ElementName", j.job.name.c_str(), CMPI_chars);
    CMSetProperty(out, "JobStatus", j.phase.status.c_str(), CMPI_chars);
    // For CMPI_chars the text pointer itself is passed, but a number goes by address, so it needs
    // a variable of exactly the width named in the call.
    const CMPIUint16 state = CMPIUint16(j.phase.state);
    CMSetProperty(out, "JobState", &state, CMPI_uint16);
    return out;
}

void answer_delay() {
    const char *ms = std::getenv("XCUCIM_DELAY_MS");
    const long n = ms ? std::strtol(ms, nullptr, 10) : 0;
    if (n > 0) {
        // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        timespec ts{n / 1000, (n % 1000) * 1000000};
        nanosleep(&ts, nullptr);
    }
}

// Every answer waits XCUCIM_DELAY_MS first; nothing escapes a provider call.
template <typename F>
CMPIStatus guard(F &&f) noexcept {
    // The delay lies inside the guarded call, so it precedes the work, and exceptions from f
    // become a status instead of crossing the C interface.
    return xcu::native::guard_status([&] {
        answer_delay();
        return f();
    });
}

// ---- instances

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    return guard([&] {
        const std::string ns = ns_of(cop);
        // A declaration whose path can't be built is left out and the listing goes on. The paths
        // returned are not released here; they stay with the broker until the request ends.
        for (const auto *inst : store().of_class(ns, class_of(cop))) {
            if (CMPIObjectPath *op = store().path_of(broker, ns, *inst))
                rslt->ft->returnObjectPath(rslt, op);
        }
        // The jobs exist only in the update service, not in the MOF trees, so they are added after
        // the declarations.
        for (const auto &j : jobs_of(ns, class_of(cop).c_str())) {
            if (CMPIObjectPath *op = job_path(ns, j.job.id))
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
            // Goes through current rather than instance_of, so that a listing shows the same
            // flashed versions as get_instance.
            if (CMPIInstance *i = current(ns, *inst))
                rslt->ft->returnInstance(rslt, i);
        }
        for (const auto &j : jobs_of(ns, class_of(cop).c_str())) {
            if (CMPIInstance *i = job_instance(ns, j))
                rslt->ft->returnInstance(rslt, i);
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// The declaration whose path is op's, or null.
const xcu::cimom::MofInstance *find(const CMPIObjectPath *op, const std::string &ns) {
    // Comparing identities rather than paths makes key order and the case of names irrelevant. The
    // class name is part of the text, so a path that names a base class does not find an instance
    // of a derived one.
    const std::string want = path_identity(op);
    for (const auto *inst : store().of_class(ns, class_of(op))) {
        // A path is built for each candidate and released at the end of its round, so the cost
        // grows with the number of declarations of the class.
        Owned<CMPIObjectPath> p(store().path_of(broker, ns, *inst));
        if (p.get() && path_identity(p.get()) == want)
            return inst;
    }
    return nullptr;
}

// The text of a string value (CMPI_string or CMPI_chars), or nullopt.
std::optional<std::string> text_value(const CMPIData &d) {
    // The null flag is tested first, since the value union means nothing when it is set.
    if (d.state & CMPI_nullValue)
        return std::nullopt;
    if (d.type == CMPI_string && d.value.string)
        return std::string(xcu::native::text_of(d.value.string));
    if (d.type == CMPI_chars && d.value.chars)
        return std::string(d.value.chars);
    return std::nullopt;
}

CMPIStatus get_job(const CMPIResult *rslt, const CMPIObjectPath *op, const std::string &ns) {
    const auto id = text_value(CMGetKey(op, "InstanceID", nullptr));
    // The service is asked only when the path has a textual InstanceID and names the job class or
    // one of its bases in a namespace that declares it. Anything else ends as not found.
    const auto job =
        id && is_job_class(ns, class_of(op).c_str()) ? updates().job(*id) : std::nullopt;
    CMPIInstance *i = job ? job_instance(ns, *job) : nullptr;
    if (!i)
        return fail(CMPI_RC_ERR_NOT_FOUND, "no such instance");
    rslt->ft->returnInstance(rslt, i);
    rslt->ft->returnDone(rslt);
    return ok();
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **) {
    return guard([&] {
        const std::string ns = ns_of(op);
        const auto *inst = find(op, ns);
        // Declarations come first, and only a path that matches none of them is tried as a job;
        // get_job then gives the not-found answer for both.
        if (!inst)
            return get_job(rslt, op, ns);
        CMPIInstance *i = current(ns, *inst);
        // The declaration exists but does not convert to its class, so this is a failure and not
        // "not found".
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

// The table is filled by position. The three refusing functions stand in the slots for create,
// modify and delete, and no_query in the one for queries.
CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceXcuCim", cleanup,
    enum_names,         enum_instances,     get_instance,     read_only,
    read_only_modify,   read_only_delete,   no_query,
};
// The handle is null because the functions keep their state in the statics behind store() and
// updates().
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
        // Taken once, since op's identity is compared with the references of many associations.
        const std::string me = path_identity(op);
        const auto &repo = store().repository();
        // Without assocClass this yields all declarations of the namespace, plain instances
        // included, which is why is_association is tested next.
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
            // Finds the near end: the first reference property, allowed by role, whose path equals
            // op. With Antecedent naming A and Dependent naming B, a call for A sets near to
            // Antecedent, and the second loop returns B.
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
                // references and reference_names pass their class filter as assocClass and leave
                // resultClass null, so this test lets their associations through.
                if (!wanted(ns, resultClass, assoc->class_name))
                    continue;
                if (want == Want::references)
                    rslt->ft->returnInstance(rslt, ai);
                else
                    rslt->ft->returnObjectPath(rslt, ai->ft->getObjectPath(ai, nullptr));
                continue;
            }
            for (const auto &p : cls->properties) {
                // The near end is left out by property name, not by the path it holds. An
                // association with both ends naming op therefore still returns op through the
                // second one.
                if (p.type != xcu::cimom::CimType::reference || xcu::cimom::iequals(p.name, near) ||
                    !role_ok(resultRole, p.name)) {
                    continue;
                }
                CMPIData d = ai->ft->getProperty(ai, p.name.c_str(), nullptr);
                if (d.type != CMPI_ref || (d.state & CMPI_nullValue) || !d.value.ref)
                    continue;
                // Filters by the class written in the reference, so this works even when the path
                // has no matching declaration.
                if (!wanted(ns, resultClass, class_of(d.value.ref)))
                    continue;
                if (want == Want::associator_names) {
                    // Names are returned straight from the reference. associators must find the
                    // declaration first, so a reference to an instance the store does not hold
                    // gives a name there but no instance.
                    rslt->ft->returnObjectPath(rslt, d.value.ref);
                } else if (const auto *far = find(d.value.ref, ns_of(d.value.ref))) {
                    // The far end is looked up in the namespace of its own path, which can differ
                    // from that of the association.
                    if (CMPIInstance *fi = current(ns_of(d.value.ref), *far))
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
    // The four entry points differ only in the last argument and in which filters they have; walk
    // does the guarding, the delay and the answer.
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
    // What references returns are the associations themselves, so the caller's resultClass goes in
    // as the association class and the far-end filters stay null.
    return walk(rslt, op, resultClass, nullptr, role, nullptr, Want::references);
}

CMPIStatus reference_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *resultClass, const char *role) {
    return walk(rslt, op, resultClass, nullptr, role, nullptr, Want::reference_names);
}

// Filled by position: the order is associators, associator names, references, reference names, and
// two of them exchanged would answer with the wrong kind of object.
CMPIAssociationMIFT association_ft = {CMPICurrentVersion, CMPICurrentVersion, "associationXcuCim",
                                      assoc_cleanup,      associators,        associator_names,
                                      references,         reference_names};
CMPIAssociationMI association_mi = {nullptr, &association_ft};

// ---- methods

// An in argument's text; a missing one is an invalid call.
std::string text_arg(const CMPIArgs *in, const char *name) {
    // An empty text counts as present; only a null, absent or non-text argument throws. The guard
    // in invoke_method turns the exception into the status the client sees.
    const auto v = in ? text_value(CMGetArg(in, name, nullptr)) : std::nullopt;
    if (!v)
        throw xcu::native::Failure(CMPI_RC_ERR_INVALID_PARAMETER,
                                   std::string(name) + " is missing");
    return *v;
}

// An unsigned in argument, or dflt when it is missing.
unsigned number_arg(const CMPIArgs *in, const char *name, unsigned dflt) {
    const CMPIData d = in ? CMGetArg(in, name, nullptr) : CMPIData{};
    // in is tested again because an empty CMPIData stands in for it when it is null, and that must
    // not be read as a number.
    if (!in || (d.state & CMPI_nullValue) || !(d.type & CMPI_UINT))
        return dflt;
    // A narrow number lies in its own member of the union, so it is read through that member and
    // then widened.
    switch (d.type) {
        case CMPI_uint8:
            return d.value.uint8;
        case CMPI_uint16:
            return d.value.uint16;
        default:
            return unsigned(d.value.uint32);
    }
}

Transfer call(const std::string &ns, const std::string &cls, const std::string &method,
              const CMPIArgs *in) {
    const auto &repo = store().repository();
    // The class decides first and the method name second, so InstallFromURI called on a file
    // transfer service falls through to the error at the end.
    if (repo.is_a(ns, cls, "ZAV_FileTransferService")) {
        if (iequals(method, "TransferViaTFTP"))
            return updates().via_tftp(text_arg(in, "SourceURI"));
        if (iequals(method, "TransferViaURL"))
            return updates().via_url(text_arg(in, "SourceURI"));
        // A deletion has only a return code: the two empty optionals keep invoke_method from
        // adding output arguments.
        if (iequals(method, "DeleteTransferredFile"))
            return {updates().delete_file(text_arg(in, "FileURI")), std::nullopt, std::nullopt};
    } else if (repo.is_a(ns, cls, "ZAV_SoftwareInstallationService") &&
               iequals(method, "InstallFromURI")) {
        // The service answers whatever keys its path carries: the host names
        // it by fixed keys of its own.
        return updates().install(
            text_arg(in, "URI"), number_arg(in, "Update_Operation", 0),
            number_arg(in, "reboot_option", 1) != 0,
            [&](const std::string &kind, unsigned bank) { return flash_target(ns, kind, bank); });
    }
    // Reached for an unknown method of a known service as well as for any other class.
    throw xcu::native::Failure(CMPI_RC_ERR_NOT_SUPPORTED,
                               "method " + method + " of " + cls + " is not supported");
}

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus invoke_method(CMPIMethodMI *, const CMPIContext *, const CMPIResult *rslt,
                         const CMPIObjectPath *op, const char *method, const CMPIArgs *in,
                         CMPIArgs *out) {
    return xcu::native::guard<CMPIStatus>(
        [&] {
            // Called directly because this function uses the two-part native guard and not the
            // local one that includes the delay.
            answer_delay();
            const std::string ns = ns_of(op);
            // The method runs to its end before anything is added to out, so a call that throws
            // leaves the output arguments untouched.
            const Transfer t = call(ns, class_of(op), method ? method : "", in);
            if (t.destination)
                CMAddArg(out, "DestinationURI", t.destination->c_str(), CMPI_chars);
            if (t.job) {
                Owned<CMPIObjectPath> job(job_path(ns, *t.job));
                // CMAddArg takes the address of the value. For a reference that value is the path
                // pointer, so a variable holding it is needed, while the URI above is passed as a
                // text pointer.
                CMPIObjectPath *ref = job.get();
                CMAddArg(out, "Job", &ref, CMPI_ref);
            }
            // A copy of the exact CMPI type, whose address can be read as a CMPIValue because the
            // members of a union all begin at its start.
            const CMPIUint32 result = t.result;
            rslt->ft->returnData(rslt, reinterpret_cast<const CMPIValue *>(&result), CMPI_uint32);
            rslt->ft->returnDone(rslt);
            return ok();
        },
        [](CMPIrc code, const char *message) noexcept {
            // Without a message only the code is returned; otherwise the text travels to the
            // client in the status.
            return message ? fail(code, message) : xcu::native::status(code);
        });
}

// Filled by position as well: cleanup, then the method call.
CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodXcuCim", method_cleanup,
                            invoke_method};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

// The broker finds the factories by name, the provider's name followed by _Create_ and the kind,
// so they need C linkage and must keep these names.
extern "C" CMPI_EXPORT CMPIMethodMI *XcuCim_Create_MethodMI(const CMPIBroker *mb,
                                                            const CMPIContext *, CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    // A static object shared by all callers; nothing is allocated, and the cleanup functions have
    // nothing to free.
    return &method_mi;
}

extern "C" CMPI_EXPORT CMPIInstanceMI *XcuCim_Create_InstanceMI(const CMPIBroker *mb,
                                                                const CMPIContext *,
                                                                CMPIStatus *rc) {
    // Each factory stores the broker, since a broker may load the provider for one kind of request
    // without asking for the others.
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}

extern "C" CMPI_EXPORT CMPIAssociationMI *XcuCim_Create_AssociationMI(const CMPIBroker *mb,
                                                                      const CMPIContext *,
                                                                      CMPIStatus *rc) {
    // Needed here too: walk builds instances through the broker even if no other factory has run.
    broker = mb;
    if (rc)
        *rc = ok();
    return &association_mi;
}
