#include "client.hpp"

#include "answer_reader.hpp"
#include "failure.hpp"
#include "request_writer.hpp"

#include <xcunative.h>

#include <strings.h>

#include <memory>

namespace cimclient {

namespace {

struct Connection {
    Transport transport;
    // The texts that CMCIClientData and CMCICredentialData point at.
    std::string host, port, user, pwd, scheme, trustStore, certFile, keyFile;
};

// sfcc's private client layout; standard layout, so the CMCIClient at its
// start leads back to it.
struct ClientHead {
    CMCIClient cmpi;
    CMCIClientData data;
    CMCICredentialData cred;
    Connection *conn;
};

ClientHead *head(CMCIClient *cl) { return reinterpret_cast<ClientHead *>(cl); }

Connection &conn(CMCIClient *cl) {
    if (cl == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_HANDLE, "No client");
    return *head(cl)->conn;
}

char *orNull(std::string &s, bool given) { return given ? s.data() : nullptr; }

void needPath(const CMPIObjectPath *op) {
    if (op == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No object path");
}

bool flag(CMPIFlags flags, CMPIFlags f) { return (flags & f) != 0; }

// Sends the request and hands back the reader of a CIM-XML answer; a
// CIMStatusCode header, an ERROR or a malformed answer throws.
std::unique_ptr<AnswerReader> exchange(CMCIClient *cl, const std::string &method, const std::string &cimObject,
                                       Request &req, const std::string &ns, bool intrinsic) {
    Connection &c = conn(cl);
    Answer a = c.transport.post(method, cimObject, req.finish());
    if (a.cimStatusCode != 0 && a.body.empty())
        throw Failure(static_cast<CMPIrc>(a.cimStatusCode), a.cimStatusDescription);
    auto reader = std::make_unique<AnswerReader>(a.body, ns);
    reader->expectResponse(intrinsic);
    if (a.cimStatusCode != 0)
        throw Failure(static_cast<CMPIrc>(a.cimStatusCode), a.cimStatusDescription);
    return reader;
}

std::unique_ptr<AnswerReader> intrinsicCall(CMCIClient *cl, const char *op, const std::string &ns, Request &req) {
    return exchange(cl, op, ns, req, ns, true);
}

CMPIData failedData() {
    CMPIData d{};
    d.state = CMPI_notFound | CMPI_nullValue;
    return d;
}

void optionalClass(Request &r, const char *name, const char *cls) {
    if (cls && *cls)
        r.classNameParam(name, cls);
}

void optionalString(Request &r, const char *name, const char *value) {
    if (value && *value)
        r.stringParam(name, value);
}

// ---- Function table -------------------------------------------------------------

CMPIStatus release(CMCIClient *cl) {
    if (cl) {
        ClientHead *h = head(cl);
        delete h->conn;
        delete h;
    }
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

CMCIClient *clone(CMCIClient *cl, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMCIClient *>(nullptr), [&] {
        conn(cl);
        const CMCIClientData &d = head(cl)->data;
        const CMCICredentialData &c = head(cl)->cred;
        return newClient(d.hostName, d.scheme, d.port, d.user, d.pwd, c.verifyMode, c.trustStore, c.certFile,
                         c.keyFile);
    });
}

CMPIConstClass *getClass(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIConstClass *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("GetClass", ns);
        r.boolParam("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyListParam(properties);
        r.classNameParam("ClassName", pathClassName(op));
        return intrinsicCall(cl, "GetClass", ns, r)->singleClass().release();
    });
}

CMPIEnumeration *enumClassNames(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("EnumerateClassNames", ns);
        r.boolParam("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        optionalClass(r, "ClassName", pathClassName(op).c_str());
        return intrinsicCall(cl, "EnumerateClassNames", ns, r)->classNames().release();
    });
}

CMPIEnumeration *enumClasses(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("EnumerateClasses", ns);
        r.boolParam("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.boolParam("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        optionalClass(r, "ClassName", pathClassName(op).c_str());
        return intrinsicCall(cl, "EnumerateClasses", ns, r)->classes().release();
    });
}

