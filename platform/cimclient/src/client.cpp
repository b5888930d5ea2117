#include "client.hpp"

#include "answer.hpp"
#include "failure.hpp"
#include "request.hpp"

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

void needInstance(const CMPIInstance *inst) {
    if (inst == nullptr)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No instance");
}

bool flag(CMPIFlags flags, CMPIFlags f) { return (flags & f) != 0; }

// Sends the request and decodes the answer; a transport failure, a
// CIMStatusCode header, an ERROR or a malformed answer throws.
xcucimxml::Response exchange(CMCIClient *cl, const RequestBuilder &req, const char *method,
                             const std::string &cimObject, bool intrinsic) {
    Connection &c = conn(cl);
    Answer a = c.transport.post(method, cimObject, req.encode());
    if (a.cimStatusCode != 0 && a.body.empty())
        throw Failure(statusCode(a.cimStatusCode), a.cimStatusDescription);
    xcucimxml::Response r = decodeAnswer(a.body, req.nameSpace(), intrinsic);
    if (a.cimStatusCode != 0)
        throw Failure(statusCode(a.cimStatusCode), a.cimStatusDescription);
    return r;
}

xcucimxml::Response call(CMCIClient *cl, const RequestBuilder &req, const char *op) {
    return exchange(cl, req, op, req.nameSpace(), true);
}

CMPIData failedData() {
    CMPIData d{};
    d.state = CMPI_notFound | CMPI_nullValue;
    return d;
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
        return newClient(d.hostName, d.scheme, d.port, d.user, d.pwd, c.verifyMode, c.trustStore,
                         c.certFile, c.keyFile);
    });
}

CMPIConstClass *getClass(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties,
                         CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIConstClass *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("GetClass", op);
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyList(properties);
        r.className("ClassName", pathClassName(op));
        xcucimxml::Response a = call(cl, r, "GetClass");
        return singleClass(a).release();
    });
}

CMPIEnumeration *enumClassNames(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("EnumerateClassNames", op);
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.className("ClassName", pathClassName(op));
        xcucimxml::Response a = call(cl, r, "EnumerateClassNames");
        return pathEnumeration(a, "EnumerateClassNames").release();
    });
}

CMPIEnumeration *enumClasses(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("EnumerateClasses", op);
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.className("ClassName", pathClassName(op));
        xcucimxml::Response a = call(cl, r, "EnumerateClasses");
        return classEnumeration(a).release();
    });
}

CMPIInstance *getInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags, char **properties,
                          CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIInstance *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("GetInstance", op);
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyList(properties);
        r.path("InstanceName", op);
        xcucimxml::Response a = call(cl, r, "GetInstance");
        return singleInstance(a, op).release();
    });
}

CMPIObjectPath *createInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst,
                               CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIObjectPath *>(nullptr), [&] {
        needPath(op);
        needInstance(inst);
        RequestBuilder r("CreateInstance", op);
        r.instance("NewInstance", inst, op);
        xcucimxml::Response a = call(cl, r, "CreateInstance");
        return singlePath(a, "CreateInstance").release();
    });
}

CMPIStatus setInstance(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst, CMPIFlags flags,
                       char **properties) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        needInstance(inst);
        RequestBuilder r("ModifyInstance", op);
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyList(properties);
        r.instance("ModifiedInstance", inst, op);
        noResult(call(cl, r, "ModifyInstance"), "ModifyInstance");
        return 0;
    });
    return st;
}

CMPIStatus deleteInstance(CMCIClient *cl, CMPIObjectPath *op) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        RequestBuilder r("DeleteInstance", op);
        r.path("InstanceName", op);
        noResult(call(cl, r, "DeleteInstance"), "DeleteInstance");
        return 0;
    });
    return st;
}

CMPIEnumeration *execQuery(CMCIClient *cl, CMPIObjectPath *op, const char *query, const char *lang,
                           CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        if (query == nullptr || *query == '\0' || lang == nullptr || *lang == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No query or query language");
        RequestBuilder r("ExecQuery", op);
        r.string("QueryLanguage", lang);
        r.string("Query", query);
        xcucimxml::Response a = call(cl, r, "ExecQuery");
        return instanceEnumeration(a, "ExecQuery").release();
    });
}

CMPIEnumeration *enumInstanceNames(CMCIClient *cl, CMPIObjectPath *op, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("EnumerateInstanceNames", op);
        r.className("ClassName", pathClassName(op));
        xcucimxml::Response a = call(cl, r, "EnumerateInstanceNames");
        return pathEnumeration(a, "EnumerateInstanceNames").release();
    });
}

CMPIEnumeration *enumInstances(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                               char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("EnumerateInstances", op);
        r.className("ClassName", pathClassName(op));
        r.flag("DeepInheritance", flag(flags, CMPI_FLAG_DeepInheritance));
        r.flag("LocalOnly", flag(flags, CMPI_FLAG_LocalOnly));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.propertyList(properties);
        xcucimxml::Response a = call(cl, r, "EnumerateInstances");
        return instanceEnumeration(a, "EnumerateInstances").release();
    });
}

