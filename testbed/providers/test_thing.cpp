// Provider TestThing: instance and method MI for Test_Thing in root/test.
// Instances live in memory (two at load). The methods exercise the broker:
// Probe makes any up-call on another provider's objects, StartWorker runs a
// thread attached through prepareAttachThread (or a native_clone_CMPIContext
// copy) that enumerates Test_Other after the request has ended.
#include <cmpift.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "provider_util.h"

// The caller owns the returned context: worker_main releases it through its own function table
// once the enumeration is done.
extern "C" CMPIContext *native_clone_CMPIContext(const CMPIContext *ctx);

namespace {

using namespace xcu::testbed::providers;

// Set by both factory functions at the end and read by the rest of the code, the worker thread
// included, so no method may run before one of them has been called.
const CMPIBroker *broker;

// The state behind one Test_Thing instance. Only these three values are stored; thing_instance
// computes or fixes the other properties each time it builds an instance.
struct Thing {
    std::string name;
    CMPIUint32 size = 0;
    std::string label;
};

std::mutex things_mutex;
// Guarded by things_mutex. The map key and Thing::name must stay equal, because enum_names builds
// paths from the key while thing_instance uses the name; create_instance sets both from one value
// and modify_instance leaves both alone.
std::map<std::string, Thing> things{{"one", {"one", 1, "first"}}, {"two", {"two", 2, "second"}}};

// worker_mutex guards the handle only; the worker never takes it, so joining
// under it can't deadlock.
std::mutex worker_mutex;
// At most one worker exists at a time. It has to be joined before the handle is assigned again or
// destroyed, since either on a joinable std::thread ends the process.
std::thread worker;
// Atomic because the worker stores its result without holding worker_mutex.
std::atomic<CMPIUint32> worker_count{0};

// Gives the caller a new path that it must either release, as thing_instance does through Owned,
// or hand to a result, as the enumerations do. For CMPI_chars the char pointer itself is passed
// where a CMPIValue pointer is expected, hence the cast.
CMPIObjectPath *thing_path(const std::string &ns, const std::string &name) {
    CMPIObjectPath *op = broker->eft->newObjectPath(broker, ns.c_str(), "Test_Thing", nullptr);
    op->ft->addKey(op, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()), CMPI_chars);
    return op;
}

// Builds a new instance from t and leaves its ownership to the caller, which returns it through
// the result. It takes no lock: its callers already hold things_mutex, and t refers straight into
// the map, so the lock must last until this returns.
CMPIInstance *thing_instance(const std::string &ns, const Thing &t, const char **props) {
    Owned<CMPIObjectPath> op(thing_path(ns, t.name));
    CMPIInstance *inst = broker->eft->newInstance(broker, op.get(), nullptr);
    // The filter has to be in place before the first setProperty, because it makes later calls for
    // properties outside the list have no effect. A null props means no filter, so the instance
    // gets them all.
    if (props)
        inst->ft->setPropertyFilter(inst, props, nullptr);
    inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>(t.name.c_str()),
                          CMPI_chars);
    CMPIValue v{};
    v.uint32 = t.size;
    inst->ft->setProperty(inst, "Size", &v, CMPI_uint32);
    inst->ft->setProperty(inst, "Label", reinterpret_cast<const CMPIValue *>(t.label.c_str()),
                          CMPI_chars);
    // The union is cleared before it takes a member of another type, so that no bytes of the
    // previous value remain beside a smaller one.
    v = CMPIValue{};
    v.boolean = 1;
    inst->ft->setProperty(inst, "Flag", &v, CMPI_boolean);
    Owned<CMPIArray> codes(broker->eft->newArray(broker, 2, CMPI_uint16, nullptr));
    for (CMPICount i = 0; i < 2; ++i) {
        CMPIValue e{};
        // Two codes derived from the size: size 2 gives 20 and 21. The cast keeps the low 16 bits,
        // so size 6554 gives 4 and 5 rather than 65540 and 65541.
        e.uint16 = static_cast<CMPIUint16>(t.size * 10 + i);
        codes->ft->setElementAt(codes.get(), i, &e, CMPI_uint16);
    }
    v = CMPIValue{};
    v.array = codes.get();
    inst->ft->setProperty(inst, "Codes", &v, CMPI_uint16A);
    Owned<CMPIDateTime> stamp(
        broker->eft->newDateTimeFromChars(broker, "20240102030405.000000+000", nullptr));
    v = CMPIValue{};
    v.dateTime = stamp.get();
    inst->ft->setProperty(inst, "Stamp", &v, CMPI_dateTime);
    v = CMPIValue{};
    v.real64 = 0.5;
    inst->ft->setProperty(inst, "Ratio", &v, CMPI_real64);
    v = CMPIValue{};
    // The cast comes before the minus sign, as negating the unsigned size would wrap. Size 2 gives
    // -2.
    v.sint32 = -static_cast<CMPISint32>(t.size);
    inst->ft->setProperty(inst, "Delta", &v, CMPI_sint32);
    return inst;
}

