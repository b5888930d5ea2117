// Provider XcuVendorCim: the adapter vendors' CIM providers of the host in
// one instance, method and association MI, for the namespaces root/brocade,
// root/emulex, qlogic/cimv2, brcmfwup/cimv2 and ilfu/cimv2. What they hold
// comes from host_cim.vendors of $XCU_SCENARIO (README.md) and lives in this
// library for the life of the server, which therefore never unloads it.
// Every method call on an installation service is appended to
// $XCU_SIM_DIR/vendorcim/calls.log before it is answered.
#include <cmpift.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_text.h"
#include "vendor_model.h"
#include "vendor_objects.h"
#include "xcunative/support.h"

namespace {

using namespace xcu::testbed::vendorcim;
using xcu::native::Failure;
using xcu::native::guard;
using xcu::native::guard_status;
using xcu::native::Owned;
using xcu::native::text_of;

// Answers CIM requests from one in-memory world that is loaded at the first request and guarded by
// a single mutex. Instance and association calls look up plain objects in it and convert them to
// CMPI objects just before returning them. Method calls take the service's next answer, pick a
// return code from it, and may write new firmware versions into the adapters, either at once or
// through a job that advances when it is polled. Because later reads see those changes, the world
// has to stay the same object for as long as the library is loaded.
constexpr std::uint32_t kJobStarted = 4096;
constexpr std::uint32_t kUnsupportedTarget = 4097;
constexpr std::uint32_t kNoSuchFile = 4107;
constexpr std::uint32_t kFirmwareCurrent = 12;
constexpr std::uint32_t kNotApplicable = 13;
constexpr std::uint16_t kJobCompleted = 7;

// Set by the factory functions before they hand out an MI table; every helper that creates a CMPI
// object relies on it.
const CMPIBroker *broker;
// Held for the whole of each request, since reads can change state too: looking at a job moves it
// on.
std::mutex world_mutex;
// Jobs keep pointers to the adapter vectors inside this World, so it must not be replaced or moved
// once a job exists. It is filled once, before any job can start.
std::optional<World> loaded;
// Doubles as the flag that loading was tried and failed: it is empty until then, and its fixed
// prefix keeps it non-empty afterwards, even if the exception text is blank.
std::string load_error;

CMPIStatus ok() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

// Builds the message with the broker, so it can only be used after a factory function has run.
CMPIStatus fail(CMPIrc rc, const std::string &text) {
    return CMPIStatus{rc, broker->eft->newString(broker, text.c_str(), nullptr)};
}

// The scenario is read once, at the first request; a broken section fails
// every request with the reader's message.
World &world() {
    // The caller must hold world_mutex. Both conditions are needed: the first stops a second load,
    // the second stops a retry after a failure, so all later requests report the same error.
    if (!loaded && load_error.empty()) {
        try {
            // Without XCU_SCENARIO the model is parsed from an empty JSON object instead of
            // failing.
            nlohmann::json doc = nlohmann::json::object();
            if (const char *file = std::getenv("XCU_SCENARIO")) {
                std::ifstream in(file);
                if (!in)
                    throw std::runtime_error(std::string("can't read ") + file);
                doc = nlohmann::json::parse(in);
            }
            loaded = World{parse_vendors(doc), {}, {}};
        } catch (const std::exception &e) {
            load_error = std::string("vendorcim: ") + e.what();
        }
    }
    // Thrown rather than returned, so the guard around each entry point turns it into that
    // request's status.
    if (!loaded)
        throw Failure(CMPI_RC_ERR_FAILED, load_error);
    return *loaded;
}

// Runs under world_mutex, so lines of concurrent calls can't mix. The stream is closed on return,
// which puts the line in the file before the call is answered. Without XCU_SIM_DIR nothing is
// written, and a directory or file error is ignored so that logging can't fail a call.
void record_call(const std::string &line) {
    const char *sim = std::getenv("XCU_SIM_DIR");
    if (!sim)
        return;
    std::filesystem::path dir = std::filesystem::path(sim) / "vendorcim";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / "calls.log", std::ios::app);
    out << line << '\n';
}

std::string ns_of(const CMPIObjectPath *op) {
    return std::string(text_of(op->ft->getNameSpace(op, nullptr)));
}
std::string class_of(const CMPIObjectPath *op) {
    return std::string(text_of(op->ft->getClassName(op, nullptr)));
}

