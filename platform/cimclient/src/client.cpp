/*
 * Makes client objects and carries out their CIM operations, each client having its own transport.
 * new_client fills a ClientHead, whose first member is the CMCIClient the caller sees, and a
 * Connection that owns the transport and the texts. The CIM operations in the function table share
 * one path: inside guarded they check the arguments, fill a RequestBuilder, send it through call
 * or exchange, and turn the decoded Response into a CMPI result. Problems travel as thrown
 * Failures until guarded. A client and the pointers in its data stay valid until release, which
 * frees both parts.
 */
#include "client.h"

#include "answer.h"
#include "failure.h"
#include "request.h"

#include "xcunative/objects.h"

#include <strings.h>

#include <memory>

namespace xcu::cimclient {

namespace {

// Lives on the heap and must not be moved or have its strings changed once new_client has filled
// the head: the client data holds raw pointers into these strings, and moving a short std::string
// moves its characters too.
struct Connection {
    Transport transport;
    // The texts that CMCIClientData and CMCICredentialData point at.
    std::string host, port, user, pwd, scheme, trustStore, certFile, keyFile;
};

// sfcc's private client layout; standard layout, so the CMCIClient at its
// start leads back to it.
struct ClientHead {
    // Must stay the first member, because head() casts the address of this field to the whole
    // structure.
    CMCIClient cmpi;
    // Reached from outside through cmpi.hdl. Its char pointers borrow from the Connection, so
    // nothing here is freed on its own.
    CMCIClientData data;
    CMCICredentialData cred;
    // Owned by the head, but as a raw pointer without a destructor: deleting a ClientHead alone
    // would leak the transport and the texts.
    Connection *conn;
};

// Valid just for clients made by new_client, as any other CMCIClient has no data, cred and conn
// behind it. NULL comes back as NULL, so callers check before they dereference.
ClientHead *head(CMCIClient *cl) { return reinterpret_cast<ClientHead *>(cl); }

// The operations reach this check through exchange, after their own argument checks. With both the
// client and the path NULL, getInstance therefore reports CMPI_RC_ERR_INVALID_PARAMETER from
// need_path, not the invalid handle.
Connection &conn(CMCIClient *cl) {
    if (cl == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_HANDLE, "No client");
    return *head(cl)->conn;
}

// Keeps an argument that was NULL apart from one that was an empty text. Both are stored as an
// empty string, but the first shows up as NULL in the client data and so reaches new_client as
// NULL again when the client is cloned.
char *or_null(std::string &s, bool given) { return given ? s.data() : nullptr; }

// Called first in each operation, since the RequestBuilder constructor is handed op right after
// it.
void need_path(const CMPIObjectPath *op) {
    if (op == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No object path");
}

void need_instance(const CMPIInstance *inst) {
    if (inst == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No instance");
}

// True if f shares a bit with flags; turns the CMPI bit mask into the separate booleans that
// CIM-XML parameters need.
bool flag(CMPIFlags flags, CMPIFlags f) { return (flags & f) != 0; }

// Sends the request and decodes the answer; a transport failure, a
// CIMStatusCode header, an ERROR or a malformed answer throws.
xcu::cimxml::Response exchange(CMCIClient *cl, const RequestBuilder &req, const char *method,
                               const std::string &cim_object, bool intrinsic) {
    // Throws for a NULL client before anything is encoded or sent.
    Connection &c = conn(cl);
    Answer a = c.transport.post(method, cim_object, req.encode());
    // With no body the header status is the one account of what went wrong, so it is reported here
    // instead of letting the decoder fail on empty text.
    if (a.cim_status_code != 0 && a.body.empty())
        throw Failure(status_code(a.cim_status_code), a.cim_status_description);
    // Decoding works on the body itself, so a.body should not be read as the server's text
    // afterwards. An ERROR element throws here and thus takes precedence over the header status
    // checked below.
    xcu::cimxml::Response r = decode_answer_in_place(a.body, req.name_space(), intrinsic);
    // Returns the buffer to the transport, and has to come after decoding. a.body is moved from
    // here on; the status code and description are separate members and remain usable.
    c.transport.give_back(std::move(a.body));
    // Catches an answer whose header reports a failure although its body decoded without an error;
    // without this check it would pass as a success.
    if (a.cim_status_code != 0)
        throw Failure(status_code(a.cim_status_code), a.cim_status_description);
    return r;
}

// For the intrinsic operations, which are addressed to the namespace of the request. invokeMethod
// calls exchange directly because it is addressed to an object path instead.
xcu::cimxml::Response call(CMCIClient *cl, const RequestBuilder &req, const char *op) {
    return exchange(cl, req, op, req.name_space(), true);
}

// The fallback result of the operations that return CMPIData by value, where a null pointer cannot
// signal failure. The state carries both bits, so a caller that tests just for CMPI_nullValue
// notices it as well.
CMPIData failed_data() {
    CMPIData d{};
    d.state = CMPI_notFound | CMPI_nullValue;
    return d;
}

// ---- Function table -------------------------------------------------------------

CMPIStatus release(CMCIClient *cl) {
    // A NULL client is accepted and reported as OK.
    if (cl) {
        ClientHead *h = head(cl);
        // The connection goes first, since its pointer is read from the head that the next line
        // frees.
        delete h->conn;
        delete h;
    }
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

// Builds a second client from the stored arguments, with its own Connection and its own copies of
// the texts, so either client can be released first. Settings made later on the transport, such as
// time-outs, are not carried over.
CMCIClient *clone(CMCIClient *cl, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMCIClient *>(nullptr), [&] {
        // Called for its NULL check alone; the lines below read through head(cl) without one.
        conn(cl);
        const CMCIClientData &d = head(cl)->data;
        const CMCICredentialData &c = head(cl)->cred;
        // The host, scheme and port passed on are the resolved ones. A client made with no port
        // and scheme https is cloned with port 5989 given outright, which leads to the same
        // endpoint.
        return new_client(d.hostName, d.scheme, d.port, d.user, d.pwd, c.verifyMode, c.trustStore,
                          c.certFile, c.keyFile);
    });
}

CMPIConstClass *getClass(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties,
                         CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIConstClass *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("GetClass", op);
        // Each flag is handed over whether set or clear, so the builder receives an explicit false
        // as well as true.
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.property_list(properties);
        r.class_name("ClassName", path_class_name(op));
        xcu::cimxml::Response a = call(cl, r, "GetClass");
        // Giving up ownership is the last step: if anything before it throws, the Owned result
        // still holds the object and the caller has nothing to free.
        return single_class(a).release();
    });
}

CMPIEnumeration *enumClassNames(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("EnumerateClassNames", op);
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.class_name("ClassName", path_class_name(op));
        xcu::cimxml::Response a = call(cl, r, "EnumerateClassNames");
        // The operation name is passed along because path_enumeration also serves AssociatorNames
        // and ReferenceNames.
        return path_enumeration(a, "EnumerateClassNames").release();
    });
}

