// Provider ZAVXPT (location xcupassthru): the pass-through of the host CIM
// server. Every request on zav/xcuN/cimv2 or zav/xcuN/interop goes through
// libxcuproxy to node N's XCU; the answers, in the XCU's namespace, come back
// as the server's own objects in the per-node namespace (paths, references
// inside keys, properties and arguments, embedded instances). zav/cimv2 is
// served as node 0's XCU: the package installation provider reaches the XCU's
// services through it.
#include <cmpift.h>
#include <cmpimacs.h>

#include <cstring>
#include <string>

#include "xcunative/support.h"
#include "xcuproxy/sfcc_util.h"
#include "xcuproxy/value_copy.h"

namespace {

using xcu::native::guard_status;
using xcu::native::Owned;
using xcu::native::status;

// Forwards the server's instance, association and method calls to a node's XCU and rebuilds the
// answers through the server's broker. An entry point makes a Request, which picks the node from
// the namespace, and hands its path to a libxcuproxy call. Enumerations and association calls run
// through enumerate, modify and delete through for_status, the others hold their own begin and
// end. host_path, host_instance and host_value call one another, so nested objects get the host's
// namespace too. Answers have to be converted and returned before the library's end call takes
// them back.
std::string text_of(const CMPIString *s) { return std::string(xcu::native::text_of(s)); }

// Set by created() when the server asks for one of the three function tables. Conversions and
// error texts are made through it, so none of them may run before that.
const CMPIBroker *broker;

// The namespace that stands for node 0's XCU besides zav/xcu0/cimv2.
constexpr char kNodeZeroAlias[] = "zav/cimv2";
// Compared as a whole string with what util_change_namespce produces for node 0, so the spelling
// has to match that form exactly.
constexpr char kNodeZeroCimv2[] = "zav/xcu0/cimv2";

// One request: its path as the library routes it, and what the answers'
// namespaces turn back into.
class Request {
   public:
    // The path is cloned because the server's own is const and the alias case has to change its
    // namespace.
    explicit Request(const CMPIObjectPath *op)
        : ns_(text_of(op->ft->getNameSpace(op, nullptr))),
          path_(op->ft->clone(op, nullptr)),
          node_(util_get_id_from_ns(ns_.c_str())) {
        // The alias carries no node number, so node 0 is set by hand and the path renamed for the
        // library. ns_ keeps "zav/cimv2", which is how host_ns knows to turn the answers back.
        if (ns_ == kNodeZeroAlias) {
            node_ = 0;
            path_->ft->setNameSpace(path_.get(), kNodeZeroCimv2);
        }
    }

    CMPIObjectPath *path() const { return path_.get(); }
    // Checked before a library call is made; a negative id or one from XCU_MAX_NODES up stands for
    // no node.
    bool routed() const { return node_ >= 0 && node_ < XCU_MAX_NODES; }

    // The failure of a request that reached no XCU.
    CMPIStatus unreached() const {
        // Separates a namespace that names no node, which is the client's mistake, from a node
        // whose XCU gave no connection.
        if (!routed()) {
            return fail(CMPI_RC_ERR_INVALID_NAMESPACE, "no node for namespace " + ns_);
        }
        return fail(CMPI_RC_ERR_FAILED,
                    "the XCU of node " + std::to_string(node_) + " can't be reached");
    }

    // An answer's namespace in the host's form: the XCU's own namespaces of
    // this node, and none at all, become the per-node ones.
    std::string host_ns(const std::string &xcu_ns) const {
        // Objects inside an answer can come without a namespace; they then belong to the one the
        // client asked on.
        if (xcu_ns.empty()) {
            return ns_;
        }
        // Starts out empty, so that a conversion that writes nothing is noticed below and the
        // XCU's name is kept as it is.
        char out[XCU_PROXY_NAMESPACE_LEN] = {};
        util_change_namespce(xcu_ns.c_str(), out, sizeof out, 1, node_);
        // A request on zav/cimv2 gets its answers in zav/cimv2: without this, the paths handed out
        // would point to zav/xcu0/cimv2. Other namespaces of node 0, such as zav/xcu0/interop,
        // stay in their per-node form.
        if (ns_ == kNodeZeroAlias && std::strcmp(out, kNodeZeroCimv2) == 0) {
            return ns_;
        }
        return out[0] != '\0' ? out : xcu_ns;
    }