// ---- Instance MI --------------------------------------------------------------

CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean terminating) {
    // Its instances live in this library: never unload it while the server runs.
    return CMPIStatus{terminating ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD, nullptr};
}

// The lock is held for the whole walk, so the names come from one state of the map, in key order:
// "one" before "two" at load. The mutex isn't recursive, so nothing called in the loop may come
// back into these methods on the same thread.
CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *cop) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(things_mutex);
        for (const auto &[name, t] : things) {
            rslt->ft->returnObjectPath(rslt, thing_path(ns_of(cop), name));
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// Works like enum_names but builds full instances, each under the caller's property filter. An
// empty map still gets returnDone and an ok status, with no instances.
CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *cop, const char **props) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(things_mutex);
        for (const auto &[name, t] : things) {
            rslt->ft->returnInstance(rslt, thing_instance(ns_of(cop), t, props));
        }
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// The lookup uses the Name key of the path alone, and the namespace of the path is copied into the
// answer. A missing thing fails before anything is returned to the result.
CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **props) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(things_mutex);
        auto it = things.find(key_string(op, "Name"));
        if (it == things.end())
            return fail(broker, CMPI_RC_ERR_NOT_FOUND, "no such thing");
        rslt->ft->returnInstance(rslt, thing_instance(ns_of(op), it->second, props));
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// Copies Size and Label from inst into t where the property is present, has the expected type and
// is wanted. Otherwise the old value stays, without an error: a Size sent as a string changes
// nothing. Name is never read here, which keeps the map key valid.
void read_properties(const CMPIInstance *inst, Thing &t, const char **props) {
    auto wanted = [&](const char *name) {
        // A null list selects all properties; an empty one selects none. With a list holding just
        // "Label", a Size in the instance is ignored.
        if (!props)
            return true;
        for (const char **p = props; *p; ++p) {
            if (std::string(*p) == name)
                return true;
        }
        return false;
    };
    CMPIStatus rc{};
    CMPIData d = inst->ft->getProperty(inst, "Size", &rc);
    if (rc.rc == CMPI_RC_OK && d.type == CMPI_uint32 && wanted("Size"))
        t.size = d.value.uint32;
    d = inst->ft->getProperty(inst, "Label", &rc);
    if (rc.rc == CMPI_RC_OK && d.type == CMPI_string && wanted("Label"))
        t.label = text_of(d.value.string);
}