CMPIEnumeration *enumClasses(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("EnumerateClasses", op);
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.class_name("ClassName", path_class_name(op));
        xcu::cimxml::Response a = call(cl, r, "EnumerateClasses");
        return class_enumeration(a).release();
    });
}

CMPIInstance *getInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties,
                          CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIInstance *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("GetInstance", op);
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.property_list(properties);
        // Sends op as an instance path, where the class operations and the enumerations send just
        // its class name.
        r.path("InstanceName", op);
        xcu::cimxml::Response a = call(cl, r, "GetInstance");
        return single_instance(a, op).release();
    });
}

CMPIObjectPath *createInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst,
                               CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIObjectPath *>(nullptr), [&] {
        need_path(op);
        need_instance(inst);
        RequestBuilder r("CreateInstance", op);
        // The instance is written together with op, so both have passed their NULL checks by this
        // point.
        r.instance("NewInstance", inst, op);
        xcu::cimxml::Response a = call(cl, r, "CreateInstance");
        return single_path(a, "CreateInstance").release();
    });
}

CMPIStatus setInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst, CMPIFlags flags,
                       char **properties) {
    CMPIStatus st{};
    // The function has no rc parameter, so a local status stands in for it and is returned. The 0
    // given to guarded and returned by the lambda is a placeholder that nobody reads.
    guarded(&st, 0, [&] {
        need_path(op);
        need_instance(inst);
        RequestBuilder r("ModifyInstance", op);
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.property_list(properties);
        r.instance("ModifiedInstance", inst, op);
        // No object is built from the answer, but it still has to be sent through the decoder and
        // no_result, or a refused change would look like a success.
        no_result(call(cl, r, "ModifyInstance"), "ModifyInstance");
        return 0;
    });
    return st;
}

CMPIStatus deleteInstance(CMCIClient *cl, CMPIObjectPath *op) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        need_path(op);
        RequestBuilder r("DeleteInstance", op);
        r.path("InstanceName", op);
        no_result(call(cl, r, "DeleteInstance"), "DeleteInstance");
        return 0;
    });
    return st;
}

