// Provider VMwareCIM (libxcuvmwarecim.so): the hypervisor's classes in
// root/cimv2 of the host as the bundle installer meets them. One
// OMC_UnitaryComputerSystem (the host), one VMware_SoftwareInstallationService
// hosted on it whose InstallFromURI starts a job, and the VMware_ConcreteJob
// instances of those calls, whose texts follow the scenario's host_cim.vmware
// over simulated time. The jobs live in memory for the server process.
#include <strings.h>
#include <sys/utsname.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vmwarecim/vmware_model.h"
#include "xcunative/support.h"

namespace {

using xcu::native::guard_status;
using xcu::native::own;
using xcu::native::text_of;
using xcu::testbed::vmwarecim::Behaviour;
using xcu::testbed::vmwarecim::job_view;
using xcu::testbed::vmwarecim::JobView;
using Clock = std::chrono::steady_clock;

constexpr char kSystemClass[] = "OMC_UnitaryComputerSystem";
constexpr char kServiceClass[] = "VMware_SoftwareInstallationService";
constexpr char kServiceName[] = "SoftwareInstallationService";
constexpr char kJobClass[] = "VMware_ConcreteJob";
constexpr char kFilePrefix[] = "file://";

// Set by both factory functions at the bottom before they hand out their MI; the helpers that make
// strings, paths and instances rely on it.
const CMPIBroker *broker;

CMPIStatus ok() { return xcu::native::status(CMPI_RC_OK); }

CMPIStatus fail(CMPIrc rc, const std::string &text) {
    return xcu::native::status(rc, CMNewString(broker, text.c_str(), nullptr));
}

std::string class_of(const CMPIObjectPath *op) {
    return std::string(text_of(CMGetClassName(op, nullptr)));
}

std::string ns_of(const CMPIObjectPath *op) {
    return std::string(text_of(CMGetNameSpace(op, nullptr)));
}

// The key's text; empty when it is missing or not a string.
std::string key_string(const CMPIObjectPath *op, const std::string &name) {
    CMPIStatus rc = ok();
    const CMPIData d = CMGetKey(op, name.c_str(), &rc);
    // Type and null flag are tested before the union is read, since value.string has a meaning
    // just for a CMPI_string.
    if (rc.rc != CMPI_RC_OK || d.type != CMPI_string || (d.state & CMPI_nullValue)) {
        return "";
    }
    return std::string(text_of(d.value.string));
}

// One accepted InstallFromURI call. It holds no progress: job_instance derives text and state from
// start at each read. recorded keeps later reads from adding the bundle to installed.txt again.
struct Job {
    std::string id;
    std::string bundle;
    Clock::time_point start;
    bool recorded = false;
};

// state_mutex guards everything below it.
std::mutex state_mutex;
// After load_behaviour a broken scenario leaves this empty and behaviour_error filled; current()
// tells the two cases apart by it.
std::optional<Behaviour> behaviour;
std::string behaviour_error;
std::vector<Job> jobs;
unsigned job_count = 0;

// Called by both factories; the first call does the work and later ones return early, whether it
// succeeded or failed. A failure is stored rather than thrown, because the callers are extern "C"
// entry points, and each request then reports it through current().
void load_behaviour() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (behaviour || !behaviour_error.empty()) {
        return;
    }
    try {
        const char *file = std::getenv("XCU_SCENARIO");
        // Without XCU_SCENARIO the empty object goes through parse_behaviour and yields the
        // defaults. A file that can't be opened reads as empty input, which parse rejects, so it
        // ends up in behaviour_error.
        nlohmann::json doc = nlohmann::json::object();
        if (file != nullptr && *file != '\0') {
            std::ifstream in(file);
            doc = nlohmann::json::parse(in);
        }
        behaviour = xcu::testbed::vmwarecim::parse_behaviour(doc);
        // Settled once for the life of the process, so that the keys built by system_path and
        // service_path stay equal to the ones a client read earlier.
        if (behaviour->system_name.empty()) {
            struct utsname u {};
            behaviour->system_name = uname(&u) == 0 ? u.nodename : "localhost";
        }
    } catch (const std::exception &e) {
        // The prefix also makes the text non-empty whatever what() returns, which the early return
        // above and current() depend on.
        behaviour_error = std::string("VMwareCIM: ") + e.what();
    }
}

// The behaviour, or a failure naming what is wrong with the scenario.
const Behaviour &current() {
    // Both callers, instances_of and install_from_uri, hold state_mutex here and run inside a
    // guard_status lambda, which is where the Failure goes.
    if (!behaviour) {
        throw xcu::native::Failure(CMPI_RC_ERR_FAILED, behaviour_error);
    }
    return *behaviour;
}