// Copies a broker path into plain data. Keys that are null or not strings are dropped, so the path
// of an association, whose keys are references, comes out with no keys at all; get_instance has to
// allow for that.
Path path_of(const CMPIObjectPath *op) {
    Path p{ns_of(op), class_of(op), {}};
    CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        if ((d.type == CMPI_string || d.type == CMPI_chars) && !(d.state & CMPI_nullValue))
            p.keys.emplace_back(std::string(text_of(name)),
                                d.type == CMPI_string ? std::string(text_of(d.value.string))
                                                      : std::string(d.value.chars));
    }
    return p;
}

// Same class and the same string keys (names in any case).
bool same_path(const Path &a, const Path &b) {
    if (!same_name(a.cls, b.cls) || a.keys.size() != b.keys.size())
        return false;
    for (const auto &[name, value] : a.keys) {
        bool found = false;
        for (const auto &[other, v] : b.keys)
            found = found || (same_name(name, other) && value == v);
        if (!found)
            return false;
    }
    return true;
}

// Writes only the string keys; object_op adds the reference keys. For CMPI_chars the character
// pointer itself is passed where a CMPIValue pointer is expected, hence the cast.
CMPIObjectPath *to_op(const Path &p) {
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, p.ns.c_str(), p.cls.c_str(), nullptr);
    if (!op)
        throw Failure(CMPI_RC_ERR_FAILED, "no object path from the broker");
    for (const auto &[name, value] : p.keys)
        op->ft->addKey(op, name.c_str(), reinterpret_cast<const CMPIValue *>(value.c_str()),
                       CMPI_chars);
    return op;
}

// For an association the references are part of the key, so they are added on top of the string
// keys. For an ordinary object refs is empty and this equals to_op.
CMPIObjectPath *object_op(const Object &o) {
    CMPIObjectPath *op = to_op(o.path);
    for (const auto &[name, target] : o.refs) {
        Owned<CMPIObjectPath> ref(to_op(target));
        CMPIValue v{};
        v.ref = ref.get();
        op->ft->addKey(op, name.c_str(), &v, CMPI_ref);
    }
    return op;
}

// One branch for each alternative of Value. The last one assumes a Path, so a new alternative
// needs its own branch above it or std::get throws.
void set_value(CMPIInstance *inst, const std::string &name, const Value &value) {
    CMPIValue v{};
    if (const auto *s = std::get_if<std::string>(&value)) {
        inst->ft->setProperty(inst, name.c_str(), reinterpret_cast<const CMPIValue *>(s->c_str()),
                              CMPI_chars);
    } else if (const auto *list = std::get_if<std::vector<std::string>>(&value)) {
        // A string array needs real CMPIString elements, unlike the single string above, which
        // goes in as CMPI_chars.
        Owned<CMPIArray> a(broker->eft->newArray(broker, static_cast<CMPICount>(list->size()),
                                                 CMPI_string, nullptr));
        for (std::size_t i = 0; i < list->size(); ++i) {
            Owned<CMPIString> text(broker->eft->newString(broker, (*list)[i].c_str(), nullptr));
            CMPIValue e{};
            e.string = text.get();
            a->ft->setElementAt(a.get(), static_cast<CMPICount>(i), &e, CMPI_string);
        }
        v.array = a.get();
        inst->ft->setProperty(inst, name.c_str(), &v, CMPI_stringA);
    } else if (const auto *n = std::get_if<std::uint16_t>(&value)) {
        v.uint16 = *n;
        inst->ft->setProperty(inst, name.c_str(), &v, CMPI_uint16);
    } else {
        Owned<CMPIObjectPath> ref(to_op(std::get<Path>(value)));
        v.ref = ref.get();
        inst->ft->setProperty(inst, name.c_str(), &v, CMPI_ref);
    }
}

// Builds the instance from the object's path, then fills in its properties. A null props means
// that the client wants all of them.
CMPIInstance *to_instance(const Object &o, const char **props) {
    Owned<CMPIObjectPath> op(object_op(o));
    CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
    if (!inst)
        throw Failure(CMPI_RC_ERR_FAILED, "no instance from the broker");
    // The filter has to be in place before the first setProperty, because it decides which of the
    // following properties are kept.
    if (props)
        inst->ft->setPropertyFilter(inst, props, nullptr);
    for (const auto &[name, value] : o.props) set_value(inst, name, value);
    // References are set as properties as well as keys, so a client reading an association
    // instance finds its ends there.
    for (const auto &[name, target] : o.refs) set_value(inst, name, target);
    return inst;
}

