// Instance provider ZAV_ConcreteJobProvider: the jobs of the job table as
// ZAV_ConcreteJob instances (key InstanceID) in the namespace asked for.
// Read-only but for DeleteInstance, which removes a finished job.
//
// Properties: JobState and JobStatus as the job's status function last told
// them (JobStatus left out until it told a text); PercentComplete 100 once
// the job is finished and left out before, as a status tells no share of the
// work; TimeSubmitted and StartTime the moment the job was made (its work
// starts with it); TimeOfLastStateChange when the table saw JobState change;
// DeleteOnCompletion false, TimeBeforeRemoval the time a finished job stays.
#include <atomic>
#include <string>

#include "concretejob/concretejob.h"
#include "job_table.h"
#include "xcunative/support.h"

namespace {

using namespace xcu::concretejob;
using xcu::native::Failure;
using xcu::native::Owned;
using xcu::native::status;
using xcu::native::text_of;

constexpr const char *kClassName = "ZAV_ConcreteJob";
constexpr CMPIUint64 kMicroseconds = 1000000;

std::atomic<const CMPIBroker *> the_broker{nullptr};

const CMPIBroker *broker() {
    const CMPIBroker *mb = the_broker.load();
    if (mb == nullptr)
        throw Failure(CMPI_RC_ERR_FAILED, "the job provider has no broker");
    return mb;
}

// Runs body at the provider's C face: a failure becomes its status, with its
// message made through the broker.
template <class F>
CMPIStatus at_face(F &&body) noexcept {
    return xcu::native::guard<CMPIStatus>(body, [](CMPIrc rc, const char *message) noexcept {
        const CMPIBroker *mb = the_broker.load();
        CMPIString *text = message != nullptr && mb != nullptr
                               ? mb->eft->newString(mb, message, nullptr)
                               : nullptr;
        return status(rc, text);
    });
}

std::string ns_of(const CMPIObjectPath *op) {
    return std::string(text_of(op->ft->getNameSpace(op, nullptr)));
}

std::string instance_id_of(const CMPIObjectPath *op) {
    CMPIStatus rc{};
    CMPIData d = op->ft->getKey(op, "InstanceID", &rc);
    if (rc.rc != CMPI_RC_OK || d.type != CMPI_string || (d.state & CMPI_nullValue))
        throw Failure(CMPI_RC_ERR_NOT_FOUND, "no job without an InstanceID");
    return std::string(text_of(d.value.string));
}

// The path's owner is the broker (the request's), as CMPI has it.
CMPIObjectPath *job_path(const std::string &ns, const JobView &job) {
    const CMPIBroker *mb = broker();
    CMPIObjectPath *op = mb->eft->newObjectPath(mb, ns.c_str(), kClassName, nullptr);
    if (op == nullptr)
        throw std::bad_alloc();
    op->ft->addKey(op, "InstanceID", reinterpret_cast<const CMPIValue *>(job.id.c_str()),
                   CMPI_chars);
    return op;
}

void set_text(CMPIInstance *inst, const char *name, const std::string &text) {
    inst->ft->setProperty(inst, name, reinterpret_cast<const CMPIValue *>(text.c_str()),
                          CMPI_chars);
}

void set_uint16(CMPIInstance *inst, const char *name, int number) {
    CMPIValue v{};
    v.uint16 = static_cast<CMPIUint16>(number);
    inst->ft->setProperty(inst, name, &v, CMPI_uint16);
}

void set_time(CMPIInstance *inst, const char *name, CMPIUint64 usecs, bool interval) {
    const CMPIBroker *mb = broker();
    Owned<CMPIDateTime> t =
        xcu::native::own(mb->eft->newDateTimeFromBinary(mb, usecs, interval ? 1 : 0, nullptr));
    CMPIValue v{};
    v.dateTime = t.get();
    inst->ft->setProperty(inst, name, &v, CMPI_dateTime);
}

CMPIUint64 usecs_of(time_t t) { return static_cast<CMPIUint64>(t) * kMicroseconds; }

CMPIInstance *job_instance(const std::string &ns, const JobView &job, const char **props) {
    const CMPIBroker *mb = broker();
    Owned<CMPIObjectPath> op(job_path(ns, job));
    CMPIInstance *inst = mb->eft->newInstance(mb, op.get(), nullptr);
    if (inst == nullptr)
        throw std::bad_alloc();
    if (props != nullptr)
        inst->ft->setPropertyFilter(inst, props, nullptr);
    set_text(inst, "InstanceID", job.id);
    set_text(inst, "Name", job.id);
    set_text(inst, "ElementName", job.prefix + " job");
    set_uint16(inst, "JobState", job.state);
    if (!job.text.empty())
        set_text(inst, "JobStatus", job.text);
    if (is_finished(job.state))
        set_uint16(inst, "PercentComplete", 100);
    set_time(inst, "TimeSubmitted", usecs_of(job.submitted), false);
    set_time(inst, "StartTime", usecs_of(job.submitted), false);
    set_time(inst, "TimeOfLastStateChange", usecs_of(job.state_changed), false);
    CMPIValue no{};
    no.boolean = 0;
    inst->ft->setProperty(inst, "DeleteOnCompletion", &no, CMPI_boolean);
    set_time(inst, "TimeBeforeRemoval", usecs_of(kTimeBeforeRemovalSeconds), true);
    return inst;
}

JobView job_of(const CMPIObjectPath *op) {
    const std::string id = instance_id_of(op);
    auto job = job_table().find(id);
    if (!job)
        throw Failure(CMPI_RC_ERR_NOT_FOUND, "no job " + id);
    return *job;
}

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean terminating) {
    // The jobs live in this library: it stays while the server runs.
    return status(terminating ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD);
}

