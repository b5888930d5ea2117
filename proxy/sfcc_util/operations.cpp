// The CIM operations forwarded to node N's XCU: route the request path's
// namespace, connect, rebuild the request in the XCU's namespace and call the
// client library's operation. The connection and the results go to the caller.
#include "translate.h"
#include "xcu/c_guard.h"
#include "xcuproxy/map_guard.h"
#include "xcuproxy/sfcc_util.h"
#include "xcuproxy/value_copy.h"

using namespace xcu::proxy;

namespace {

// A connection to the XCU of op's node; null when op names no node or the
// XCU can't be reached.
Owned<CMCIClient> connect_for(const CMPIObjectPath *op) {
    if (op == nullptr) {
        return nullptr;
    }
    // util_intf_from_ns copies up to XCU_TEXT_LEN bytes into each buffer and doesn't look at the
    // lengths passed to it, so none of the three may be made smaller.
    char xcu_addr[XCU_TEXT_LEN] = {};
    char host_addr[XCU_TEXT_LEN] = {};
    char ipmi_path[XCU_TEXT_LEN] = {};
    const char *ns = text_of(op->ft->getNameSpace(op, nullptr));
    // The digit after "zav/xcu" picks the node: "zav/xcu2/cimv2" gives '2' - '0' = 2, while
    // "root/cimv2" has no such prefix, gives -1 and ends here. A node outside the table or a
    // failed refresh of the table ends here too.
    if (util_intf_from_ns(xcu_addr, host_addr, XCU_TEXT_LEN, ipmi_path, XCU_TEXT_LEN, ns) != 0) {
        return nullptr;
    }
    return Owned<CMCIClient>(connect_xcu(xcu_addr, host_addr, ipmi_path));
}

// The request's class in the XCU's namespace, without keys.
Owned<CMPIObjectPath> class_path(const CMPIObjectPath *op, CMPIStatus *rc) {
    // Zero-filled because util_change_namespce leaves the buffer untouched when it declines. With
    // direction 0 the node argument isn't used: "zav/xcu2/cimv2" becomes "root/cimv2", and a
    // per-node namespace with neither "/cimv2" nor "/interop" in it is copied unchanged.
    char ns[XCU_PROXY_NAMESPACE_LEN] = {};
    util_change_namespce(text_of(op->ft->getNameSpace(op, nullptr)), ns, sizeof ns, 0, 0);
    return Owned<CMPIObjectPath>(
        newCMPIObjectPath(ns, text_of(op->ft->getClassName(op, nullptr)), rc));
}

// translate_path reads op without a null check, so this may run only after connect_for has
// accepted op.
Owned<CMPIObjectPath> full_path(const CMPIObjectPath *op, CMPIStatus *rc) {
    return Owned<CMPIObjectPath>(translate_path(op, rc));
}

// A request that could not be built is not sent; it must not read as success.
void fail_unsent(CMPIStatus *rc) {
    // Only an OK status is replaced, so a more exact code left by a constructor survives.
    if (rc != nullptr && rc->rc == CMPI_RC_OK) {
        rc->rc = CMPI_RC_ERR_FAILED;
    }
}

// kClass drops the keys, for enumerations that ask about a whole class; kFull keeps them, for
// requests about one object.
enum class Target { kClass, kFull };

// The common steps of the operations that hand out one result: call gets the
// connection and the target path and returns what goes to *out.
template <typename T, typename Call>
CMCIClient *begin(CMPIObjectPath *op, Target target, T **out, CMPIStatus *rc, Call call) {
    return xcu::c_guard(nullptr, [&]() -> CMCIClient * {
        Owned<CMCIClient> client = connect_for(op);
        // *out and *rc are not written on this way out, so the caller has to take a null
        // connection as the failure.
        if (client == nullptr) {
            return nullptr;
        }
        const Owned<CMPIObjectPath> path =
            target == Target::kClass ? class_path(op, rc) : full_path(op, rc);
        // The connection is open by now and is returned even so. The caller sees a non-null client
        // with a null result and a failed status, and still has to end the connection.
        if (path == nullptr) {
            fail_unsent(rc);
            hand_out<T>(out, nullptr);
        } else {
            hand_out(out, call(client.get(), path.get()));
        }
        // Ownership passes to the caller here. Any exit before this line lets the Owned object
        // close the connection.
        return client.release();
    });
}

Owned<CMPIInstance> translated(CMPIInstance *inst, CMPIStatus *rc) {
    CMPIInstance *made = nullptr;
    // A null inst leaves made null, which the callers treat as a request that can't be sent.
    util_new_inst_from_old(&made, inst, rc);
    return Owned<CMPIInstance>(made);
}

// The input arguments in the XCU's namespace. A null argument of an object
// type is left out; a null argument of another type goes as a null of its type.
Owned<CMPIArgs> translated(const CMPIArgs *in, CMPIStatus *rc) {
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    if (args == nullptr) {
        return nullptr;
    }
    const CMPICount count = in->ft->getArgCount(in, nullptr);
    for (CMPICount i = 0; i < count; ++i) {
        CMPIString *name = nullptr;
        const CMPIData arg = in->ft->getArgAt(in, i, &name, nullptr);
        // Takes over the name that getArgAt handed out, so that it is released on each turn, also
        // when the loop continues early.
        const Owned<CMPIString> owned_name(name);
        if (name == nullptr) {
            continue;
        }
        if (is_deep(arg.type)) {
            if (!is_null(arg)) {
                // Deep values may hold references that name a host namespace, so they are rebuilt:
                // a reference into "zav/xcu2/cimv2" goes out as one into "root/cimv2". The copy
                // lives only to the end of this block, so it has to be added inside it.
                const Copied c(arg, util_sfcc_data_copy, rc);
                args->ft->addArg(args.get(), text_of(name), c.value(), arg.type);
            }
        } else {
            // The null pointer marks the value as null while arg.type still tells its type.
            args->ft->addArg(args.get(), text_of(name), is_null(arg) ? nullptr : &arg.value,
                             arg.type);
        }
    }
    return args;
}

// modify and delete: the connection is released here and the status copied.
template <typename Call>
void run_for_status(CMPIObjectPath *op, CMPIStatus *st, Call call) {
    xcu::c_guard([&] {
        const Owned<CMCIClient> client = connect_for(op);
        // Without a connection st keeps whatever the caller had put in it.
        if (client == nullptr) {
            return;
        }
        const CMPIStatus result = call(client.get());
        // The status message goes to the caller with *st. When there is no st nobody else could
        // release it, so that happens here.
        if (st != nullptr) {
            *st = result;
        } else if (result.msg != nullptr) {
            CMRelease(result.msg);
        }
    });
}

}  // namespace