// ---- Instance MI -----------------------------------------------------------------

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean terminating) {
    // Unless the server is terminating, unloading is refused, because the firmware versions and
    // jobs changed by earlier calls exist only in memory.
    return CMPIStatus{terminating ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD, nullptr};
}

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    // The lock is taken inside the guarded body, so it is released on a throw too, for instance
    // when world() can't load the scenario. The instance and association entry points that read
    // the world follow the same pattern.
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(world_mutex);
        for (const Object &o : objects_of(world(), ns_of(cop), class_of(cop)))
            rslt->ft->returnObjectPath(rslt, object_op(o));
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **props) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(world_mutex);
        for (const Object &o : objects_of(world(), ns_of(cop), class_of(cop)))
            rslt->ft->returnInstance(rslt, to_instance(o, props));
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// A QLogic job advances one step each time it is looked at.
CMPIStatus get_job(World &w, const CMPIResult *rslt, const CMPIObjectPath *op, const char **props) {
    Path want = path_of(op);
    for (Job &j : w.qlogic_jobs) {
        // The wanted path is compared with one built from the job's ID. The request's own
        // namespace is reused, so only the class and the InstanceID decide.
        if (!same_path(want, Path{want.ns, "QLogic_ConcreteJob", {{"InstanceID", j.id}}}))
            continue;
        // Passes 7 as the value that stands for completion here; CheckStatus passes 0 to the same
        // function, because its scale is different.
        Reply r = j.look(kJobCompleted);
        if (r.error != 0)
            return fail(static_cast<CMPIrc>(r.error), r.message);
        Object o{Path{want.ns, "QLogic_ConcreteJob", {{"InstanceID", j.id}}}, {}, {}};
        o.props.emplace_back("InstanceID", j.id);
        // A step without a value gives an instance that has no JobState, rather than one with a
        // made-up state.
        if (r.value)
            o.props.emplace_back("JobState", static_cast<std::uint16_t>(*r.value));
        rslt->ft->returnInstance(rslt, to_instance(o, props));
        rslt->ft->returnDone(rslt);
        return ok();
    }
    return fail(CMPI_RC_ERR_NOT_FOUND, "no such job");
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **props) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(world_mutex);
        World &w = world();
        // Jobs are handled before the general lookup because reading one has a side effect and its
        // properties come from that step.
        if (same_name(class_of(op), "QLogic_ConcreteJob"))
            return get_job(w, rslt, op, props);
        Path want = path_of(op);
        for (const Object &o : objects_of(w, ns_of(op), class_of(op))) {
            // Associations are skipped because path_of drops reference keys: a requested
            // association path would have no keys left and would match any link of the class
            // without string keys, whatever it connects.
            if (o.refs.empty() && same_path(o.path, want)) {
                rslt->ft->returnInstance(rslt, to_instance(o, props));
                rslt->ft->returnDone(rslt);
                return ok();
            }
        }
        return fail(CMPI_RC_ERR_NOT_FOUND, "no such instance");
    });
}

// Has the signature of the delete slot, so the table uses it there directly; the create, modify
// and query functions take more parameters and forward to it.
CMPIStatus not_supported(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                         const CMPIObjectPath *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}
CMPIStatus create_instance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const CMPIInstance *) {
    return not_supported(mi, ctx, rslt, op);
}
CMPIStatus modify_instance(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const CMPIInstance *, const char **) {
    return not_supported(mi, ctx, rslt, op);
}
CMPIStatus exec_query(CMPIInstanceMI *mi, const CMPIContext *ctx, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *, const char *) {
    return not_supported(mi, ctx, rslt, op);
}

// Filled by position, so the order must follow CMPIInstanceMIFT. not_supported stands in the
// delete slot, between modify and query.
CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceXcuVendorCim", cleanup,         enum_names,
    enum_instances,     get_instance,       create_instance,        modify_instance, not_supported,
    exec_query,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

// ---- Association MI --------------------------------------------------------------

enum class Want { associators, associator_names, references, reference_names };

// A null or empty filter lets everything through. Otherwise the name itself must match, so a
// superclass given as a filter doesn't select its subclasses.
bool wanted(const char *filter, const std::string &actual) {
    return !filter || !*filter || same_name(filter, actual);
}