CMPIStatus enum_instance_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                               const CMPIObjectPath *cop) {
    return at_face([&] {
        const std::string ns = ns_of(cop);
        for (const JobView &job : job_table().jobs())
            rslt->ft->returnObjectPath(rslt, job_path(ns, job));
        rslt->ft->returnDone(rslt);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **props) {
    return at_face([&] {
        const std::string ns = ns_of(cop);
        for (const JobView &job : job_table().jobs())
            rslt->ft->returnInstance(rslt, job_instance(ns, job, props));
        rslt->ft->returnDone(rslt);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **props) {
    return at_face([&] {
        rslt->ft->returnInstance(rslt, job_instance(ns_of(op), job_of(op), props));
        rslt->ft->returnDone(rslt);
        return status(CMPI_RC_OK);
    });
}

CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op) {
    return at_face([&] {
        const std::string id = instance_id_of(op);
        switch (job_table().remove(id)) {
            case JobTable::Removal::not_found:
                throw Failure(CMPI_RC_ERR_NOT_FOUND, "no job " + id);
            case JobTable::Removal::running:
                throw Failure(CMPI_RC_ERR_FAILED,
                              "job " + id + " is still running; only a finished job is deleted");
            case JobTable::Removal::removed:
                break;
        }
        rslt->ft->returnDone(rslt);
        return status(CMPI_RC_OK);
    });
}

// Jobs are made by their callers only; the operations left still let the
// table expire what is due, as every call into the library does.
CMPIStatus not_supported() {
    return at_face([] {
        job_table().refresh();
        return status(CMPI_RC_ERR_NOT_SUPPORTED);
    });
}

CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *) {
    return not_supported();
}

CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return not_supported();
}

CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const char *, const char *) {
    return not_supported();
}

CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion,
    CMPICurrentVersion,
    "instanceZAV_ConcreteJobProvider",
    cleanup,
    enum_instance_names,
    enum_instances,
    get_instance,
    create_instance,
    modify_instance,
    delete_instance,
    exec_query,
};

CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

}  // namespace

CMPI_EXTERN_C CMPIInstanceMI *ZAV_ConcreteJobProvider_Create_InstanceMI(const CMPIBroker *broker,
                                                                        const CMPIContext *,
                                                                        CMPIStatus *rc) {
    the_broker.store(broker);
    xcu::native::set_status(rc, CMPI_RC_OK);
    return &instance_mi;
}