CMPIInstance *getInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIInstance *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("GetInstance", ns);
        r.boolParam("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyListParam(properties);
        r.instanceNameParam("InstanceName", op);
        return intrinsicCall(cl, "GetInstance", ns, r)->singleInstance(op).release();
    });
}

CMPIObjectPath *createInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIObjectPath *>(nullptr), [&] {
        needPath(op);
        if (inst == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No instance");
        const std::string ns = pathNamespace(op);
        Request r("CreateInstance", ns);
        r.instanceParam("NewInstance", op, inst);
        return intrinsicCall(cl, "CreateInstance", ns, r)->singleInstanceName().release();
    });
}

CMPIStatus setInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst, CMPIFlags flags, char **properties) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        if (inst == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No instance");
        const std::string ns = pathNamespace(op);
        Request r("ModifyInstance", ns);
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyListParam(properties);
        r.namedInstanceParam("ModifiedInstance", op, inst);
        intrinsicCall(cl, "ModifyInstance", ns, r);
        return 0;
    });
    return st;
}

CMPIStatus deleteInstance(CMCIClient *cl, CMPIObjectPath *op) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("DeleteInstance", ns);
        r.instanceNameParam("InstanceName", op);
        intrinsicCall(cl, "DeleteInstance", ns, r);
        return 0;
    });
    return st;
}

CMPIEnumeration *execQuery(CMCIClient *cl, CMPIObjectPath *op, const char *query, const char *lang, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        if (query == nullptr || lang == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No query or query language");
        const std::string ns = pathNamespace(op);
        Request r("ExecQuery", ns);
        r.stringParam("QueryLanguage", lang);
        r.stringParam("Query", query);
        return intrinsicCall(cl, "ExecQuery", ns, r)->instances().release();
    });
}

CMPIEnumeration *enumInstanceNames(CMCIClient *cl, CMPIObjectPath *op, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("EnumerateInstanceNames", ns);
        optionalClass(r, "ClassName", pathClassName(op).c_str());
        return intrinsicCall(cl, "EnumerateInstanceNames", ns, r)->instanceNames().release();
    });
}

CMPIEnumeration *enumInstances(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties,
                               CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("EnumerateInstances", ns);
        optionalClass(r, "ClassName", pathClassName(op).c_str());
        r.boolParam("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.boolParam("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.propertyListParam(properties);
        return intrinsicCall(cl, "EnumerateInstances", ns, r)->instances().release();
    });
}

CMPIEnumeration *associators(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass, const char *resultClass,
                             const char *role, const char *resultRole, CMPIFlags flags, char **properties,
                             CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("Associators", ns);
        r.instanceNameParam("ObjectName", op);
        optionalClass(r, "AssocClass", assocClass);
        optionalClass(r, "ResultClass", resultClass);
        optionalString(r, "Role", role);
        optionalString(r, "ResultRole", resultRole);
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyListParam(properties);
        return intrinsicCall(cl, "Associators", ns, r)->instances().release();
    });
}

CMPIEnumeration *associatorNames(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass,
                                 const char *resultClass, const char *role, const char *resultRole, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("AssociatorNames", ns);
        r.instanceNameParam("ObjectName", op);
        optionalClass(r, "AssocClass", assocClass);
        optionalClass(r, "ResultClass", resultClass);
        optionalString(r, "Role", role);
        optionalString(r, "ResultRole", resultRole);
        return intrinsicCall(cl, "AssociatorNames", ns, r)->objectPaths().release();
    });
}

CMPIEnumeration *references(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass, const char *role,
                            CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("References", ns);
        r.instanceNameParam("ObjectName", op);
        optionalClass(r, "ResultClass", resultClass);
        optionalString(r, "Role", role);
        r.boolParam("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.boolParam("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyListParam(properties);
        return intrinsicCall(cl, "References", ns, r)->instances().release();
    });
}

CMPIEnumeration *referenceNames(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass, const char *role,
                                CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        const std::string ns = pathNamespace(op);
        Request r("ReferenceNames", ns);
        r.instanceNameParam("ObjectName", op);
        optionalClass(r, "ResultClass", resultClass);
        optionalString(r, "Role", role);
        return intrinsicCall(cl, "ReferenceNames", ns, r)->objectPaths().release();
    });
}