// Name is taken from the instance, not from the path, which supplies only the namespace of the
// returned path. Size and Label are optional and default to 0 and an empty text.
CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const CMPIInstance *inst) {
    return guard_status([&] {
        CMPIStatus rc{};
        CMPIData name = inst->ft->getProperty(inst, "Name", &rc);
        if (rc.rc != CMPI_RC_OK || name.type != CMPI_string || text_of(name.value.string).empty()) {
            return fail(broker, CMPI_RC_ERR_INVALID_PARAMETER, "Name is required");
        }
        Thing t;
        t.name = text_of(name.value.string);
        read_properties(inst, t, nullptr);
        // The check for a duplicate and the insertion share one lock, so two requests creating the
        // same name can't both succeed. Reading the instance needs no lock, as it fills a local
        // Thing.
        std::lock_guard<std::mutex> lock(things_mutex);
        if (things.count(t.name))
            return fail(broker, CMPI_RC_ERR_ALREADY_EXISTS, "thing exists");
        things[t.name] = t;
        rslt->ft->returnObjectPath(rslt, thing_path(ns_of(op), t.name));
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const CMPIInstance *inst, const char **props) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(things_mutex);
        auto it = things.find(key_string(op, "Name"));
        if (it == things.end())
            return fail(broker, CMPI_RC_ERR_NOT_FOUND, "no such thing");
        // Changes the stored thing in place, so the lock must cover this call. The iterator found
        // under the same lock stays valid because nobody can erase the thing meanwhile.
        read_properties(inst, it->second, props);
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op) {
    return guard_status([&] {
        std::lock_guard<std::mutex> lock(things_mutex);
        // The count returned by erase tells found from missing, so no separate lookup is needed: 0
        // means no thing had that name.
        if (things.erase(key_string(op, "Name")) == 0)
            return fail(broker, CMPI_RC_ERR_NOT_FOUND, "no such thing");
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

// Refuses queries without touching the result. The query that probe sends is about Test_Other, not
// about this class.
CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const char *, const char *) {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

// CMPI fixes the order of the entries, so a function must stay at its place. The table and the MI
// below are static because the server keeps using the pointer it gets from the factory.
CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceTestThing", cleanup,
    enum_names,         enum_instances,     get_instance,        create_instance,
    modify_instance,    delete_instance,    exec_query,
};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

// ---- Method MI ----------------------------------------------------------------

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) {
    // Waits for a worker that is still running, so that it can't use the broker or this library's
    // code after the cleanup. A worker already joined by WorkerCount isn't joinable and is
    // skipped.
    std::lock_guard<std::mutex> lock(worker_mutex);
    if (worker.joinable())
        worker.join();
    return ok();
}

// Counts what is left in the enumeration and releases it, so the caller must not use it again. A
// null enumeration, as from a failed up-call, counts as 0; the status the caller keeps tells that
// apart from an empty result.
CMPICount count_of(CMPIEnumeration *e) {
    CMPICount n = 0;
    if (!e)
        return 0;
    while (e->ft->hasNext(e, nullptr)) {
        e->ft->getNext(e, nullptr);
        ++n;
    }
    e->ft->release(e);
    return n;
}

// Makes the one up-call that Operation selects, with Target as its object path, and sets count to
// the number of results. For gi and im the count is 1 or 0. The broker's status is returned as it
// came, so count means something only when that status is ok.
CMPIStatus probe(const CMPIContext *ctx, const CMPIArgs *in, CMPIUint32 &count) {
    CMPIStatus rc{};
    std::string op(text_of(in->ft->getArg(in, "Operation", &rc).value.string));
    CMPIData target = in->ft->getArg(in, "Target", &rc);
    // Target is checked before Operation is looked at, so a call lacking a proper reference gets
    // this error even when its operation is unknown too.
    if (rc.rc != CMPI_RC_OK || target.type != CMPI_ref) {
        return fail(broker, CMPI_RC_ERR_INVALID_PARAMETER, "Target is required");
    }
    const CMPIObjectPath *t = target.value.ref;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPIBrokerFT *b = broker->bft;
    if (op == "ei") {
        count = count_of(b->enumerateInstances(broker, ctx, t, nullptr, &st));
    } else if (op == "ein") {
        count = count_of(b->enumerateInstanceNames(broker, ctx, t, &st));
    } else if (op == "gi") {
        CMPIInstance *inst = b->getInstance(broker, ctx, t, nullptr, &st);
        count = inst ? 1 : 0;
        if (inst)
            inst->ft->release(inst);
    } else if (op == "im") {
        Owned<CMPIArgs> args(broker->eft->newArgs(broker, nullptr));
        Owned<CMPIArgs> out(broker->eft->newArgs(broker, nullptr));
        args->ft->addArg(args.get(), "Text", reinterpret_cast<const CMPIValue *>("ping"),
                         CMPI_chars);
        CMPIData r = b->invokeMethod(broker, ctx, t, "Ping", args.get(), out.get(), &st);
        // The reply is compared before it is released below. Only the exact text "pong:ping"
        // counts as 1, which shows that the argument reached the method and its return value came
        // back.
        count = (r.type == CMPI_string && text_of(r.value.string) == "pong:ping") ? 1 : 0;
        if (r.type == CMPI_string && r.value.string)
            r.value.string->ft->release(r.value.string);
    } else if (op == "ai") {
        count = count_of(
            b->associators(broker, ctx, t, "Test_Link", nullptr, nullptr, nullptr, nullptr, &st));
    } else if (op == "ain") {
        count = count_of(
            b->associatorNames(broker, ctx, t, "Test_Link", nullptr, nullptr, nullptr, &st));
    } else if (op == "ri") {
        count = count_of(b->references(broker, ctx, t, "Test_Link", nullptr, nullptr, &st));
    } else if (op == "rin") {
        count = count_of(b->referenceNames(broker, ctx, t, "Test_Link", nullptr, &st));
    } else if (op == "eq") {
        count = count_of(
            b->execQuery(broker, ctx, t, "SELECT * FROM Test_Other WHERE Index >= 1", "WQL", &st));
    } else {
        return fail(broker, CMPI_RC_ERR_INVALID_PARAMETER, "unknown Operation");
    }
    return st;
}

// With a context from prepareAttachThread the thread attaches and detaches;
// with a native_clone_CMPIContext copy it only uses and releases the copy.
void worker_main(CMPIContext *ctx, bool detach) {
    // Attaching must come before the thread's first other use of the broker. The flag has to match
    // the way ctx was made, as it also picks how the context is given up at the end.
    if (detach)
        broker->bft->attachThread(broker, ctx);
    {
        // What the thread makes through the broker ends with detachThread.
        Owned<CMPIObjectPath> op(
            broker->eft->newObjectPath(broker, "root/test", "Test_Other", nullptr));
        CMPIStatus st{};
        CMPICount n =
            count_of(broker->bft->enumerateInstances(broker, ctx, op.get(), nullptr, &st));
        // A failed enumeration is stored as 0, so WorkerCount can't tell it from an empty one.
        worker_count = st.rc == CMPI_RC_OK ? n : 0;
    }
    if (detach) {
        broker->bft->detachThread(broker, ctx);
    } else {
        ctx->ft->release(ctx);
    }
}

// Picks the method by name. Branches that succeed fall through to the shared return at the end,
// while failures leave early and so return no data. The return value is 0, except for Probe, which
// returns its count.
CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                  const CMPIObjectPath *, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    return guard_status([&]() -> CMPIStatus {
        std::string m = method ? method : "";
        CMPIValue ret{};
        ret.uint32 = 0;
        if (m == "Echo") {
            CMPIStatus rc{};
            CMPIData text = in->ft->getArg(in, "Text", &rc);
            if (rc.rc == CMPI_RC_OK && text.type == CMPI_string)
                out->ft->addArg(out, "Reply", &text.value, CMPI_string);
            CMPIData values = in->ft->getArg(in, "Values", &rc);
            if (rc.rc == CMPI_RC_OK && values.type == CMPI_uint16A && values.value.array) {
                CMPICount n = values.value.array->ft->getSize(values.value.array, nullptr);
                Owned<CMPIArray> doubled(broker->eft->newArray(broker, n, CMPI_uint16, nullptr));
                for (CMPICount i = 0; i < n; ++i) {
                    CMPIData e =
                        values.value.array->ft->getElementAt(values.value.array, i, nullptr);
                    CMPIValue v{};
                    // Doubling is done in int and cut to 16 bits: 300 becomes 600, and 40000
                    // becomes 14464.
                    v.uint16 = static_cast<CMPIUint16>(e.value.uint16 * 2);
                    doubled->ft->setElementAt(doubled.get(), i, &v, CMPI_uint16);
                }
                CMPIValue v{};
                v.array = doubled.get();
                out->ft->addArg(out, "Doubled", &v, CMPI_uint16A);
            }
        } else if (m == "Fail") {
            return fail(broker, CMPI_RC_ERR_FAILED, "Fail was called");
        } else if (m == "Probe") {
            CMPIStatus st = probe(ctx, in, ret.uint32);
            if (st.rc != CMPI_RC_OK)
                return st;
            CMPIValue v{};
            v.uint32 = ret.uint32;
            out->ft->addArg(out, "Count", &v, CMPI_uint32);
        } else if (m == "StartWorker") {
            CMPIStatus rc{};
            // UseClone is optional. With no arguments at all the empty CMPIData doesn't have the
            // boolean type, so the worker gets a context from prepareAttachThread.
            CMPIData use_clone = in ? in->ft->getArg(in, "UseClone", &rc) : CMPIData{};
            bool clone =
                rc.rc == CMPI_RC_OK && use_clone.type == CMPI_boolean && use_clone.value.boolean;
            // The context is made here, on the request's thread, because ctx belongs to the
            // request and the worker may outlive it.
            CMPIContext *copy = clone ? native_clone_CMPIContext(ctx)
                                      : broker->bft->prepareAttachThread(broker, ctx);
            if (!copy)
                return fail(broker, CMPI_RC_ERR_FAILED, "no context for the worker");
            std::lock_guard<std::mutex> lock(worker_mutex);
            if (worker.joinable())
                worker.join();
            // The reset must stand between the join and the new thread. Earlier, the old worker
            // could still overwrite it; later, it could wipe out the new worker's result.
            worker_count = 0;
            worker = std::thread(worker_main, copy, !clone);
        } else if (m == "WorkerCount") {
            // Joining first makes the count final. A second call finds nothing to join and reports
            // the same number; with no worker started yet it is 0.
            std::lock_guard<std::mutex> lock(worker_mutex);
            if (worker.joinable())
                worker.join();
            CMPIValue v{};
            v.uint32 = worker_count.load();
            out->ft->addArg(out, "Count", &v, CMPI_uint32);
        } else {
            return fail(broker, CMPI_RC_ERR_METHOD_NOT_FOUND, "no such method");
        }
        rslt->ft->returnData(rslt, &ret, CMPI_uint32);
        rslt->ft->returnDone(rslt);
        return ok();
    });
}

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodTestThing",
                            method_cleanup, invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

}  // namespace

// Each factory stores the broker, so either may be called first or alone. The caller gets a
// pointer to a static object and must not free it, and rc may be null.
extern "C" CMPI_EXPORT CMPIInstanceMI *TestThing_Create_InstanceMI(const CMPIBroker *mb,
                                                                   const CMPIContext *,
                                                                   CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &instance_mi;
}

extern "C" CMPI_EXPORT CMPIMethodMI *TestThing_Create_MethodMI(const CMPIBroker *mb,
                                                               const CMPIContext *,
                                                               CMPIStatus *rc) {
    broker = mb;
    if (rc)
        *rc = ok();
    return &method_mi;
}