extern "C" CMCIClient *util_enum_instance_name_begin(CMPIObjectPath *op, CMPIEnumeration **out,
                                                     CMPIStatus *rc) {
    // Any keys in op are dropped, as the enumeration covers the whole class.
    return begin(op, Target::kClass, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->enumInstanceNames(cl, path, rc);
    });
}

extern "C" CMCIClient *util_enum_instance_begin(CMPIObjectPath *op, CMPIFlags flags,
                                                char **properties, CMPIEnumeration **out,
                                                CMPIStatus *rc) {
    return begin(op, Target::kClass, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->enumInstances(cl, path, flags, properties, rc);
    });
}

extern "C" CMCIClient *util_get_instance_begin(CMPIObjectPath *op, CMPIFlags flags,
                                               char **properties, CMPIInstance **out,
                                               CMPIStatus *rc) {
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->getInstance(cl, path, flags, properties, rc);
    });
}

extern "C" CMCIClient *util_associator_begin(CMPIObjectPath *op, CMPIFlags flags,
                                             const char *assocClass, const char *resultClass,
                                             const char *role, const char *resultRole,
                                             char **properties, CMPIEnumeration **out,
                                             CMPIStatus *rc) {
    // Only the path is translated; the class and role filters go to the XCU exactly as given.
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->associators(cl, path, assocClass, resultClass, role, resultRole, flags,
                                   properties, rc);
    });
}

extern "C" CMCIClient *util_associator_name_begin(CMPIObjectPath *op, const char *assocClass,
                                                  const char *resultClass, const char *role,
                                                  const char *resultRole, CMPIEnumeration **out,
                                                  CMPIStatus *rc) {
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->associatorNames(cl, path, assocClass, resultClass, role, resultRole, rc);
    });
}

extern "C" CMCIClient *util_reference_begin(CMPIObjectPath *op, CMPIFlags flags,
                                            const char *resultClass, const char *role,
                                            char **properties, CMPIEnumeration **out,
                                            CMPIStatus *rc) {
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->references(cl, path, resultClass, role, flags, properties, rc);
    });
}

extern "C" CMCIClient *util_reference_name_begin(CMPIObjectPath *op, const char *resultClass,
                                                 const char *role, CMPIEnumeration **out,
                                                 CMPIStatus *rc) {
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->referenceNames(cl, path, resultClass, role, rc);
    });
}

extern "C" CMCIClient *util_exec_query(CMPIObjectPath *op, const char *query, const char *lang,
                                       CMPIEnumeration **out, CMPIStatus *rc) {
    // The query text is passed on as it is, so a namespace written inside it is not rewritten.
    return begin(op, Target::kFull, out, rc, [&](CMCIClient *cl, CMPIObjectPath *path) {
        return cl->ft->execQuery(cl, path, query, lang, rc);
    });
}