// Goes through the links of one association class, finds the ends that equal the source, and
// returns either the link or the objects at its other ends. role limits the source's end,
// result_role and result_class the far end.
CMPIStatus walk(const CMPIResult *rslt, const CMPIObjectPath *op, const char *assoc_class,
                const char *result_class, const char *role, const char *result_role,
                const char **props, Want want) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(world_mutex);
        World &w = world();
        std::string ns = ns_of(op);
        Path source = path_of(op);
        // The walk starts from objects_of, which needs an exact class name, so a request that
        // leaves the association class open is refused rather than answered with nothing.
        if (!assoc_class || !*assoc_class)
            return fail(CMPI_RC_ERR_INVALID_CLASS, "no association class");
        // Checked before any result is returned, so a failing association gives no partial list.
        if (association_fails(w, ns, assoc_class, source))
            return fail(CMPI_RC_ERR_FAILED, std::string(assoc_class) + " can't be walked");
        for (const Object &link : objects_of(w, ns, assoc_class)) {
            for (const auto &[near_role, near] : link.refs) {
                if (!same_path(near, source) || !wanted(role, near_role))
                    continue;
                // For references the link is the answer, so the far ends and their filters are not
                // looked at.
                if (want == Want::references) {
                    rslt->ft->returnInstance(rslt, to_instance(link, props));
                    continue;
                }
                if (want == Want::reference_names) {
                    rslt->ft->returnObjectPath(rslt, object_op(link));
                    continue;
                }
                for (const auto &[far_role, far] : link.refs) {
                    // Compares addresses, not contents: it skips the very entry that matched the
                    // source. A link with the same object at both ends therefore still yields the
                    // other end.
                    if (&far == &near || !wanted(result_role, far_role) ||
                        !wanted(result_class, far.cls))
                        continue;
                    // A link holds only the path of its far end, so the object is looked up in the
                    // world. If no such object exists, the link contributes nothing.
                    for (const Object &o : objects_of(w, ns, far.cls)) {
                        if (!same_path(o.path, far))
                            continue;
                        if (want == Want::associators)
                            rslt->ft->returnInstance(rslt, to_instance(o, props));
                        else
                            rslt->ft->returnObjectPath(rslt, object_op(o));
                    }
                }
            }
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus assoc_cleanup(CMPIAssociationMI *, const CMPIContext *, CMPIBoolean terminating) {
    return CMPIStatus{terminating ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD, nullptr};
}

CMPIStatus associators(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                       const CMPIObjectPath *op, const char *assoc_class, const char *result_class,
                       const char *role, const char *result_role, const char **props) {
    return walk(rslt, op, assoc_class, result_class, role, result_role, props, Want::associators);
}

CMPIStatus associator_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *assoc_class,
                            const char *result_class, const char *role, const char *result_role) {
    return walk(rslt, op, assoc_class, result_class, role, result_role, nullptr,
                Want::associator_names);
}

CMPIStatus references(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *result_class, const char *role,
                      const char **props) {
    // The result class of a reference call is the association class itself, so it goes into that
    // parameter of walk. The far-end filters are null because they don't apply.
    return walk(rslt, op, result_class, nullptr, role, nullptr, props, Want::references);
}

CMPIStatus reference_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *result_class, const char *role) {
    return walk(rslt, op, result_class, nullptr, role, nullptr, nullptr, Want::reference_names);
}

CMPIAssociationMIFT association_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "associationXcuVendorCim",
    assoc_cleanup,      associators,        associator_names,
    references,         reference_names};
CMPIAssociationMI association_mi = {nullptr, &association_ft};

// ---- Method MI -------------------------------------------------------------------

// What an installation service call answers: its return value and the
// out-arguments, or a CIM error.
struct Outcome {
    std::uint32_t ret = 0;
    std::optional<std::string> job;  // InstanceID of a QLogic job
    std::optional<std::uint32_t> status;
    std::optional<Reply> error;
};

// Gives nullopt for a missing argument, a null value, another type, or a call without any
// arguments, so callers treat all of these alike. Both CMPI string forms are accepted.
std::optional<std::string> string_arg(const CMPIArgs *in, const char *name) {
    CMPIStatus rc{};
    CMPIData d = in ? in->ft->getArg(in, name, &rc) : CMPIData{};
    if (rc.rc != CMPI_RC_OK || (d.state & CMPI_nullValue))
        return std::nullopt;
    if (d.type == CMPI_string)
        return std::string(text_of(d.value.string));
    if (d.type == CMPI_chars && d.value.chars)
        return std::string(d.value.chars);
    return std::nullopt;
}