    // The text becomes a string of the server's broker, so it does not depend on library memory
    // released before the status is read. Static, so that host_status can use it without a
    // Request.
    static CMPIStatus fail(CMPIrc rc, const std::string &text) {
        return status(rc, broker->eft->newString(broker, text.c_str(), nullptr));
    }

   private:
    // The namespace as the client wrote it, alias included. It has to stay declared ahead of
    // node_, whose initialiser reads it.
    std::string ns_;
    Owned<CMPIObjectPath> path_;
    int node_;
};

// Declared ahead because host_value needs both, and both come back to host_value through
// copy_named.
CMPIObjectPath *host_path(const CMPIObjectPath *src, const Request &req);
CMPIInstance *host_instance(const CMPIInstance *src, const Request &req);

// A value of an answer as the server's own: objects rebuilt through the
// broker (and left to it), everything else as it is.
CMPIData host_value(const CMPIData &src, const Request &req) {
    // Starting from a copy keeps type and state; the cases below replace just the pointer.
    CMPIData d = src;
    // A scalar zero can take this exit as well, with the same result as the default case below.
    if ((src.state & CMPI_nullValue) != 0 || src.value.inst == nullptr) {
        return d;
    }
    // Has to come before the switch: an array's type carries the CMPI_ARRAY bit and would match
    // none of the cases.
    if ((src.type & CMPI_ARRAY) != 0) {
        const CMPIArray *from = src.value.array;
        const CMPICount n = from->ft->getSize(from, nullptr);
        // The type without the array bit, for example CMPI_ref for an array of references.
        const CMPIType element = src.type & static_cast<CMPIType>(~CMPI_ARRAY);
        CMPIArray *to = broker->eft->newArray(broker, n, element, nullptr);
        // Null elements are skipped but keep their place: for {a, null, b} the new array also has
        // size 3, and indexes 0 and 2 are set. If the broker gives no array, the loop does not run
        // and the value becomes a null pointer.
        for (CMPICount i = 0; to != nullptr && i < n; ++i) {
            const CMPIData e = from->ft->getElementAt(from, i, nullptr);
            if ((e.state & CMPI_nullValue) == 0) {
                // Goes through host_value again, so references and instances inside arrays are
                // rebuilt as well.
                const CMPIData h = host_value(e, req);
                to->ft->setElementAt(to, i, &h.value, element);
            }
        }
        d.value.array = to;
        return d;
    }
    switch (src.type) {
        case CMPI_ref:
            d.value.ref = host_path(src.value.ref, req);
            break;
        case CMPI_instance:
            d.value.inst = host_instance(src.value.inst, req);
            break;
        case CMPI_dateTime:
            // The interval flag goes along with the binary value, since the number alone doesn't
            // tell a duration from a point in time.
            d.value.dateTime = broker->eft->newDateTimeFromBinary(
                broker, src.value.dateTime->ft->getBinaryFormat(src.value.dateTime, nullptr),
                src.value.dateTime->ft->isInterval(src.value.dateTime, nullptr), nullptr);
            break;
        // Strings and the other pointer types still point to the library's object here, so the
        // value has to be used before the answer is released.
        default:
            break;
    }
    return d;
}

// Keys and properties keep the XCU's order.
template <typename GetAt, typename Put>
void copy_named(CMPICount count, GetAt get_at, Put put, const Request &req) {
    // get_at hands out entry i with its name, put stores it in the new object. Keys of a path and
    // properties of an instance share this loop.
    for (CMPICount i = 0; i < count; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = get_at(i, &name);
        // Takes over the name at once, so that it is released on the early continues too.
        const Owned<CMPIString> owned_name(name);
        if (name == nullptr) {
            continue;
        }
        const std::string key = text_of(name);
        if ((d.state & CMPI_nullValue) != 0) {
            // A null value is still put, with its type, so the client sees the property as null
            // instead of missing.
            put(key.c_str(), nullptr, d.type);
            continue;
        }
        const CMPIData h = host_value(d, req);
        put(key.c_str(), &h.value, h.type);
    }
}

// A key that is itself a reference comes back here through host_value. For an association's path,
// both ends therefore get the host's namespace, as the outer path does.
CMPIObjectPath *host_path(const CMPIObjectPath *src, const Request &req) {
    const std::string ns = req.host_ns(text_of(src->ft->getNameSpace(src, nullptr)));
    CMPIObjectPath *op = broker->eft->newObjectPath(
        broker, ns.c_str(), text_of(src->ft->getClassName(src, nullptr)).c_str(), nullptr);
    if (op == nullptr) {
        return nullptr;
    }
    copy_named(
        src->ft->getKeyCount(src, nullptr),
        [src](CMPICount i, CMPIString **name) { return src->ft->getKeyAt(src, i, name, nullptr); },
        [op](const char *name, const CMPIValue *v, CMPIType t) { op->ft->addKey(op, name, v, t); },
        req);
    return op;
}

// The path is built first because the broker needs it to make an instance; the properties are then
// copied onto that. Null if the source has no path or the broker makes no object.
CMPIInstance *host_instance(const CMPIInstance *src, const Request &req) {
    const CMPIObjectPath *src_path = src->ft->getObjectPath(src, nullptr);
    CMPIObjectPath *op = src_path != nullptr ? host_path(src_path, req) : nullptr;
    CMPIInstance *inst = op != nullptr ? broker->eft->newInstance(broker, op, nullptr) : nullptr;
    if (inst == nullptr) {
        return nullptr;
    }
    copy_named(
        src->ft->getPropertyCount(src, nullptr),
        [src](CMPICount i, CMPIString **name) {
            return src->ft->getPropertyAt(src, i, name, nullptr);
        },
        [inst](const char *name, const CMPIValue *v, CMPIType t) {
            inst->ft->setProperty(inst, name, v, t);
        },
        req);
    return inst;
}

// CMPI passes the client's request flags as an entry of the context, not as an argument of the
// call.
CMPIFlags flags_of(const CMPIContext *ctx) {
    return ctx->ft->getEntry(ctx, CMPIInvocationFlags, nullptr).value.uint32;
}

// The cast serves the library's signature, which takes the list without const.
char **property_list(const char **properties) { return const_cast<char **>(properties); }

// The XCU's status as the server's: its code with its message.
CMPIStatus host_status(CMPIStatus &rc) {
    // Takes over the library's message and clears the pointer, so the caller's rc doesn't keep one
    // that is released on return. The text is copied into a broker string before that happens.
    const Owned<CMPIString> msg(rc.msg);
    rc.msg = nullptr;
    if (rc.rc == CMPI_RC_OK) {
        return status(CMPI_RC_OK);
    }
    return msg != nullptr ? Request::fail(rc.rc, text_of(msg.get())) : status(rc.rc);
}

// An enumeration that a begin call handed out, walked into the result and given back.
template <typename Begin>
CMPIStatus enumerate(const CMPIResult *rslt, const CMPIObjectPath *op, Begin begin) {
    return guard_status([&] {
        const Request req(op);
        CMPIEnumeration *enm = nullptr;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        // A namespace without a node skips the call. Either way a null client means there is no
        // connection to end, so the function can leave at once.
        CMCIClient *client = req.routed() ? begin(req.path(), &enm, &rc) : nullptr;
        if (client == nullptr) {
            return req.unreached();
        }
        // The status is tested first: after a failed begin the enumeration isn't touched.
        while (rc.rc == CMPI_RC_OK && util_enum_has_next(enm)) {
            const CMPIData d = util_get_data_from_enum(enm);
            // One loop serves both kinds of enumeration: names arrive as references, the rest as
            // instances. Elements of other types or without an object are passed over.
            if (d.type == CMPI_ref && d.value.ref != nullptr) {
                CMReturnObjectPath(rslt, host_path(d.value.ref, req));
            } else if (d.type == CMPI_instance && d.value.inst != nullptr) {
                CMReturnInstance(rslt, host_instance(d.value.inst, req));
            }
        }
        // Comes after the walk, because converted objects may still refer to the library's data,
        // and runs for a failed status too, as the client is open in that case as well.
        util_enum_end(client, enm);
        const CMPIStatus st = host_status(rc);
        // Completion is signalled just for a good status; otherwise the returned status alone ends
        // the request.
        if (st.rc == CMPI_RC_OK) {
            CMReturnDone(rslt);
        }
        return st;
    });
}

// Nothing to give back: the function table is static and connections last no longer than one
// request.
CMPIStatus cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) {
    return status(CMPI_RC_OK);
}