void set_text(CMPIInstance *inst, const char *name, const std::string &value) {
    // For CMPI_chars the character pointer itself is passed, not the address of a CMPIValue as
    // with the numeric types in job_instance.
    CMSetProperty(inst, name, value.c_str(), CMPI_chars);
}

CMPIObjectPath *new_path(const std::string &ns, const char *cls) {
    return own(CMNewObjectPath(broker, ns.c_str(), cls, nullptr)).release();
}

CMPIObjectPath *system_path(const std::string &ns, const Behaviour &b) {
    CMPIObjectPath *op = new_path(ns, kSystemClass);
    CMAddKey(op, "CreationClassName", kSystemClass, CMPI_chars);
    CMAddKey(op, "Name", b.system_name.c_str(), CMPI_chars);
    return op;
}

// The four keys are what install_from_uri demands of the path it is called on: same_keys compares
// the count too, so a client must send all of them and no others.
CMPIObjectPath *service_path(const std::string &ns, const Behaviour &b) {
    CMPIObjectPath *op = new_path(ns, kServiceClass);
    CMAddKey(op, "CreationClassName", kServiceClass, CMPI_chars);
    CMAddKey(op, "SystemName", b.system_name.c_str(), CMPI_chars);
    CMAddKey(op, "Name", kServiceName, CMPI_chars);
    CMAddKey(op, "SystemCreationClassName", kSystemClass, CMPI_chars);
    return op;
}

CMPIObjectPath *job_path(const std::string &ns, const std::string &id) {
    CMPIObjectPath *op = new_path(ns, kJobClass);
    CMAddKey(op, "InstanceID", id.c_str(), CMPI_chars);
    return op;
}

CMPIInstance *system_instance(const std::string &ns, const Behaviour &b) {
    CMPIInstance *inst = own(CMNewInstance(broker, system_path(ns, b), nullptr)).release();
    // The keys are set again as properties, so a client that reads properties rather than the path
    // finds the same values.
    set_text(inst, "CreationClassName", kSystemClass);
    set_text(inst, "Name", b.system_name);
    set_text(inst, "ElementName", b.system_name);
    return inst;
}

CMPIInstance *service_instance(const std::string &ns, const Behaviour &b) {
    CMPIInstance *inst = own(CMNewInstance(broker, service_path(ns, b), nullptr)).release();
    set_text(inst, "CreationClassName", kServiceClass);
    set_text(inst, "SystemName", b.system_name);
    set_text(inst, "Name", kServiceName);
    set_text(inst, "SystemCreationClassName", kSystemClass);
    return inst;
}

// The bundle that a job which has just ended well installed is recorded
// once, one line per bundle, for the scenario to check.
void record_installed(const Job &job) {
    const char *sim = std::getenv("XCU_SIM_DIR");
    if (sim == nullptr || *sim == '\0') {
        return;
    }
    const std::filesystem::path dir = std::filesystem::path(sim) / "vmware";
    // The error_code overload keeps a folder that can't be made from throwing out of a mere read
    // of the job.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / "installed.txt", std::ios::app);
    out << job.bundle << "\n";
}

// Simulated seconds per real second: the clocks of the simulated host stay
// real, only its waits are shortened by XCU_TIME_SCALE.
double time_scale() {
    const char *text = std::getenv("XCU_TIME_SCALE");
    char *end = nullptr;
    const double v = text != nullptr ? std::strtod(text, &end) : 0;
    // The whole text has to be a finite number above 0, else the scale is 1: "10" gives 10, while
    // "10x", "0", "-2", "inf" and an empty text give 1. With the variable unset, end and text are
    // both null and the first test already fails.
    return end != text && end != nullptr && *end == '\0' && std::isfinite(v) && v > 0 ? v : 1.0;
}

// Called with state_mutex held.
CMPIInstance *job_instance(const std::string &ns, const Behaviour &b, Job &job) {
    // Real time since the start is stretched by the scale: 3 real seconds at scale 10 are 30
    // simulated ones, which is the end of the default steps.
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - job.start).count() * time_scale();
    const JobView view = job_view(b, elapsed);
    // No thread watches the jobs, so the bundle is recorded by the first read that finds the job
    // ended with the success text. The held mutex keeps two reads from both seeing recorded as
    // false.
    if (view.installed && !job.recorded) {
        record_installed(job);
        job.recorded = true;
    }
    CMPIInstance *inst = own(CMNewInstance(broker, job_path(ns, job.id), nullptr)).release();
    set_text(inst, "InstanceID", job.id);
    set_text(inst, "Name", "InstallFromURI");
    set_text(inst, "ElementName", job.bundle);
    set_text(inst, "JobStatus", view.text);
    CMPIValue v{};
    // The one union is reused for both numbers; the member written must match the CMPI type given
    // to CMSetProperty.
    v.uint16 = static_cast<CMPIUint16>(view.state);
    CMSetProperty(inst, "JobState", &v, CMPI_uint16);
    // There are no values in between: 0 while a text is running, 100 once ended, for an exception
    // as well.
    v.uint16 = view.ended ? 100 : 0;
    CMSetProperty(inst, "PercentComplete", &v, CMPI_uint16);
    return inst;
}