// The path still belongs to the argument list, so the caller must not release it or keep it after
// the call.
const CMPIObjectPath *ref_arg(const CMPIArgs *in, const char *name) {
    CMPIStatus rc{};
    CMPIData d = in ? in->ft->getArg(in, name, &rc) : CMPIData{};
    if (rc.rc != CMPI_RC_OK || d.type != CMPI_ref || (d.state & CMPI_nullValue))
        return nullptr;
    return d.value.ref;
}

// Searches the keys that path_of keeps, so a key that is null or not a string counts as missing.
std::optional<std::string> key_text(const CMPIObjectPath *op, const char *name) {
    for (const auto &[key, value] : path_of(op).keys) {
        if (same_name(key, name))
            return value;
    }
    return std::nullopt;
}

// The firmware version of the payload the URI argument names, when it is a
// readable file inside the package work directory.
std::optional<std::string> uri_version(const CMPIArgs *in) {
    std::optional<std::string> uri = string_arg(in, "URI");
    std::optional<std::string> path = uri ? package_path(*uri) : std::nullopt;
    return path ? payload_version(*path) : std::nullopt;
}

// What one call on a port asks for, resolved in advance. owner is empty if the target is not a
// port of the service, version if the payload gave none; firmware changes only when both are
// there. It refers to the service in the world and is meant for a single call.
struct Install {
    Service &service;
    std::optional<Owner> owner;
    std::optional<std::string> version;

    void flash() const {
        if (owner && version)
            (*owner->adapters)[owner->index].firmware = *version;
    }
    // The same change as flash, but as a list for a job to apply later. The entry holds the
    // adapter vector's address and an index, so that vector must outlive the job and keep its
    // order.
    std::vector<Flash> flashes() const {
        if (!owner || !version)
            return {};
        return {Flash{owner->adapters, owner->index, *version}};
    }
};

Install install_for(World &w, Service &s, const std::string &ns, const std::string &target_class,
                    const CMPIArgs *in) {
    Install i{s, std::nullopt, uri_version(in)};
    const CMPIObjectPath *target = ref_arg(in, "Target");
    std::optional<std::string> device = target ? key_text(target, "DeviceID") : std::nullopt;
    // The target's class is compared with the service's own port class before the lookup, so a
    // port of another service leaves owner empty even if its DeviceID exists here.
    if (target && device && same_name(class_of(target), target_class))
        i.owner = owner_of(w, ns, target_class, *device);
    return i;
}

Outcome error_outcome(const Reply &r) {
    Outcome out;
    out.error = r;
    return out;
}

// The answer to an installation on a port: the scenario's, or automatically
// 4097 for a target that is none of the service's ports, 4107 for a payload
// that can't be read, and `accepted` otherwise.
Outcome port_outcome(const Install &i, const Answer &a, std::uint32_t accepted) {
    if (!a.automatic && a.reply.error != 0)
        return error_outcome(a.reply);
    Outcome out;
    out.ret = !a.automatic ? a.reply.ret
              : !i.owner   ? kUnsupportedTarget
              : !i.version ? kNoSuchFile
                           : accepted;
    return out;
}

// Brocade and Emulex: the installation is done when the call returns.
Outcome install_now(const Install &i) {
    Outcome out = port_outcome(i, i.service.take(), 0);
    // Applies to scripted answers as well: a scripted 0 changes the firmware if target and payload
    // are usable, while any other code leaves it alone.
    if (!out.error && out.ret == 0)
        i.flash();
    return out;
}

std::string start_qlogic_job(World &w, std::vector<Reply> steps, std::vector<Flash> flashes) {
    // IDs are numbered from the count of jobs so far: the first is QLGJOB-1, the next QLGJOB-2.
    // Jobs must therefore stay in the list when they finish, or an ID would be given out twice.
    std::string id = "QLGJOB-" + std::to_string(w.qlogic_jobs.size() + 1);
    w.qlogic_jobs.push_back(Job{id, std::move(steps), 0, std::move(flashes), false});
    return id;
}