CMPIEnumeration *associators(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass,
                             const char *resultClass, const char *role, const char *resultRole,
                             CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("Associators", op);
        r.path("ObjectName", op);
        r.className("AssocClass", assocClass ? assocClass : "");
        r.className("ResultClass", resultClass ? resultClass : "");
        r.string("Role", role);
        r.string("ResultRole", resultRole);
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyList(properties);
        xcucimxml::Response a = call(cl, r, "Associators");
        return instanceEnumeration(a, "Associators").release();
    });
}

CMPIEnumeration *associatorNames(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass,
                                 const char *resultClass, const char *role, const char *resultRole,
                                 CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("AssociatorNames", op);
        r.path("ObjectName", op);
        r.className("AssocClass", assocClass ? assocClass : "");
        r.className("ResultClass", resultClass ? resultClass : "");
        r.string("Role", role);
        r.string("ResultRole", resultRole);
        xcucimxml::Response a = call(cl, r, "AssociatorNames");
        return pathEnumeration(a, "AssociatorNames").release();
    });
}

CMPIEnumeration *references(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass,
                            const char *role, CMPIFlags flags, char **properties, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("References", op);
        r.path("ObjectName", op);
        r.className("ResultClass", resultClass ? resultClass : "");
        r.string("Role", role);
        r.flag("IncludeClassOrigin", flag(flags, CMPI_FLAG_IncludeClassOrigin));
        r.flag("IncludeQualifiers", flag(flags, CMPI_FLAG_IncludeQualifiers));
        r.propertyList(properties);
        xcucimxml::Response a = call(cl, r, "References");
        return instanceEnumeration(a, "References").release();
    });
}

CMPIEnumeration *referenceNames(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass,
                                const char *role, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&] {
        needPath(op);
        RequestBuilder r("ReferenceNames", op);
        r.path("ObjectName", op);
        r.className("ResultClass", resultClass ? resultClass : "");
        r.string("Role", role);
        xcucimxml::Response a = call(cl, r, "ReferenceNames");
        return pathEnumeration(a, "ReferenceNames").release();
    });
}

CMPIData invokeMethod(CMCIClient *cl, CMPIObjectPath *op, const char *method, CMPIArgs *in,
                      CMPIArgs *out, CMPIStatus *rc) {
    return guarded(rc, failedData(), [&] {
        needPath(op);
        if (method == nullptr || *method == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No method name");
        RequestBuilder r(method, op, true);
        const CMPICount n = in ? in->ft->getArgCount(in, nullptr) : 0;
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            const CMPIData d = in->ft->getArgAt(in, i, &name, nullptr);
            if (name != nullptr && CMGetCharPtr(name) != nullptr)
                r.data(CMGetCharPtr(name), d);
        }
        xcucimxml::Response a = exchange(cl, r, method, pathHeaderText(op), false);
        return methodResult(a, out).release();
    });
}

CMPIStatus setProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIValue *value,
                       CMPIType type) {
    CMPIStatus st{};
    guarded(&st, 0, [&] {
        needPath(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        RequestBuilder r("SetProperty", op);
        r.string("PropertyName", name);
        r.value("NewValue", value, type);
        r.path("InstanceName", op);
        noResult(call(cl, r, "SetProperty"), "SetProperty");
        return 0;
    });
    return st;
}

CMPIData getProperty(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIStatus *rc) {
    return guarded(rc, failedData(), [&] {
        needPath(op);
        if (name == nullptr || *name == '\0')
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "No property name");
        RequestBuilder r("GetProperty", op);
        r.string("PropertyName", name);
        r.path("InstanceName", op);
        xcucimxml::Response a = call(cl, r, "GetProperty");
        return propertyValue(a).release();
    });
}

CMCIClientFT clientFT = {
    1,           release,           clone,          getClass,    enumClassNames,
    enumClasses, getInstance,       createInstance, setInstance, deleteInstance,
    execQuery,   enumInstanceNames, enumInstances,  associators, associatorNames,
    references,  referenceNames,    invokeMethod,   setProperty, getProperty};

}  // namespace

CMCIClient *newClient(const char *hn, const char *scheme, const char *port, const char *user,
                      const char *pwd, int verifyMode, const char *trustStore, const char *certFile,
                      const char *keyFile) {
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

    auto c =
        std::unique_ptr<Connection>(new Connection{Transport(e), e.host, e.port, e.user, e.pwd,
                                                   e.scheme, e.trustStore, e.certFile, e.keyFile});
    auto h = std::make_unique<ClientHead>();
    h->cmpi.hdl = &h->data;
    h->cmpi.ft = &clientFT;
    h->data = CMCIClientData{c->host.data(),           c->port.data(),   orNull(c->user, e.hasUser),
                             orNull(c->pwd, e.hasPwd), c->scheme.data(), 0};
    h->cred = CMCICredentialData{verifyMode, orNull(c->trustStore, trustStore != nullptr),
                                 orNull(c->certFile, certFile != nullptr),
                                 orNull(c->keyFile, keyFile != nullptr)};
    h->conn = c.release();
    return &h.release()->cmpi;
}

Transport &transportOf(CMCIClient *cl) { return conn(cl).transport; }

}  // namespace cimclient