// Every instance of the class the path names, in the path's namespace.
std::vector<CMPIInstance *> instances_of(const CMPIObjectPath *op) {
    const std::string ns = ns_of(op);
    const std::string cls = class_of(op);
    // Held until the list is complete, because job_instance changes recorded and install_from_uri
    // may add to jobs from another thread.
    std::lock_guard<std::mutex> lock(state_mutex);
    const Behaviour &b = current();
    std::vector<CMPIInstance *> out;
    // CIM class names are compared without regard to case. A class that matches none of the three
    // gives an empty list and no error.
    if (strcasecmp(cls.c_str(), kSystemClass) == 0) {
        out.push_back(system_instance(ns, b));
    } else if (strcasecmp(cls.c_str(), kServiceClass) == 0) {
        out.push_back(service_instance(ns, b));
    } else if (strcasecmp(cls.c_str(), kJobClass) == 0) {
        for (Job &job : jobs) {
            out.push_back(job_instance(ns, b, job));
        }
    }
    return out;
}

// b is the path built here and a the client's. Equal counts plus each key of b found in a with the
// same text make the sets equal in whatever order the keys come. Key values are compared with
// case, and neither class nor namespace is looked at, so callers check the class themselves.
bool same_keys(const CMPIObjectPath *a, const CMPIObjectPath *b) {
    const CMPICount n = CMGetKeyCount(b, nullptr);
    if (CMGetKeyCount(a, nullptr) != n) {
        return false;
    }
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = CMGetKeyAt(b, i, &name, nullptr);
        const std::string key(text_of(name));
        if (d.type != CMPI_string || key_string(a, key) != text_of(d.value.string)) {
            return false;
        }
    }
    return true;
}

CMPIStatus invalid(const std::string &text) {
    return fail(CMPI_RC_ERR_INVALID_PARAMETER, text.c_str());
}

// The bundle file that a URI names on the host: file://, an absolute path, or
// a remote bundle the scenario gives a file for.
std::optional<std::string> bundle_file(const std::string &uri, const Behaviour &b) {
    const auto source = b.sources.find(uri);
    std::string path = source != b.sources.end()        ? source->second
                       : uri.rfind(kFilePrefix, 0) == 0 ? uri.substr(sizeof kFilePrefix - 1)
                                                        : uri;
    if (path.empty() || path.front() != '/' || !std::filesystem::is_regular_file(path)) {
        return std::nullopt;
    }
    return path;
}

// Checks the service path, then URI, Target, the scenario's refusal and the bundle, and stores a
// job after all of them have passed, so a failed call leaves no trace in jobs or job_count. The
// mutex is held throughout.
CMPIStatus install_from_uri(const CMPIResult *rslt, const CMPIObjectPath *op, const CMPIArgs *in,
                            CMPIArgs *out) {
    const std::string ns = ns_of(op);
    std::lock_guard<std::mutex> lock(state_mutex);
    const Behaviour &b = current();
    if (!same_keys(op, service_path(ns, b))) {
        return fail(CMPI_RC_ERR_NOT_FOUND, "no such VMware_SoftwareInstallationService");
    }
    // With no arguments the zeroed CMPIData fails the type test below, so a null in never gets as
    // far as the lookup of Target.
    const CMPIData uri = in != nullptr ? CMGetArg(in, "URI", nullptr) : CMPIData{};
    if (uri.type != CMPI_string || (uri.state & CMPI_nullValue) || uri.value.string == nullptr) {
        return invalid("URI is missing or not a string");
    }
    const std::string location(text_of(uri.value.string));
    for (const char c : location) {
        // A path cut from this URI later becomes one line of installed.txt, which a newline would
        // split. The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
        // negative and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return invalid("URI holds a control character");
        }
    }
    const CMPIData target = CMGetArg(in, "Target", nullptr);
    if (target.type != CMPI_ref || (target.state & CMPI_nullValue) || target.value.ref == nullptr) {
        return invalid("Target is missing or not a reference");
    }
    // The class needs its own test because same_keys compares keys alone.
    if (strcasecmp(class_of(target.value.ref).c_str(), kSystemClass) != 0 ||
        !same_keys(target.value.ref, system_path(ns, b))) {
        return invalid("Target is not this host's OMC_UnitaryComputerSystem");
    }
    // Placed after the argument checks, so a malformed call still gets its own error, and before
    // the bundle lookup, so a scenario can refuse without the bundle being there.
    if (b.refusal) {
        return fail(CMPI_RC_ERR_FAILED, *b.refusal);
    }
    const std::optional<std::string> bundle = bundle_file(location, b);
    if (!bundle) {
        return invalid("no bundle at " + location);
    }
    if (b.job) {
        // The counter is raised before use, so the first id is VMware:Job-1. The job keeps the
        // resolved file rather than the URI, and that file is what ElementName and installed.txt
        // show.
        Job job{"VMware:Job-" + std::to_string(++job_count), *bundle, Clock::now(), false};
        CMPIObjectPath *ref = job_path(ns, job.id);
        CMAddArg(out, "Job", &ref, CMPI_ref);
        jobs.push_back(job);
    }
    // Sent with or without a job: the return value travels through the result, while the Job
    // reference goes through the out arguments.
    CMPIValue rv{};
    rv.uint32 = b.return_value;
    CMReturnData(rslt, &rv, CMPI_uint32);
    CMReturnDone(rslt);
    return ok();
}