CMPIEnumeration *execQuery(CMCIClient *cl, CMPIObjectPath *op, const char *query, const char *lang,
                           CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        // An empty text is refused like a NULL one, before any request is built, so neither
        // reaches the server.
        if (query == nullptr || *query == '\0' || lang == nullptr || *lang == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No query or query language");
        RequestBuilder r("ExecQuery", op);
        r.string("QueryLanguage", lang);
        r.string("Query", query);
        xcu::cimxml::Response a = call(cl, r, "ExecQuery");
        return instance_enumeration(a, "ExecQuery").release();
    });
}

CMPIEnumeration *enumInstanceNames(CMCIClient *cl, CMPIObjectPath *op, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("EnumerateInstanceNames", op);
        r.class_name("ClassName", path_class_name(op));
        xcu::cimxml::Response a = call(cl, r, "EnumerateInstanceNames");
        return path_enumeration(a, "EnumerateInstanceNames").release();
    });
}

CMPIEnumeration *enumInstances(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                               char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("EnumerateInstances", op);
        r.class_name("ClassName", path_class_name(op));
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.property_list(properties);
        xcu::cimxml::Response a = call(cl, r, "EnumerateInstances");
        return instance_enumeration(a, "EnumerateInstances").release();
    });
}

CMPIEnumeration *associators(CMCIClient *cl, CMPIObjectPath *op, const char *assoc_class,
                             const char *result_class, const char *role, const char *result_role,
                             CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("Associators", op);
        r.path("ObjectName", op);
        // A filter the caller left out arrives as NULL and is turned into an empty text for
        // class_name. The roles below are passed to string() as they came, NULL included.
        r.class_name("AssocClass", assoc_class ? assoc_class : "");
        r.class_name("ResultClass", result_class ? result_class : "");
        r.string("Role", role);
        r.string("ResultRole", result_role);
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.property_list(properties);
        xcu::cimxml::Response a = call(cl, r, "Associators");
        return instance_enumeration(a, "Associators").release();
    });
}

CMPIEnumeration *associatorNames(CMCIClient *cl, CMPIObjectPath *op, const char *assoc_class,
                                 const char *result_class, const char *role,
                                 const char *result_role, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("AssociatorNames", op);
        r.path("ObjectName", op);
        r.class_name("AssocClass", assoc_class ? assoc_class : "");
        r.class_name("ResultClass", result_class ? result_class : "");
        r.string("Role", role);
        r.string("ResultRole", result_role);
        xcu::cimxml::Response a = call(cl, r, "AssociatorNames");
        return path_enumeration(a, "AssociatorNames").release();
    });
}

CMPIEnumeration *references(CMCIClient *cl, CMPIObjectPath *op, const char *result_class,
                            const char *role, CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("References", op);
        r.path("ObjectName", op);
        // The same handling of a missing filter as in associators: an empty text for the class,
        // the role unchanged.
        r.class_name("ResultClass", result_class ? result_class : "");
        r.string("Role", role);
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.property_list(properties);
        xcu::cimxml::Response a = call(cl, r, "References");
        return instance_enumeration(a, "References").release();
    });
}

CMPIEnumeration *referenceNames(CMCIClient *cl, CMPIObjectPath *op, const char *result_class,
                                const char *role, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        need_path(op);
        RequestBuilder r("ReferenceNames", op);
        r.path("ObjectName", op);
        r.class_name("ResultClass", result_class ? result_class : "");
        r.string("Role", role);
        xcu::cimxml::Response a = call(cl, r, "ReferenceNames");
        return path_enumeration(a, "ReferenceNames").release();
    });
}

CMPIData invokeMethod(CMCIClient *cl, CMPIObjectPath *op, const char *method, CMPIArgs *in,
                      CMPIArgs *out, CMPIStatus *rc) {
    return guarded(rc, failed_data(), [&] {
        need_path(op);
        if (method == nullptr || *method == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No method name");
        // The method name comes from the caller rather than from the fixed set of operations,
        // which is why the builder gets the extra argument and exchange is told below that the
        // call is not intrinsic.
        RequestBuilder r(method, op, true);
        // in may be NULL for a method without input; the count is then 0 and the loop is skipped.
        const CMPICount n = in ? in->ft->getArgCount(in, nullptr) : 0;
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            const CMPIData d = in->ft->getArgAt(in, i, &name, nullptr);
            // An argument without a readable name cannot be written as a named parameter, so it is
            // left out and the rest are still sent.
            if (name != nullptr && CMGetCharPtr(name) != nullptr)
                r.data(CMGetCharPtr(name), d);
        }
        xcu::cimxml::Response a = exchange(cl, r, method, path_header_text(op), false);
        // Output parameters go into out, while the return value of the method becomes the result
        // of this function.
        return method_result(a, out).release();
    });
}