CMPIStatus enum_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op) {
    return enumerate(rslt, op, [](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_enum_instance_name_begin(p, out, rc);
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                          const CMPIObjectPath *op, const char **properties) {
    // The lambda runs inside enumerate, before this function returns, so capturing the arguments
    // by reference is sound.
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_enum_instance_begin(p, flags_of(ctx), property_list(properties), out, rc);
    });
}

CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *query, const char *lang) {
    // Query text and language go on unchanged, so the XCU evaluates the query, not this provider.
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_exec_query(p, query, lang, out, rc);
    });
}

CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                        const CMPIObjectPath *op, const char **properties) {
    return guard_status([&] {
        const Request req(op);
        CMPIInstance *inst = nullptr;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMCIClient *client = req.routed()
                                 ? util_get_instance_begin(req.path(), flags_of(ctx),
                                                           property_list(properties), &inst, &rc)
                                 : nullptr;
        if (client == nullptr) {
            return req.unreached();
        }
        // A good status without an instance returns no object and signals no completion.
        if (rc.rc == CMPI_RC_OK && inst != nullptr) {
            CMReturnInstance(rslt, host_instance(inst, req));
            CMReturnDone(rslt);
        }
        // Reached on a failed status too, since a client that was handed out has to be ended. It
        // must follow the conversion above, which reads inst.
        util_instance_end(client, inst);
        return host_status(rc);
    });
}

CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const CMPIInstance *inst) {
    return guard_status([&] {
        const Request req(op);
        CMPIObjectPath *made = nullptr;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        // The new instance goes to the library as the client sent it; conversion to the host's
        // namespace applies to the path that comes back.
        CMCIClient *client =
            req.routed()
                ? util_create_instance(req.path(), const_cast<CMPIInstance *>(inst), &made, &rc)
                : nullptr;
        if (client == nullptr) {
            return req.unreached();
        }
        if (rc.rc == CMPI_RC_OK && made != nullptr) {
            CMReturnObjectPath(rslt, host_path(made, req));
            CMReturnDone(rslt);
        }
        util_objpath_end(client, made);
        return host_status(rc);
    });
}

// modify and delete release their connection themselves; a request that
// reached no XCU leaves the status as it was set here.
template <typename Call>
CMPIStatus for_status(const CMPIObjectPath *op, Call call) {
    return guard_status([&] {
        const Request req(op);
        // Tested here because call has no client to return: a namespace without a node must not
        // get as far as the library.
        if (!req.routed()) {
            return req.unreached();
        }
        CMPIStatus st = req.unreached();
        call(req.path(), &st);
        return host_status(st);
    });
}

CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *,
                           const CMPIObjectPath *op, const CMPIInstance *inst,
                           const char **properties) {
    // The result argument stays unused, as a modification answers with a status alone.
    return for_status(op, [&](CMPIObjectPath *p, CMPIStatus *st) {
        util_modify_instance(p, const_cast<CMPIInstance *>(inst), flags_of(ctx),
                             property_list(properties), st);
    });
}

CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *op) {
    return for_status(op, [](CMPIObjectPath *p, CMPIStatus *st) { util_delete_instance(p, st); });
}

CMPIStatus associators(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                       const CMPIObjectPath *op, const char *assoc_class, const char *result_class,
                       const char *role, const char *result_role, const char **properties) {
    // op is the object whose partners are wanted. Its namespace picks the node and also decides
    // the form of the answers' namespaces.
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_associator_begin(p, flags_of(ctx), assoc_class, result_class, role, result_role,
                                     property_list(properties), out, rc);
    });
}

CMPIStatus associator_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                            const CMPIObjectPath *op, const char *assoc_class,
                            const char *result_class, const char *role, const char *result_role) {
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_associator_name_begin(p, assoc_class, result_class, role, result_role, out, rc);
    });
}

// Answers with the association instances themselves; their reference properties pass through
// host_value, so the ends they name are in the host's namespace.
CMPIStatus references(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *result_class, const char *role,
                      const char **properties) {
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_reference_begin(p, flags_of(ctx), result_class, role, property_list(properties),
                                    out, rc);
    });
}