// ---- Instance MI ------------------------------------------------------------------

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op) {
    return guard_status([&] {
        // The paths are taken from full instances, so listing names also evaluates the jobs and
        // can record a finished one.
        for (CMPIInstance *inst : instances_of(op)) {
            CMReturnObjectPath(rslt, CMGetObjectPath(inst, nullptr));
        }
        CMReturnDone(rslt);
        return ok();
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *op, const char **) {
    return guard_status([&] {
        // The property list in the last parameter is not consulted; instances go out with all the
        // properties set on them.
        for (CMPIInstance *inst : instances_of(op)) {
            CMReturnInstance(rslt, inst);
        }
        CMReturnDone(rslt);
        return ok();
    });
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **) {
    return guard_status([&] {
        // Builds the instances of the whole class and returns the first whose keys match, so
        // asking for one job evaluates the others too. An unknown class finds nothing and ends in
        // the same not-found answer.
        for (CMPIInstance *inst : instances_of(op)) {
            if (same_keys(op, CMGetObjectPath(inst, nullptr))) {
                CMReturnInstance(rslt, inst);
                CMReturnDone(rslt);
                return ok();
            }
        }
        return fail(CMPI_RC_ERR_NOT_FOUND, "no such " + class_of(op));
    });
}

CMPIStatus not_supported() { return xcu::native::status(CMPI_RC_ERR_NOT_SUPPORTED); }

CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *) {
    return not_supported();
}
CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return not_supported();
}
CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *) {
    return not_supported();
}
CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const char *, const char *) {
    return not_supported();
}

// Filled by position, so the functions must stay in the order in which CMPIInstanceMIFT declares
// its members.
CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceVMwareCIM", cleanup,
    enum_names,         enum_instances,     get_instance,        create_instance,
    modify_instance,    delete_instance,    exec_query};
// The handle is null because the state lives in the globals above, shared with method_mi: a job
// that invoke starts is what the instance functions list.
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

// ---- Method MI --------------------------------------------------------------------

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) { return ok(); }

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *, const CMPIResult *rslt,
                  const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    return guard_status([&] {
        // A wrong class and a wrong method get the same answer. Both names are compared without
        // regard to case.
        if (strcasecmp(class_of(op).c_str(), kServiceClass) != 0 ||
            strcasecmp(method, "InstallFromURI") != 0) {
            return fail(CMPI_RC_ERR_METHOD_NOT_FOUND, method);
        }
        return install_from_uri(rslt, op, in, out);
    });
}

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodVMwareCIM",
                            method_cleanup, invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

// Reports OK even when the scenario can't be used: the provider still loads, and the error text
// reaches clients with their requests.
extern "C" CMPI_EXPORT CMPIInstanceMI *VMwareCIM_Create_InstanceMI(const CMPIBroker *mb,
                                                                   const CMPIContext *,
                                                                   CMPIStatus *rc) {
    broker = mb;
    load_behaviour();
    xcu::native::set_status(rc, CMPI_RC_OK);
    return &instance_mi;
}

extern "C" CMPI_EXPORT CMPIMethodMI *VMwareCIM_Create_MethodMI(const CMPIBroker *mb,
                                                               const CMPIContext *,
                                                               CMPIStatus *rc) {
    broker = mb;
    // Needed here as well, because either factory may be the first one called.
    load_behaviour();
    xcu::native::set_status(rc, CMPI_RC_OK);
    return &method_mi;
}