// QLogic: a started installation runs as a job that the caller follows.
Outcome install_with_job(World &w, const Install &i) {
    Answer a = i.service.take();
    Outcome out = port_outcome(i, a, kJobStarted);
    if (!out.error && out.ret == kJobStarted) {
        // Steps given with this answer take precedence over the service's default ones. Without a
        // usable target or payload, which a scripted 4096 allows, the job runs but has nothing to
        // flash.
        std::string id = start_qlogic_job(w, a.job.value_or(i.service.job), i.flashes());
        // The job exists either way; without job_ref the caller gets 4096 but no Job reference to
        // follow.
        if (a.job_ref)
            out.job = id;
    }
    return out;
}

// nullopt means that no payload folder could be used, an empty list that no controller fits.
// ilfu_install gives these two cases different codes, so they must stay distinct.
std::optional<std::vector<Flash>> facade_for(std::vector<Adapter> &controllers,
                                             const CMPIArgs *in) {
    std::optional<std::string> uri = string_arg(in, "URI");
    std::optional<std::string> folder = uri ? package_path(*uri) : std::nullopt;
    return folder ? facade_flashes(controllers, *folder) : std::nullopt;
}

Outcome brcmfwup_install(World &w, const CMPIArgs *in) {
    Service &s = w.vendors.brcmfwup_service;
    Answer a = s.take();
    if (!a.automatic && a.reply.error != 0)
        return error_outcome(a.reply);
    std::optional<std::vector<Flash>> flashes = facade_for(w.vendors.brcmfwup, in);
    Outcome out;
    // Only a missing list gives 4107; an empty one still starts a job, which then changes no
    // controller.
    out.ret = a.automatic ? (flashes ? kJobStarted : kNoSuchFile) : a.reply.ret;
    // CheckStatus follows the last installation only: one that started no
    // job leaves nothing to follow.
    w.brcmfwup_job.reset();
    if (out.ret == kJobStarted)
        w.brcmfwup_job = Job{"BRCMFWUP", a.job.value_or(s.job), 0,
                             flashes.value_or(std::vector<Flash>{}), false};
    return out;
}

// Broadcom's status query: "status" 0 means done, 1 running.
Outcome brcmfwup_status(World &w) {
    Outcome out;
    // With no job to follow, the answer is status 0 with return value 0, so a client polling
    // before any installation sees it as done.
    if (!w.brcmfwup_job) {
        out.status = 0;
        return out;
    }
    Reply r = w.brcmfwup_job->look(0);
    if (r.error != 0)
        return error_outcome(r);
    out.ret = r.ret;
    // If this step has no value, status stays empty and invoke leaves the out-argument out.
    out.status = r.value;
    return out;
}

// LSI: the facade flashes every controller a payload fits before it answers.
Outcome ilfu_install(World &w, const CMPIArgs *in) {
    Answer a = w.vendors.ilfu_service.take();
    if (!a.automatic && a.reply.error != 0)
        return error_outcome(a.reply);
    std::optional<std::vector<Flash>> flashes = facade_for(w.vendors.ilfu, in);
    // A copy, because the filter below shortens it while the original must still show whether any
    // controller fitted at all.
    std::vector<Flash> apply = flashes.value_or(std::vector<Flash>{});
    Outcome out;
    if (a.automatic) {
        // Drops controllers whose firmware is as new as the payload or newer. With payload 2.0 and
        // controllers at 1.0 and 2.0, only the first stays and the result is 0. With both at 2.0
        // the copy is empty but the original isn't, which gives 12; if no controller fits, both
        // are empty and the result is 13.
        std::erase_if(apply, [](const Flash &f) {
            return compare_versions(f.version, (*f.adapters)[f.index].firmware) <= 0;
        });
        out.ret = !flashes           ? kNoSuchFile
                  : flashes->empty() ? kNotApplicable
                  : apply.empty()    ? kFirmwareCurrent
                                     : 0;
    } else {
        out.ret = a.reply.ret;
    }
    // After a scripted 0 the list is unfiltered, so controllers with newer firmware are
    // overwritten too. The other codes change nothing.
    if (out.ret == 0) {
        for (const Flash &f : apply) (*f.adapters)[f.index].firmware = f.version;
    }
    return out;
}