CMPIStatus reference_names(CMPIAssociationMI *, const CMPIContext *, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *result_class, const char *role) {
    return enumerate(rslt, op, [&](CMPIObjectPath *p, CMPIEnumeration **out, CMPIStatus *rc) {
        return util_reference_name_begin(p, result_class, role, out, rc);
    });
}

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *, const CMPIResult *rslt,
                  const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    return guard_status([&] {
        const Request req(op);
        CMPIArgs *outputs = nullptr;
        CMPIData result{};
        // Marked null beforehand, so a call that sets no return value isn't taken for one that
        // returned zero.
        result.state = CMPI_nullValue;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMCIClient *client =
            req.routed() ? util_invoke_method(req.path(), method, const_cast<CMPIArgs *>(in),
                                              &outputs, &result, &rc)
                         : nullptr;
        if (client == nullptr) {
            return req.unreached();
        }
        if (rc.rc == CMPI_RC_OK) {
            const CMPICount n = outputs != nullptr ? outputs->ft->getArgCount(outputs, nullptr) : 0;
            // Without an out list from the server the output arguments are dropped, but the return
            // value below is still delivered.
            for (CMPICount i = 0; out != nullptr && i < n; ++i) {
                CMPIString *name = nullptr;
                const CMPIData d = outputs->ft->getArgAt(outputs, i, &name, nullptr);
                const Owned<CMPIString> owned_name(name);
                // Output arguments can hold references, embedded instances or arrays of them, so
                // they need the same conversion as properties.
                const CMPIData h = host_value(d, req);
                out->ft->addArg(out, text_of(name).c_str(),
                                (h.state & CMPI_nullValue) != 0 ? nullptr : &h.value, h.type);
            }
            // A method's return value goes into the result, apart from its output arguments; a
            // null one is left out.
            if ((result.state & CMPI_nullValue) == 0) {
                const CMPIData h = host_value(result, req);
                CMReturnData(rslt, &h.value, h.type);
            }
            CMReturnDone(rslt);
        }
        // The releases come last because h can share strings with result and outputs. They run for
        // a failed status too, and the client goes after the values it delivered.
        xcu::proxy::release_value(result);
        util_release_arg(outputs);
        util_release_client(client);
        return host_status(rc);
    });
}

CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) {
    return status(CMPI_RC_OK);
}

CMPIStatus assoc_cleanup(CMPIAssociationMI *, const CMPIContext *, CMPIBoolean) {
    return status(CMPI_RC_OK);
}

// The entries are matched by position, so they have to keep the order of CMPI's table: names,
// instances, get, create, modify, delete, query.
CMPIInstanceMIFT instance_ft = {
    CMPICurrentVersion, CMPICurrentVersion, "instanceZAVXPT", cleanup,
    enum_names,         enum_instances,     get_instance,     create_instance,
    modify_instance,    delete_instance,    exec_query};
// Static and without a handle: the entry points keep no state here, and repeated requests for the
// table get the same object.
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

CMPIMethodMIFT method_ft = {CMPICurrentVersion, CMPICurrentVersion, "methodZAVXPT", method_cleanup,
                            invoke};
CMPIMethodMI method_mi = {nullptr, &method_ft};

// Here too the position decides: associators, their names, references, their names. The two name
// functions take neither flags nor a property list.
CMPIAssociationMIFT association_ft = {CMPICurrentVersion, CMPICurrentVersion, "associationZAVXPT",
                                      assoc_cleanup,      associators,        associator_names,
                                      references,         reference_names};
CMPIAssociationMI association_mi = {nullptr, &association_ft};

// Shared by the three factories. Stores the broker before the table is returned, so it is in place
// for the first request; rc may be null.
template <typename MI>
MI *created(const CMPIBroker *mb, CMPIStatus *rc, MI *mi) {
    broker = mb;
    if (rc != nullptr) {
        *rc = status(CMPI_RC_OK);
    }
    return mi;
}

}  // namespace

// CMPI servers look a factory up by the provider's name followed by _Create_InstanceMI, so the
// name must match the registration and needs C linkage.
extern "C" CMPI_EXPORT CMPIInstanceMI *ZAVXPT_Create_InstanceMI(const CMPIBroker *mb,
                                                                const CMPIContext *,
                                                                CMPIStatus *rc) {
    return created(mb, rc, &instance_mi);
}

extern "C" CMPI_EXPORT CMPIMethodMI *ZAVXPT_Create_MethodMI(const CMPIBroker *mb,
                                                            const CMPIContext *, CMPIStatus *rc) {
    return created(mb, rc, &method_mi);
}

extern "C" CMPI_EXPORT CMPIAssociationMI *ZAVXPT_Create_AssociationMI(const CMPIBroker *mb,
                                                                      const CMPIContext *,
                                                                      CMPIStatus *rc) {
    return created(mb, rc, &association_mi);
}
