/*
 * Gives providers the broker side of CMPI: two C function tables through which code in a provider
 * calls back into the server. The b_ functions reach Operations through ops_of, collect the answer
 * in a temporary CMPIResult and hand out an enumeration or a copy. The e_ functions make strings,
 * paths and other data objects, tell their kind, format messages and write to the log. Nearly all
 * objects handed out pass through RequestArena::track, so they belong to the current request, or
 * to the attached thread between b_attachThread and b_detachThread. The Broker constructor ties
 * both tables to one CMPIBroker.
 */
#include "cimom/broker.h"

#include "xcunative/objects.h"
#include "xcunative/support.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "cimom/context.h"
#include "cimom/operations.h"
#include "cimom/request_arena.h"

namespace xcu::cimom {

namespace {

// A status the broker got from an operation, handed on whole.
CMPIStatus outliving(CMPIStatus st) {
    // The message is a separate object behind the status, so copying the struct alone would keep a
    // pointer to a string that may end with the inner operation.
    st.msg = RequestArena::outliving(st.msg);
    return st;
}

// Reports an operation's status to a caller for whom rc is optional. The message goes through
// outliving before rc is looked at, so it gets the same treatment when the caller passed no rc.
void set_rc(CMPIStatus *rc, const CMPIStatus &st) {
    const CMPIStatus kept = outliving(st);
    if (rc)
        *rc = kept;
}

// Set once a provider has used the broker from a thread of its own. It is shared by all Broker
// objects in the process and never goes back to false, so a reader learns that it happened at some
// time, not that such a thread still runs.
std::atomic<bool> provider_threads{false};

// The way from the C handle to the server's operations. As a side effect it notes a call that
// comes from a thread outside any request, which catches providers that start threads without
// attachThread. The result can be null, so callers test it before use.
Operations *ops_of(const CMPIBroker *mb) {
    if (!RequestArena::in_request())
        provider_threads.store(true);
    return Broker::of(mb)->operations();
}

// Runs an operation that fills a result and hands the result out as an
// enumeration.
template <typename F>
CMPIEnumeration *enumerate(const CMPIBroker *mb, CMPIStatus *rc, F &&op) {
    // The nullptr is the value guard_result is given for the failure case; the lambda's explicit
    // return type is needed because its branches return both nullptr and a typed pointer.
    return native::guard_result<CMPIEnumeration *>(rc, nullptr, [&]() -> CMPIEnumeration * {
        if (!ops_of(mb)) {
            native::set_status(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        // Owned releases the result on every way out, including the error return. On success the
        // enumeration is taken out of it first, so what the caller gets does not depend on the
        // result that ends here.
        native::Owned<CMPIResult> r(native_new_CMPIResult(nullptr));
        CMPIStatus st = op(r.get());
        if (st.rc != CMPI_RC_OK) {
            set_rc(rc, st);
            return nullptr;
        }
        return RequestArena::track(native_result_take_enumeration(r.get(), rc));
    });
}

// ---- CMPIBrokerFT ------------------------------------------------------------

CMPIContext *b_prepareAttachThread(const CMPIBroker *, const CMPIContext *ctx) {
    // The clone is deliberately not tracked: it must outlive the request that made it and pass to
    // another thread. b_detachThread releases it, so each prepared context needs one attach and
    // one detach.
    return native_clone_CMPIContext(ctx);
}

// Called on the provider's new thread with the context from b_prepareAttachThread. It opens an
// arena for that thread, so that objects the broker makes there have an owner. A null context is
// refused before anything is opened, so a failed attach needs no detach.
CMPIStatus b_attachThread(const CMPIBroker *, const CMPIContext *ctx) {
    if (!ctx)
        return native::status(CMPI_RC_ERR_INVALID_HANDLE);
    provider_threads.store(true);
    RequestArena::open_for_thread();
    return native::status(CMPI_RC_OK);
}

// Must run on the thread that attached, as the arena it closes belongs to the calling thread.
// Afterwards neither the context nor tracked objects made on the thread may be used; anything to
// be kept has to be cloned before.
CMPIStatus b_detachThread(const CMPIBroker *, const CMPIContext *ctx) {
    if (!ctx)
        return native::status(CMPI_RC_ERR_INVALID_HANDLE);
    // What the thread made through the broker and the context of
    // prepareAttachThread end here.
    RequestArena::close_for_thread();
    // The interface passes the context as const, but this call ends its life, hence the casts. It
    // is the counterpart of the untracked clone in b_prepareAttachThread.
    const_cast<CMPIContext *>(ctx)->ft->release(const_cast<CMPIContext *>(ctx));
    return native::status(CMPI_RC_OK);
}

// Indications are refused with a status and not silently dropped, so a provider can tell that
// nothing was sent. The flags in kBrokerFT do not name them either.
CMPIStatus b_deliverIndication(const CMPIBroker *, const CMPIContext *, const char *,
                               const CMPIInstance *) {
    return native::status(CMPI_RC_ERR_NOT_SUPPORTED);
}

// The pattern of the seven calls that return enumerations: enumerate has already found the
// operations present when it runs the lambda, so the lambda uses ops_of without a test of its own.
CMPIEnumeration *b_enumerateInstanceNames(const CMPIBroker *mb, const CMPIContext *ctx,
                                          const CMPIObjectPath *op, CMPIStatus *rc) {
    return enumerate(
        mb, rc, [&](CMPIResult *r) { return ops_of(mb)->enumerate_instance_names(ctx, op, r); });
}

CMPIEnumeration *b_enumerateInstances(const CMPIBroker *mb, const CMPIContext *ctx,
                                      const CMPIObjectPath *op, const char **props,
                                      CMPIStatus *rc) {
    return enumerate(
        mb, rc, [&](CMPIResult *r) { return ops_of(mb)->enumerate_instances(ctx, op, props, r); });
}

CMPIEnumeration *b_execQuery(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                             const char *query, const char *lang, CMPIStatus *rc) {
    return enumerate(
        mb, rc, [&](CMPIResult *r) { return ops_of(mb)->exec_query(ctx, op, query, lang, r); });
}

CMPIEnumeration *b_associators(const CMPIBroker *mb, const CMPIContext *ctx,
                               const CMPIObjectPath *op, const char *assoc_class,
                               const char *result_class, const char *role, const char *result_role,
                               const char **props, CMPIStatus *rc) {
    return enumerate(mb, rc, [&](CMPIResult *r) {
        return ops_of(mb)->associators(ctx, op, assoc_class, result_class, role, result_role, props,
                                       r);
    });
}

CMPIEnumeration *b_associatorNames(const CMPIBroker *mb, const CMPIContext *ctx,
                                   const CMPIObjectPath *op, const char *assoc_class,
                                   const char *result_class, const char *role,
                                   const char *result_role, CMPIStatus *rc) {
    return enumerate(mb, rc, [&](CMPIResult *r) {
        return ops_of(mb)->associator_names(ctx, op, assoc_class, result_class, role, result_role,
                                            r);
    });
}

CMPIEnumeration *b_references(const CMPIBroker *mb, const CMPIContext *ctx,
                              const CMPIObjectPath *op, const char *result_class, const char *role,
                              const char **props, CMPIStatus *rc) {
    return enumerate(mb, rc, [&](CMPIResult *r) {
        return ops_of(mb)->references(ctx, op, result_class, role, props, r);
    });
}

CMPIEnumeration *b_referenceNames(const CMPIBroker *mb, const CMPIContext *ctx,
                                  const CMPIObjectPath *op, const char *result_class,
                                  const char *role, CMPIStatus *rc) {
    return enumerate(mb, rc, [&](CMPIResult *r) {
        return ops_of(mb)->reference_names(ctx, op, result_class, role, r);
    });
}

// Answers from the first entry of a temporary result. Success is reported only when that entry
// really is an instance, so a caller that sees CMPI_RC_OK from here has an object to work with.
CMPIInstance *b_getInstance(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                            const char **props, CMPIStatus *rc) {
    return native::guard_result<CMPIInstance *>(rc, nullptr, [&]() -> CMPIInstance * {
        if (!ops_of(mb)) {
            native::set_status(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        native::Owned<CMPIResult> r(native_new_CMPIResult(nullptr));
        CMPIStatus st = ops_of(mb)->get_instance(ctx, op, props, r.get());
        if (st.rc != CMPI_RC_OK) {
            set_rc(rc, st);
            return nullptr;
        }
        CMPIData d = native_result_at(r.get(), 0);
        // An operation can end with CMPI_RC_OK and still have returned no instance; that becomes
        // CMPI_RC_ERR_NOT_FOUND, not a null pointer with a good status.
        if (d.type != CMPI_instance || !d.value.inst) {
            native::set_status(rc, CMPI_RC_ERR_NOT_FOUND);
            return nullptr;
        }
        native::set_status(rc, CMPI_RC_OK);
        // The instance belongs to r, which is released on return, so the caller gets a tracked
        // clone.
        return RequestArena::track(d.value.inst->ft->clone(d.value.inst, nullptr));
    });
}

// Hands back the path of the new instance. The operation may report success without returning one,
// which the end of the lambda covers.
CMPIObjectPath *b_createInstance(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const CMPIInstance *inst,
                                 CMPIStatus *rc) {
    return native::guard_result<CMPIObjectPath *>(rc, nullptr, [&]() -> CMPIObjectPath * {
        if (!ops_of(mb)) {
            native::set_status(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        native::Owned<CMPIResult> r(native_new_CMPIResult(nullptr));
        CMPIStatus st = ops_of(mb)->create_instance(ctx, op, inst, r.get());
        if (st.rc != CMPI_RC_OK) {
            set_rc(rc, st);
            return nullptr;
        }
        CMPIData d = native_result_at(r.get(), 0);
        native::set_status(rc, CMPI_RC_OK);
        if (d.type == CMPI_ref && d.value.ref)
            return RequestArena::track(d.value.ref->ft->clone(d.value.ref, nullptr));
        // Without a returned path the one asked for is the answer. A provider that fills in keys
        // itself has to return its path, or the caller sees the keys it sent.
        return RequestArena::track(op->ft->clone(op, nullptr));
    });
}

CMPIStatus b_modifyInstance(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                            const CMPIInstance *inst, const char **props) {
    // outliving wraps the whole guard, so a status made by guard_status itself is treated like one
    // from the operation.
    return outliving(native::guard_status([&] {
        return ops_of(mb) ? ops_of(mb)->modify_instance(ctx, op, inst, props)
                          : native::status(CMPI_RC_ERR_FAILED);
    }));
}

CMPIStatus b_deleteInstance(const CMPIBroker *mb, const CMPIContext *ctx,
                            const CMPIObjectPath *op) {
    return outliving(native::guard_status([&] {
        return ops_of(mb) ? ops_of(mb)->delete_instance(ctx, op)
                          : native::status(CMPI_RC_ERR_FAILED);
    }));
}

// Returns the method's return value by value, with status and data independent of each other: rc
// is filled first, and a value in the result is handed out even when the status is an error. A
// method that returned nothing gives none, a null value.
CMPIData b_invokeMethod(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                        const char *method, const CMPIArgs *in, CMPIArgs *out, CMPIStatus *rc) {
    CMPIData none{};
    none.type = CMPI_null;
    none.state = CMPI_nullValue;
    return native::guard_result<CMPIData>(rc, none, [&]() -> CMPIData {
        if (!ops_of(mb)) {
            native::set_status(rc, CMPI_RC_ERR_FAILED);
            return none;
        }
        native::Owned<CMPIResult> r(native_new_CMPIResult(nullptr));
        native::Owned<CMPIArgs> scratch;
        // The caller may have no interest in output parameters, but invoke_method is still given
        // an args object. The scratch one is released on return together with whatever the method
        // put in it.
        if (!out) {
            scratch.reset(native_new_CMPIArgs(nullptr));
            out = scratch.get();
        }
        CMPIStatus st = ops_of(mb)->invoke_method(ctx, op, method, in, out, r.get());
        set_rc(rc, st);
        if (native_result_count(r.get()) == 0)
            return none;
        CMPIData d = native_result_at(r.get(), 0);
        CMPIData ret = d;
        // The result goes away here; encapsulated values are handed out as
        // copies the caller owns.
        if ((d.type & (CMPI_ENC | CMPI_ARRAY)) && !(d.state & CMPI_nullValue) && d.value.inst) {
            switch (d.type) {
                case CMPI_string:
                    ret.value.string =
                        RequestArena::track(d.value.string->ft->clone(d.value.string, nullptr));
                    break;
                case CMPI_ref:
                    ret.value.ref =
                        RequestArena::track(d.value.ref->ft->clone(d.value.ref, nullptr));
                    break;
                case CMPI_instance:
                    ret.value.inst =
                        RequestArena::track(d.value.inst->ft->clone(d.value.inst, nullptr));
                    break;
                case CMPI_dateTime:
                    ret.value.dateTime =
                        RequestArena::track(d.value.dateTime->ft->clone(d.value.dateTime, nullptr));
                    break;
                // Array types combine CMPI_ARRAY with the element type, so they match none of the
                // cases above: an array of strings lands here and is cloned as an array. Other
                // pointer types, such as CMPI_chars, have no clone to call and would dangle once
                // the result is gone, so none is returned.
                default:
                    if (d.type & CMPI_ARRAY) {
                        ret.value.array =
                            RequestArena::track(d.value.array->ft->clone(d.value.array, nullptr));
                    } else {
                        ret = none;
                    }
            }
        }
        return ret;
    });
}

CMPIStatus b_setProperty(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                         const char *, const CMPIValue *, CMPIType) {
    return native::status(CMPI_RC_ERR_NOT_SUPPORTED);
}

CMPIData b_getProperty(const CMPIBroker *mb, const CMPIContext *ctx, const CMPIObjectPath *op,
                       const char *name, CMPIStatus *rc) {
    CMPIData none{};
    none.type = CMPI_null;
    none.state = CMPI_badValue;
    // Answered from the instance; the value is a copy the caller owns when it
    // is an object, like invokeMethod's.
    native::Owned<CMPIInstance> inst(b_getInstance(mb, ctx, op, nullptr, rc));
    // b_getInstance has already put the reason in rc, so it is left as it is.
    if (!inst)
        return none;
    CMPIData d = inst->ft->getProperty(inst.get(), name, rc);
    if (d.type == CMPI_string && d.value.string && !(d.state & CMPI_nullValue)) {
        // The string belongs to the instance, which is released when this function returns; the
        // clone is what stays valid for the caller.
        d.value.string = RequestArena::track(d.value.string->ft->clone(d.value.string, nullptr));
    } else if (d.type & (CMPI_ENC | CMPI_ARRAY)) {
        return none;
    }
    return d;
}

// Filled by position, so the order must be that of the members of CMPIBrokerFT. The flags tell
// providers what they may expect; a change to what the functions support belongs there as well.
CMPIBrokerFT kBrokerFT = {
    CMPI_MB_Class_2 | CMPI_MB_AssociationTraversal | CMPI_MB_QueryExecution |
        CMPI_MB_OSEncapsulationSupport,
    CMPICurrentVersion,
    "xcucimom",
    b_prepareAttachThread,
    b_attachThread,
    b_detachThread,
    b_deliverIndication,
    b_enumerateInstanceNames,
    b_getInstance,
    b_createInstance,
    b_modifyInstance,
    b_deleteInstance,
    b_execQuery,
    b_enumerateInstances,
    b_associators,
    b_associatorNames,
    b_references,
    b_referenceNames,
    b_invokeMethod,
    b_setProperty,
    b_getProperty,
};

// ---- CMPIBrokerEncFT -----------------------------------------------------------

CMPIInstance *e_newInstance(const CMPIBroker *, const CMPIObjectPath *op, CMPIStatus *rc) {
    // The cast only satisfies the native constructor's parameter type.
    return RequestArena::track(native_new_CMPIInstance(const_cast<CMPIObjectPath *>(op), rc));
}

CMPIObjectPath *e_newObjectPath(const CMPIBroker *, const char *ns, const char *cn,
                                CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIObjectPath(ns, cn, rc));
}

CMPIArgs *e_newArgs(const CMPIBroker *, CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIArgs(rc));
}

CMPIString *e_newString(const CMPIBroker *, const char *s, CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIString(s, rc));
}

CMPIArray *e_newArray(const CMPIBroker *, CMPICount max, CMPIType type, CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIArray(max, type, rc));
}

CMPIDateTime *e_newDateTime(const CMPIBroker *, CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIDateTime(rc));
}

CMPIDateTime *e_newDateTimeFromBinary(const CMPIBroker *, CMPIUint64 t, CMPIBoolean interval,
                                      CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIDateTime_fromBinary(t, interval, rc));
}

CMPIDateTime *e_newDateTimeFromChars(const CMPIBroker *, const char *s, CMPIStatus *rc) {
    return RequestArena::track(native_new_CMPIDateTime_fromChars(s, rc));
}

// Reports that select expressions are not supported. The projection array argument is left
// untouched, so callers must look at the status or the null result before they read it.
CMPISelectExp *e_newSelectExp(const CMPIBroker *, const char *, const char *, CMPIArray **,
                              CMPIStatus *rc) {
    native::set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return nullptr;
}

// Tells whether the path's class is the given class or derives from it. An answer of 0 with
// CMPI_RC_OK means no; 0 with CMPI_RC_ERR_INVALID_PARAMETER means that an argument was null.
CMPIBoolean e_classPathIsA(const CMPIBroker *mb, const CMPIObjectPath *op, const char *type,
                           CMPIStatus *rc) {
    return native::guard_result<CMPIBoolean>(rc, 0, [&]() -> CMPIBoolean {
        native::set_status(rc, CMPI_RC_OK);
        if (!op || !type) {
            native::set_status(rc, CMPI_RC_ERR_INVALID_PARAMETER);
            return 0;
        }
        std::string cls = path_class(op);
        // Comparing the names first makes a class its own kind even when there is no repository or
        // it does not know the class, and regardless of case: cim_disk against CIM_Disk gives 1.
        if (iequals(cls, type))
            return 1;
        const ClassRepository *repo = Broker::of(mb)->repository();
        return repo && repo->is_a(path_namespace(op), cls, type) ? 1 : 0;
    });
}

// The kind of an object, told by its function table (native objects share
// one table per kind).
const char *type_of(const void *object) {
    if (!object)
        return nullptr;
    // Relies on every object passed in starting with the two pointers hdl and ft. The object
    // arrives as a bare void pointer, so anything else would be read as if it had them.
    struct Probe {
        void *hdl;
        void *ft;
    };
    // A tracked object may carry a table other than the native one, so it is mapped back before
    // the comparison; otherwise objects made through this broker would not be recognised.
    const void *ft = RequestArena::native_table(static_cast<const Probe *>(object)->ft);
    static const struct Kinds {
        const void *instance;
        const void *path;
        const void *args;
        const void *string;
        const void *array;
        const void *datetime;
        const void *context;
        const void *enumeration;
        const void *result;
        // Runs once, on the first call with a non-null object; C++ makes other threads wait until
        // it is done. One sample of each kind is made directly, without track, so that its table
        // is the native one. The samples can go at once because only the table addresses are
        // compared later.
        Kinds() {
            CMPIObjectPath *op = native_new_CMPIObjectPath("a", "b", nullptr);
            CMPIInstance *in = native_new_CMPIInstance(op, nullptr);
            CMPIArgs *ar = native_new_CMPIArgs(nullptr);
            CMPIString *s = native_new_CMPIString("", nullptr);
            CMPIArray *a = native_new_CMPIArray(0, CMPI_uint8, nullptr);
            CMPIDateTime *d = native_new_CMPIDateTime_fromBinary(0, 1, nullptr);
            CMPIContext *c = native_new_CMPIContext(nullptr);
            CMPIEnumeration *e = native_new_CMPIEnumeration(nullptr, nullptr);
            CMPIResult *r = native_new_CMPIResult(nullptr);
            instance = in ? in->ft : nullptr;
            path = op ? op->ft : nullptr;
            args = ar ? ar->ft : nullptr;
            string = s ? s->ft : nullptr;
            array = a ? a->ft : nullptr;
            datetime = d ? d->ft : nullptr;
            context = c ? c->ft : nullptr;
            enumeration = e ? e->ft : nullptr;
            result = r ? r->ft : nullptr;
            native::Release release;
            release(in), release(op), release(ar), release(s), release(a), release(d), release(c),
                release(e), release(r);
        }
    } kinds;
    if (ft == kinds.instance)
        return "CMPIInstance";
    if (ft == kinds.path)
        return "CMPIObjectPath";
    if (ft == kinds.args)
        return "CMPIArgs";
    if (ft == kinds.string)
        return "CMPIString";
    if (ft == kinds.array)
        return "CMPIArray";
    if (ft == kinds.datetime)
        return "CMPIDateTime";
    if (ft == kinds.context)
        return "CMPIContext";
    if (ft == kinds.enumeration)
        return "CMPIEnumeration";
    if (ft == kinds.result)
        return "CMPIResult";
    return nullptr;
}

// Paths give their text form and strings a copy of themselves. Any other known object gives just
// the name of its kind, so an instance yields "CMPIInstance" and not its properties, and an
// unrecognised one yields "unknown object". Only a null object is an error.
CMPIString *e_toString(const CMPIBroker *, const void *object, CMPIStatus *rc) {
    const char *t = type_of(object);
    if (t && std::string(t) == "CMPIObjectPath") {
        const auto *op = static_cast<const CMPIObjectPath *>(object);
        CMPIString *s = op->ft->toString(op, rc);
        return s ? RequestArena::track(s->ft->clone(s, nullptr)) : nullptr;
    }
    if (t && std::string(t) == "CMPIString") {
        const auto *s = static_cast<const CMPIString *>(object);
        return RequestArena::track(s->ft->clone(s, rc));
    }
    native::set_status(rc, object ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return object ? RequestArena::track(native_new_CMPIString(t ? t : "unknown object", nullptr))
                  : nullptr;
}

// The name must match exactly, case included, and there is no notion of derived kinds. An object
// of unknown kind gives 0 with CMPI_RC_OK, unlike e_getType, which reports an invalid handle for
// it.
CMPIBoolean e_isOfType(const CMPIBroker *, const void *object, const char *type, CMPIStatus *rc) {
    const char *t = type_of(object);
    native::set_status(rc, object ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return (t && type && std::string(t) == type) ? 1 : 0;
}

CMPIString *e_getType(const CMPIBroker *, const void *object, CMPIStatus *rc) {
    const char *t = type_of(object);
    if (!t) {
        native::set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return nullptr;
    }
    native::set_status(rc, CMPI_RC_OK);
    return RequestArena::track(native_new_CMPIString(t, nullptr));
}

// The default message with $0 ... $9 replaced by the count (type, value)
// pairs that follow; message files are not used.
CMPIString *format_message(const char *def, CMPIStatus *rc, CMPICount count, va_list ap) {
    // Works in two passes, as a va_list can only be read in order while placeholders may come in
    // any order or repeat. At most ten values are read, since a placeholder has a single digit.
    std::vector<std::string> values;
    for (CMPICount i = 0; i < count && i < 10; ++i) {
        int type = va_arg(ap, int);
        switch (type) {
            // The type named in va_arg must be what the caller really passed, or this and all
            // later arguments are misread. A CMPI_sint32 is taken as long and a CMPI_uint32 as
            // unsigned long, so callers must pass those widths.
            case CMPI_sint32:
                values.push_back(std::to_string(va_arg(ap, long)));
                break;
            case CMPI_uint32:
                values.push_back(std::to_string(va_arg(ap, unsigned long)));
                break;
            case CMPI_sint64:
                values.push_back(std::to_string(va_arg(ap, long long)));
                break;
            case CMPI_uint64:
                values.push_back(std::to_string(va_arg(ap, unsigned long long)));
                break;
            case CMPI_real64:
                values.push_back(std::to_string(va_arg(ap, double)));
                break;
            case CMPI_boolean:
                values.push_back(va_arg(ap, int) ? "true" : "false");
                break;
            case CMPI_chars: {
                const char *s = va_arg(ap, const char *);
                // A null text still takes its place in the list, so the numbers of later
                // placeholders do not shift.
                values.push_back(s ? s : "");
                break;
            }
            case CMPI_string: {
                const CMPIString *s = va_arg(ap, const CMPIString *);
                values.emplace_back(native::text_of(s));
                break;
            }
            default:
                // Lowering count ends the loop at its next test. If the third pair is unknown, i
                // is 2, two values are kept, and $2 and above stay in the text as written.
                count = i;
                break;  // an unknown type ends the list: its size is unknown
        }
    }
    std::string out;
    for (const char *p = def ? def : ""; *p; ++p) {
        // With the values "sda" and "false", "Disk $0 ok: $1" becomes "Disk sda ok: false". A
        // placeholder without a value, such as $5 here, is copied unchanged, and $12 is $1
        // followed by the character 2. Inserted values are not scanned again, so a $ inside one is
        // harmless.
        if (p[0] == '$' && p[1] >= '0' && p[1] <= '9' && size_t(p[1] - '0') < values.size()) {
            out += values[size_t(p[1] - '0')];
            ++p;
        } else {
            out += *p;
        }
    }
    return RequestArena::track(native_new_CMPIString(out.c_str(), rc));
}

// The message id is ignored and the default text is always used. The variable arguments are (type,
// value) pairs, and count is the number of pairs, not of arguments.
CMPIString *e_getMessage(const CMPIBroker *, const char *, const char *def, CMPIStatus *rc,
                         CMPICount count, ...) {
    va_list ap;
    va_start(ap, count);
    CMPIString *s = format_message(def, rc, count, ap);
    va_end(ap);
    return s;
}

CMPIStatus e_logMessage(const CMPIBroker *mb, int severity, const char *id, const char *text,
                        const CMPIString *string) {
    // The plain text wins when both forms are given; the CMPIString is read only when text is
    // null.
    std::string_view t = text ? std::string_view(text) : native::text_of(string);
    std::string line = std::string("provider ") + (id ? id : "") + ": " + std::string(t);
    // Severities other than error and warning are logged as info. With id "disk" and text "gone"
    // the line reads "provider disk: gone".
    LogLevel level = severity == CMPI_SEV_ERROR     ? LogLevel::error
                     : severity == CMPI_SEV_WARNING ? LogLevel::warning
                                                    : LogLevel::info;
    Broker::of(mb)->log().log(level, line);
    return native::status(CMPI_RC_OK);
}

// Trace output goes to the same log at info level; the level the provider gives is not used to
// filter it.
CMPIStatus e_trace(const CMPIBroker *mb, int, const char *component, const char *text,
                   const CMPIString *string) {
    std::string_view t = text ? std::string_view(text) : native::text_of(string);
    Broker::of(mb)->log().info(std::string("trace ") + (component ? component : "") + ": " +
                               std::string(t));
    return native::status(CMPI_RC_OK);
}

CMPIError *e_newCMPIError(const CMPIBroker *, const char *owner, const char *msg_id,
                          const char *msg, const CMPIErrorSeverity sev,
                          const CMPIErrorProbableCause pc, const CMPIrc code, CMPIStatus *rc) {
    // Not tracked: native errors are recognised by their own table. A provider
    // hands them to returnError (which copies) and releases them.
    return native_new_CMPIError(owner, msg_id, msg, sev, pc, code, rc);
}

// Succeeds with a null handle, so that a provider written for message files carries on and gets
// its default texts from e_getMessage2, which does not look at the handle.
CMPIStatus e_openMessageFile(const CMPIBroker *, const char *, CMPIMsgFileHandle *handle) {
    if (handle)
        *handle = nullptr;
    return native::status(CMPI_RC_OK);
}

CMPIStatus e_closeMessageFile(const CMPIBroker *, const CMPIMsgFileHandle) {
    return native::status(CMPI_RC_OK);
}

CMPIString *e_getMessage2(const CMPIBroker *, const char *, const CMPIMsgFileHandle,
                          const char *def, CMPIStatus *rc, CMPICount count, ...) {
    va_list ap;
    va_start(ap, count);
    CMPIString *s = format_message(def, rc, count, ap);
    va_end(ap);
    return s;
}

// Filled by position like kBrokerFT. Some neighbours are hard to tell apart for the compiler:
// e_toString and e_getType have the same signature, so swapping them would build and go wrong only
// at run time.
CMPIBrokerEncFT kEncFT = {
    CMPICurrentVersion,
    e_newInstance,
    e_newObjectPath,
    e_newArgs,
    e_newString,
    e_newArray,
    e_newDateTime,
    e_newDateTimeFromBinary,
    e_newDateTimeFromChars,
    e_newSelectExp,
    e_classPathIsA,
    e_toString,
    e_isOfType,
    e_getType,
    e_getMessage,
    e_logMessage,
    e_trace,
    e_newCMPIError,
    e_openMessageFile,
    e_closeMessageFile,
    e_getMessage2,
};

}  // namespace

// Process-wide, like the flag it reads: it also answers true for a call made through another
// Broker.
bool Broker::provider_threads_called() { return provider_threads.load(); }

Broker::Broker(Logger &log) : log_(log) {
    // The C functions receive only the CMPIBroker, and this pointer in it stands for the C++
    // object. The Broker must therefore stay at its address for as long as a provider holds the
    // handle.
    broker_.hdl = this;
    broker_.bft = &kBrokerFT;
    broker_.eft = &kEncFT;
    broker_.xft = broker_ext_ft();
    broker_.mft = broker_mem_ft();
}

}  // namespace xcu::cimom