extern "C" CMCIClient *util_create_instance(CMPIObjectPath *op, CMPIInstance *inst,
                                            CMPIObjectPath **out, CMPIStatus *rc) {
    return begin(op, Target::kFull, out, rc,
                 [&](CMCIClient *cl, CMPIObjectPath *path) -> CMPIObjectPath * {
                     // Translated inside the call, so this work is done only once the connection
                     // and the path exist.
                     const Owned<CMPIInstance> sent = translated(inst, rc);
                     // begin then puts null in *out and still returns the connection.
                     if (sent == nullptr) {
                         fail_unsent(rc);
                         return nullptr;
                     }
                     return cl->ft->createInstance(cl, path, sent.get(), rc);
                 });
}

extern "C" void util_modify_instance(CMPIObjectPath *op, CMPIInstance *inst, CMPIFlags flags,
                                     char **properties, CMPIStatus *st) {
    run_for_status(op, st, [&](CMCIClient *cl) {
        const Owned<CMPIObjectPath> path = full_path(op, st);
        const Owned<CMPIInstance> sent = translated(inst, st);
        // The status returned from here replaces whatever the two translations wrote to st,
        // because run_for_status assigns it last.
        if (path == nullptr || sent == nullptr) {
            return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
        }
        return cl->ft->setInstance(cl, path.get(), sent.get(), flags, properties);
    });
}

extern "C" void util_delete_instance(CMPIObjectPath *op, CMPIStatus *st) {
    run_for_status(op, st, [&](CMCIClient *cl) {
        const Owned<CMPIObjectPath> path = full_path(op, st);
        if (path == nullptr) {
            return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
        }
        return cl->ft->deleteInstance(cl, path.get());
    });
}

extern "C" CMCIClient *util_invoke_method(CMPIObjectPath *op, const char *method, CMPIArgs *in,
                                          CMPIArgs **out, CMPIData *result, CMPIStatus *rc) {
    // Doesn't go through begin, because the output arguments must exist before the call and the
    // method's return value is a second result.
    return xcu::c_guard(nullptr, [&]() -> CMCIClient * {
        Owned<CMCIClient> client = connect_for(op);
        if (client == nullptr) {
            return nullptr;
        }
        const Owned<CMPIObjectPath> path = full_path(op, rc);
        Owned<CMPIArgs> returned(native_new_CMPIArgs(nullptr));
        // The plain pointer is taken before release() empties the owner, since the call below
        // still has to fill these arguments. With a null out the owner keeps them and frees them
        // on return.
        CMPIArgs *outputs = returned.get();
        if (out != nullptr) {
            *out = returned.release();
        }
        const Owned<CMPIArgs> sent = in != nullptr ? translated(in, rc) : nullptr;
        // A null in is a valid call without arguments; only a non-null in that failed to translate
        // stops the request. *out then holds an empty argument list and *result is left untouched.
        if (path == nullptr || (in != nullptr && sent == nullptr)) {
            fail_unsent(rc);
            return client.release();
        }
        const CMPIData value =
            client->ft->invokeMethod(client.get(), path.get(), method, sent.get(), outputs, rc);
        // The caller owns the returned value once it is stored; otherwise it has to be released
        // here.
        if (result != nullptr) {
            *result = value;
        } else {
            release_value(value);
        }
        return client.release();
    });
}

extern "C" CMPIBoolean util_enum_has_next(CMPIEnumeration *enm) {
    // A null enumeration, as a failed begin hands out, reads as empty, so a caller's loop simply
    // doesn't start.
    return enm != nullptr && enm->ft->hasNext(enm, nullptr);
}

extern "C" CMPIData util_get_data_from_enum(CMPIEnumeration *enm) {
    if (enm == nullptr) {
        CMPIData none{};
        // The zeroed state would read as a good value, so it is set to null explicitly.
        none.state = CMPI_nullValue;
        return none;
    }
    // The status of getNext isn't reported, so call util_enum_has_next before each read.
    return enm->ft->getNext(enm, nullptr);
}

extern "C" void util_enum_end(CMCIClient *client, CMPIEnumeration *enm) { end_both(client, enm); }

extern "C" void util_instance_end(CMCIClient *client, CMPIInstance *inst) {
    end_both(client, inst);
}

// The counterpart of util_create_instance, whose result is an object path. The connection and
// arguments from util_invoke_method go back separately, through util_release_client and
// util_release_arg.
extern "C" void util_objpath_end(CMCIClient *client, CMPIObjectPath *path) {
    end_both(client, path);
}