CMPIData invokeMethod(CMCIClient *cl, CMPIObjectPath *op, const char *method, CMPIArgs *in, CMPIArgs *out,
                      CMPIStatus *rc) {
    return guarded(rc, failedData(), [&] {
        needPath(op);
        if (method == nullptr || *method == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No method name");
        const std::string ns = pathNamespace(op);
        Request r(method, op);
        const CMPICount n = in ? in->ft->getArgCount(in, nullptr) : 0;
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            CMPIData d = in->ft->getArgAt(in, i, &name, nullptr);
            r.argument(name && name->hdl ? static_cast<const char *>(name->hdl) : "", d);
        }
        return exchange(cl, method, pathHeaderText(op), r, ns, false)->methodResult(out).release();
    });
}

CMPIStatus setProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIValue *value, CMPIType type) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        const std::string ns = pathNamespace(op);
        Request r("SetProperty", ns);
        r.stringParam("PropertyName", name);
        r.valueParam("NewValue", value, type);
        r.instanceNameParam("InstanceName", op);
        intrinsicCall(cl, "SetProperty", ns, r);
        return 0;
    });
    return st;
}

CMPIData getProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIStatus *rc) {
    return guarded(rc, failedData(), [&] {
        needPath(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        const std::string ns = pathNamespace(op);
        Request r("GetProperty", ns);
        r.stringParam("PropertyName", name);
        r.instanceNameParam("InstanceName", op);
        return intrinsicCall(cl, "GetProperty", ns, r)->propertyValue().release();
    });
}

CMCIClientFT clientFT = {1,
                         release,
                         clone,
                         getClass,
                         enumClassNames,
                         enumClasses,
                         getInstance,
                         createInstance,
                         setInstance,
                         deleteInstance,
                         execQuery,
                         enumInstanceNames,
                         enumInstances,
                         associators,
                         associatorNames,
                         references,
                         referenceNames,
                         invokeMethod,
                         setProperty,
                         getProperty};

}  // namespace

CMCIClient *newClient(const char *hn, const char *scheme, const char *port, const char *user, const char *pwd,
                      int verifyMode, const char *trustStore, const char *certFile, const char *keyFile) {
    const char *sch = scheme ? scheme : "http";
    const bool tls = strcasecmp(sch, "https") == 0;
    if (!tls && strcasecmp(sch, "http") != 0)
        throw Failure(CMPI_RC_ERR_FAILED, std::string("Unsupported scheme ") + sch);
    Endpoint e;
    e.host = hn ? hn : "localhost";
    e.scheme = sch;
    e.port = port ? port : (tls ? "5989" : "5988");
    e.hasUser = user != nullptr;
    e.user = user ? user : "";
    e.hasPwd = pwd != nullptr;
    e.pwd = pwd ? pwd : "";
    e.verifyMode = verifyMode;
    e.trustStore = trustStore ? trustStore : "";
    e.certFile = certFile ? certFile : "";
    e.keyFile = keyFile ? keyFile : "";

    auto c = std::unique_ptr<Connection>(new Connection{Transport(e), e.host, e.port, e.user, e.pwd, e.scheme,
                                                        e.trustStore, e.certFile, e.keyFile});
    auto h = std::make_unique<ClientHead>();
    h->cmpi.hdl = &h->data;
    h->cmpi.ft = &clientFT;
    h->data = CMCIClientData{c->host.data(), c->port.data(), orNull(c->user, e.hasUser), orNull(c->pwd, e.hasPwd),
                             c->scheme.data(), 0};
    h->cred = CMCICredentialData{verifyMode, orNull(c->trustStore, trustStore != nullptr),
                                 orNull(c->certFile, certFile != nullptr), orNull(c->keyFile, keyFile != nullptr)};
    h->conn = c.release();
    return &h.release()->cmpi;
}

Transport &transportOf(CMCIClient *cl) { return conn(cl).transport; }

}  // namespace cimclient