// Maps a service class and method to its handler, names in any case. Each port service is paired
// with the one port class it accepts as target. A pair that isn't listed ends in the throw, which
// invoke reports as method not found.
Outcome answer_call(World &w, const std::string &ns, const std::string &cls,
                    const std::string &method, const CMPIArgs *in) {
    Vendors &v = w.vendors;
    bool install = same_name(method, "InstallFromURI");
    if (install && same_name(cls, "BROCADE_HBASoftwareInstallationService"))
        return install_now(install_for(w, v.brocade_hba, ns, "BROCADE_PortController", in));
    if (install && same_name(cls, "ELXHBA_SoftwareInstallationService"))
        return install_now(install_for(w, v.emulex_fc_service, ns, "ELXHBA_FCPort", in));
    if (install && same_name(cls, "ELXUCNA_SoftwareInstallationService"))
        return install_now(install_for(w, v.emulex_cna_service, ns, "ELXUCNA_EthernetPort", in));
    if (install && same_name(cls, "QLogic_NIC_SoftwareInstallationService"))
        return install_with_job(w,
                                install_for(w, v.qlogic_nic, ns, "QLogic_NIC_PortController", in));
    if (install && same_name(cls, "QLogic_FCHBA_SoftwareInstallationService"))
        return install_with_job(w,
                                install_for(w, v.qlogic_fc, ns, "QLogic_FCHBA_PortController", in));
    if (same_name(cls, "BRCMFWUP_SoftwareInstallationService")) {
        if (install)
            return brcmfwup_install(w, in);
        if (same_name(method, "CheckStatus"))
            return brcmfwup_status(w);
    }
    if (install && same_name(cls, "ILFU_SoftwareInstallationService"))
        return ilfu_install(w, in);
    throw Failure(CMPI_RC_ERR_METHOD_NOT_FOUND, "no method " + method + " on " + cls);
}

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean terminating) {
    return CMPIStatus{terminating ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD, nullptr};
}

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *, const CMPIResult *rslt,
                  const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    // Uses guard with its own error function, so a thrown Failure keeps its code and reaches the
    // client with its message.
    return guard<CMPIStatus>(
        [&]() -> CMPIStatus {
            std::lock_guard<std::mutex> lock(world_mutex);
            World &w = world();
            std::string name = method ? method : "";
            std::string ns = ns_of(op);
            // Logged before dispatch, so a call that is then refused as an unknown method still
            // leaves a line.
            record_call(call_line(op, name, in));
            Outcome o = answer_call(w, ns, class_of(op), name, in);
            if (o.error)
                return fail(static_cast<CMPIrc>(o.error->error), o.error->message);
            if (o.job) {
                Owned<CMPIObjectPath> job(
                    to_op(Path{ns, "QLogic_ConcreteJob", {{"InstanceID", *o.job}}}));
                CMPIValue v{};
                v.ref = job.get();
                out->ft->addArg(out, "Job", &v, CMPI_ref);
            }
            if (o.status) {
                CMPIValue v{};
                v.uint32 = *o.status;
                out->ft->addArg(out, "status", &v, CMPI_uint32);
            }
            // The return value is sent last, after the out-arguments. A nonzero code such as 4097
            // is a normal result here, with CIM status OK; only Outcome::error becomes a CIM
            // error.
            CMPIValue ret{};
            ret.uint32 = o.ret;
            rslt->ft->returnData(rslt, &ret, CMPI_uint32);
            rslt->ft->returnDone(rslt);
            return ok();
        },
        [](CMPIrc code, const char *message) noexcept {
            return message ? fail(code, message) : CMPIStatus{code, nullptr};
        });
}

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodXcuVendorCim",
                            method_cleanup, invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

// Shared by the three entry points below. Each stores the broker pointer again and returns a
// static table, so there is nothing to allocate or free per MI.
template <class MI>
MI *factory(const CMPIBroker *mb, CMPIStatus *rc, MI *mi) {
    broker = mb;
    if (rc)
        *rc = ok();
    return mi;
}

}  // namespace

extern "C" CMPI_EXPORT CMPIInstanceMI *XcuVendorCim_Create_InstanceMI(const CMPIBroker *mb,
                                                                      const CMPIContext *,
                                                                      CMPIStatus *rc) {
    return factory(mb, rc, &instance_mi);
}

extern "C" CMPI_EXPORT CMPIMethodMI *XcuVendorCim_Create_MethodMI(const CMPIBroker *mb,
                                                                  const CMPIContext *,
                                                                  CMPIStatus *rc) {
    return factory(mb, rc, &method_mi);
}

extern "C" CMPI_EXPORT CMPIAssociationMI *XcuVendorCim_Create_AssociationMI(const CMPIBroker *mb,
                                                                            const CMPIContext *,
                                                                            CMPIStatus *rc) {
    return factory(mb, rc, &association_mi);
}