CMPIStatus setProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIValue *value,
                       CMPIType type) {
    CMPIStatus st{};
    // Reports through a local status, as setInstance does.
    guarded(&st, 0, [&] {
        need_path(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        RequestBuilder r("SetProperty", op);
        r.string("PropertyName", name);
        // As sfcc: a CMPI_chars value is read from value->chars, unlike the
        // object setters, which take the text itself.
        if (type == CMPI_chars)
            r.value("NewValue", value ? reinterpret_cast<const CMPIValue *>(value->chars) : nullptr,
                    CMPI_chars);
        else
            r.value("NewValue", value, type);
        r.path("InstanceName", op);
        no_result(call(cl, r, "SetProperty"), "SetProperty");
        return 0;
    });
    return st;
}

// On failure the caller gets failed_data(), so the state of the result can be tested even when rc
// is NULL.
CMPIData getProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIStatus *rc) {
    return guarded(rc, failed_data(), [&] {
        need_path(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        RequestBuilder r("GetProperty", op);
        r.string("PropertyName", name);
        r.path("InstanceName", op);
        xcu::cimxml::Response a = call(cl, r, "GetProperty");
        return property_value(a).release();
    });
}

// Shared by all clients and filled by position, so the order must match CMCIClientFT. The compiler
// does not catch every mix-up: enumClassNames and enumClasses have the same signature and could be
// swapped unnoticed.
CMCIClientFT client_ft = {
    1,           release,           clone,          getClass,    enumClassNames,
    enumClasses, getInstance,       createInstance, setInstance, deleteInstance,
    execQuery,   enumInstanceNames, enumInstances,  associators, associatorNames,
    references,  referenceNames,    invokeMethod,   setProperty, getProperty};

}  // namespace

CMCIClient *new_client(const char *hn, const char *scheme, const char *port, const char *user,
                       const char *pwd, int verifyMode, const char *trustStore,
                       const char *certFile, const char *keyFile) {
    const char *sch = scheme ? scheme : "http";
    // Case is ignored: "HTTPS" passes, selects TLS and port 5989, and is stored in the spelling
    // given. Scheme NULL means http and port 5988.
    const bool tls = strcasecmp(sch, "https") == 0;
    if (!tls && strcasecmp(sch, "http") != 0)
        throw Failure(CMPI_RC_ERR_FAILED, std::string("Unsupported scheme ") + sch);
    Endpoint e;
    e.host = hn ? hn : "localhost";
    e.scheme = sch;
    e.port = port ? port : (tls ? "5989" : "5988");
    // has_user and has_pwd record whether the argument was given at all, as the strings below are
    // empty both for NULL and for "".
    e.has_user = user != nullptr;
    e.user = user ? user : "";
    e.has_pwd = pwd != nullptr;
    e.pwd = pwd ? pwd : "";
    e.verifyMode = verifyMode;
    e.trustStore = trustStore ? trustStore : "";
    e.certFile = certFile ? certFile : "";
    e.keyFile = keyFile ? keyFile : "";

    // Held by a unique_ptr so that the Connection is freed if allocating the head throws.
    auto c =
        std::unique_ptr<Connection>(new Connection{Transport(e), e.host, e.port, e.user, e.pwd,
                                                   e.scheme, e.trustStore, e.certFile, e.keyFile});
    auto h = std::make_unique<ClientHead>();
    // From here the head is filled with pointers into *c. They survive c.release() below, because
    // that hands over the pointer and leaves the Connection where it is.
    h->cmpi.hdl = &h->data;
    h->cmpi.ft = &client_ft;
    h->data = CMCIClientData{c->host.data(),
                             c->port.data(),
                             or_null(c->user, e.has_user),
                             or_null(c->pwd, e.has_pwd),
                             c->scheme.data(),
                             0};
    h->cred = CMCICredentialData{verifyMode, or_null(c->trustStore, trustStore != nullptr),
                                 or_null(c->certFile, certFile != nullptr),
                                 or_null(c->keyFile, keyFile != nullptr)};
    // Ownership passes to the head once nothing further can throw; from then on release() is what
    // frees both allocations.
    h->conn = c.release();
    return &h.release()->cmpi;
}

// The reference is valid until the client is released. A NULL client throws, and there is no
// guarded here to catch it.
Transport &transport_of(CMCIClient *cl) { return conn(cl).transport; }

}  // namespace xcu::cimclient
