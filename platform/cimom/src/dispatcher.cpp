#include "cimom/dispatcher.h"

#include <xcunative.h>

#include <array>

#include "cimom/cimxml_to_cmpi.h"
#include "cimom/cimxml_writer.h"
#include "cimom/context.h"
#include "cimom/request_arena.h"

namespace xcu::cimom {

namespace {

// A CIM error to be answered as an ERROR element.
struct CimError {
    int code;
    std::string text;
};

CimError from_status(const CMPIStatus& st) {
    int code = st.rc;
    // Codes beyond the CIM status codes (the broker's own) become FAILED.
    if (code < 1 || code > 17) code = CMPI_RC_ERR_FAILED;
    std::string text = (st.msg && st.msg->hdl) ? static_cast<const char*>(st.msg->hdl) : "";
    if (st.msg) st.msg->ft->release(st.msg);
    return {code, text};
}

void release_msg(const CMPIStatus& st) {
    if (st.msg) st.msg->ft->release(st.msg);
}

bool flag(const CimRequest& req, const char* name, bool def, CimError& err) {
    const XmlIParam* p = req.iparam(name);
    if (!p || p->value.null) return def;
    if (p->value.array || p->value.items.size() != 1 ||
        (!iequals(p->value.items[0], "true") && !iequals(p->value.items[0], "false"))) {
        err = {CMPI_RC_ERR_INVALID_PARAMETER, std::string(name) + " must be TRUE or FALSE"};
        return def;
    }
    return iequals(p->value.items[0], "true");
}

std::string text_param(const CimRequest& req, const char* name) {
    const XmlIParam* p = req.iparam(name);
    if (!p || p->value.null || p->value.array || p->value.items.empty()) return "";
    return p->value.items[0];
}

std::string class_param(const CimRequest& req, const char* name) {
    const XmlIParam* p = req.iparam(name);
    if (!p) return "";
    if (p->path) return p->path->class_name;
    return (p->value.null || p->value.items.empty()) ? "" : p->value.items[0];
}

// PropertyList as a null-terminated list (nullptr for "all").
struct PropertyList {
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
    bool present = false;
    const char** get() { return present ? ptrs.data() : nullptr; }
};

PropertyList property_list(const CimRequest& req) {
    PropertyList pl;
    const XmlIParam* p = req.iparam("PropertyList");
    if (!p || p->value.null) return pl;
    pl.present = true;
    pl.names = p->value.items;
    for (const auto& n : pl.names) pl.ptrs.push_back(n.c_str());
    pl.ptrs.push_back(nullptr);
    return pl;
}

std::string response_head(const CimRequest& req) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
                      "<MESSAGE ID=\"";
    xml_escape(out, req.message_id);
    out += "\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>";
    out += req.intrinsic ? "<IMETHODRESPONSE NAME=\"" : "<METHODRESPONSE NAME=\"";
    xml_escape(out, req.method);
    out += "\">";
    return out;
}

std::string response_tail(const CimRequest& req) {
    return std::string(req.intrinsic ? "</IMETHODRESPONSE>" : "</METHODRESPONSE>") + "</SIMPLERSP></MESSAGE></CIM>\n";
}

std::string error_element(const CimError& e) {
    std::string out = "<ERROR CODE=\"" + std::to_string(e.code) + "\" DESCRIPTION=\"";
    xml_escape(out, e.text.empty() ? std::string(cim_status_text(e.code)) : e.text);
    out += "\"/>";
    return out;
}

CMPIFlags invocation_flags(bool local_only, bool deep, bool qualifiers, bool origin) {
    CMPIFlags f = 0;
    if (local_only) f |= CMPI_FLAG_LocalOnly;
    if (deep) f |= CMPI_FLAG_DeepInheritance;
    if (qualifiers) f |= CMPI_FLAG_IncludeQualifiers;
    if (origin) f |= CMPI_FLAG_IncludeClassOrigin;
    return f;
}

// The path of an instance a provider returned, in the request's namespace
// when the provider left it out.
CmpiPtr<CMPIObjectPath> instance_path(const CMPIInstance* inst, const std::string& ns) {
    CMPIObjectPath* op = inst->ft->getObjectPath(inst, nullptr);
    if (!op) return nullptr;
    CmpiPtr<CMPIObjectPath> copy(op->ft->clone(op, nullptr));
    op->ft->release(op);
    if (copy && path_namespace(copy.get()).empty()) copy->ft->setNameSpace(copy.get(), ns.c_str());
    return copy;
}

CmpiPtr<CMPIObjectPath> with_namespace(const CMPIObjectPath* op, const std::string& ns) {
    CmpiPtr<CMPIObjectPath> copy(op->ft->clone(op, nullptr));
    if (copy && path_namespace(copy.get()).empty()) copy->ft->setNameSpace(copy.get(), ns.c_str());
    return copy;
}

}  // namespace

std::string_view cim_status_text(int code) {
    static constexpr std::array<std::string_view, 18> kTexts{
        "",
        "A general error occurred that is not covered by a more specific error code",
        "Access to a CIM resource is not available to the client",
        "The target namespace does not exist",
        "One or more parameter values passed to the method are not valid",
        "The specified class does not exist",
        "The requested object cannot be found",
        "The requested operation is not supported",
        "The operation cannot be invoked on this class because it has subclasses",
        "The operation cannot be invoked on this class because one or more instances of this class exist",
        "The operation cannot be invoked because the specified superclass does not exist",
        "The operation cannot be invoked because an object already exists",
        "The specified property does not exist",
        "The value supplied is not compatible with the type",
        "The query language is not recognized or supported",
        "The query is not valid for the specified query language",
        "The extrinsic method cannot be invoked",
        "The specified extrinsic method does not exist",
    };
    return code >= 0 && code < static_cast<int>(kTexts.size()) ? kTexts[static_cast<size_t>(code)] : kTexts[1];
}

Dispatcher::Dispatcher(const ClassRepository& repo, Operations& ops, Logger& log)
    : repo_(repo), ops_(ops), log_(log) {}

HttpAnswer Dispatcher::handle(std::string_view body, const RequestInfo& info) {
    RequestArena arena;
    HttpAnswer a;
    if (!iequals(info.cim_operation, "MethodCall")) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "unsupported-operation");
        return a;
    }
    std::string why;
    std::optional<CimRequest> req = parse_cim_request(body, why);
    if (!req) {
        log_.warning("refused a request that is not CIM-XML: " + why);
        a.status = 400;
        a.headers.emplace_back("CIMError", "request-not-well-formed");
        return a;
    }
    if (!info.cim_method.empty() && !iequals(info.cim_method, req->method)) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "header-mismatch");
        return a;
    }
    a.headers.emplace_back("CIMOperation", "MethodResponse");
    std::string inner = req->intrinsic ? intrinsic(*req, info) : extrinsic(*req, info);
    std::string head = response_head(*req), tail = response_tail(*req);
    a.body.reserve(head.size() + inner.size() + tail.size());
    a.body += head;
    a.body += inner;
    a.body += tail;
    return a;
}

std::string Dispatcher::intrinsic(const CimRequest& req, const RequestInfo& info) {
    const std::string& ns = req.ns;
    const std::string& m = req.method;
    CimError err{0, ""};
    auto fail = [&](int code, std::string text) { return error_element({code, std::move(text)}); };

    bool local_only = flag(req, "LocalOnly", true, err);
    bool qualifiers = flag(req, "IncludeQualifiers", true, err);
    bool origin = flag(req, "IncludeClassOrigin", false, err);
    bool deep_default = iequals(m, "EnumerateInstances");
    bool deep = flag(req, "DeepInheritance", deep_default, err);
    if (err.code) return error_element(err);
    if (!ops_.known_namespace(ns)) return fail(CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns);

    // ---- Class operations: the repository ----
    if (iequals(m, "GetClass")) {
        std::string cls = class_param(req, "ClassName");
        ClassQuery q;
        q.local_only = local_only;
        q.include_qualifiers = qualifiers;
        q.include_class_origin = origin;
        PropertyList pl = property_list(req);
        if (pl.present) q.property_list = pl.names;
        std::optional<CimClass> c = repo_.get_class(ns, cls, q);
        if (!c) return fail(CMPI_RC_ERR_NOT_FOUND, "no class " + cls + " in namespace " + ns);
        std::string out = "<IRETURNVALUE>";
        write_class(out, *c, origin);
        return out + "</IRETURNVALUE>";
    }
    if (iequals(m, "EnumerateClasses") || iequals(m, "EnumerateClassNames")) {
        std::string cls = class_param(req, "ClassName");
        if (!cls.empty() && !repo_.find_class(ns, cls)) return fail(CMPI_RC_ERR_INVALID_CLASS, "no class " + cls);
        bool names = iequals(m, "EnumerateClassNames");
        bool deep_classes = flag(req, "DeepInheritance", false, err);
        ClassQuery q;
        q.local_only = local_only;
        q.include_qualifiers = qualifiers;
        q.include_class_origin = origin;
        std::string out = "<IRETURNVALUE>";
        for (const auto& name : repo_.subclass_names(ns, cls, deep_classes)) {
            if (names) {
                write_classname(out, name);
            } else if (auto c = repo_.get_class(ns, name, q)) {
                write_class(out, *c, origin);
            }
        }
        return out + "</IRETURNVALUE>";
    }

    // ---- Instance operations: the providers ----
    CmpiPtr<CMPIContext> ctx = make_request_context(info.principal, invocation_flags(local_only, deep, qualifiers, origin));
    CmpiPtr<CMPIResult> result(native_new_CMPIResult(nullptr));
    Conversion conv;
    PropertyList pl = property_list(req);
    auto path_param = [&](const char* name) -> CmpiPtr<CMPIObjectPath> {
        const XmlIParam* p = req.iparam(name);
        if (!p || !p->path) {
            conv.ok = false;
            conv.error = std::string("missing ") + name;
            return nullptr;
        }
        return to_cmpi_path(*p->path, ns, repo_, conv);
    };
    auto status_error = [&](const CMPIStatus& st) { return error_element(from_status(st)); };
    auto items = [&]() {
        std::vector<CMPIData> out;
        for (CMPICount i = 0; i < native_result_count(result.get()); ++i) out.push_back(native_result_at(result.get(), i));
        return out;
    };

    if (iequals(m, "EnumerateInstances") || iequals(m, "EnumerateInstanceNames")) {
        std::string cls = class_param(req, "ClassName");
        CmpiPtr<CMPIObjectPath> cop(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr));
        bool names = iequals(m, "EnumerateInstanceNames");
        // Without deep inheritance only the properties of the class itself are sent.
        PropertyList shallow;
        const CimClass* c = repo_.find_class(ns, cls);
        if (!names && !deep && c) {
            shallow.present = true;
            for (const auto& p : c->properties) {
                bool listed = !pl.present;
                for (const auto& n : pl.names) listed = listed || iequals(n, p.name);
                if (listed) shallow.names.push_back(p.name);
            }
            for (const auto& n : shallow.names) shallow.ptrs.push_back(n.c_str());
            shallow.ptrs.push_back(nullptr);
        }
        PropertyList& used = shallow.present ? shallow : pl;
        CMPIStatus st = names ? ops_.enumerate_instance_names(ctx.get(), cop.get(), result.get())
                              : ops_.enumerate_instances(ctx.get(), cop.get(), used.get(), result.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        std::vector<CMPIData> all = items();
        std::string out;
        // Large answers grow in one step instead of many.
        out.reserve(64 + all.size() * (names ? 160 : 1024));
        out += "<IRETURNVALUE>";
        for (const CMPIData& d : all) {
            if (names && d.type == CMPI_ref && d.value.ref) {
                write_instancename(out, d.value.ref);
            } else if (!names && d.type == CMPI_instance && d.value.inst) {
                out += "<VALUE.NAMEDINSTANCE>";
                CmpiPtr<CMPIObjectPath> op = instance_path(d.value.inst, ns);
                if (op) write_instancename(out, op.get());
                write_instance(out, d.value.inst, used.get());
                out += "</VALUE.NAMEDINSTANCE>";
            }
        }
        return out + "</IRETURNVALUE>";
    }
    if (iequals(m, "GetInstance")) {
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        CMPIStatus st = ops_.get_instance(ctx.get(), op.get(), pl.get(), result.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        for (const CMPIData& d : items()) {
            if (d.type == CMPI_instance && d.value.inst) {
                std::string out = "<IRETURNVALUE>";
                write_instance(out, d.value.inst, pl.get());
                return out + "</IRETURNVALUE>";
            }
        }
        return fail(CMPI_RC_ERR_NOT_FOUND, "");
    }
    if (iequals(m, "CreateInstance")) {
        const XmlIParam* p = req.iparam("NewInstance");
        if (!p || !p->instance) return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing NewInstance");
        CmpiPtr<CMPIInstance> inst = to_cmpi_instance(*p->instance, ns, repo_, conv);
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        CmpiPtr<CMPIObjectPath> op = instance_path(inst.get(), ns);
        CMPIStatus st = ops_.create_instance(ctx.get(), op.get(), inst.get(), result.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        std::string out = "<IRETURNVALUE>";
        bool written = false;
        for (const CMPIData& d : items()) {
            if (d.type == CMPI_ref && d.value.ref && !written) {
                write_instancename(out, d.value.ref);
                written = true;
            }
        }
        if (!written) write_instancename(out, op.get());
        return out + "</IRETURNVALUE>";
    }
    if (iequals(m, "ModifyInstance")) {
        const XmlIParam* p = req.iparam("ModifiedInstance");
        if (!p || !p->instance || !p->path) return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ModifiedInstance");
        CmpiPtr<CMPIObjectPath> op = to_cmpi_path(*p->path, ns, repo_, conv);
        CmpiPtr<CMPIInstance> inst = conv.ok ? to_cmpi_instance(*p->instance, ns, repo_, conv) : nullptr;
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        inst->ft->setObjectPath(inst.get(), op.get());
        CMPIStatus st = ops_.modify_instance(ctx.get(), op.get(), inst.get(), pl.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        return "";
    }
    if (iequals(m, "DeleteInstance")) {
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        CMPIStatus st = ops_.delete_instance(ctx.get(), op.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        return "";
    }
    if (iequals(m, "ExecQuery")) {
        std::string lang = text_param(req, "QueryLanguage");
        std::string query = text_param(req, "Query");
        CmpiPtr<CMPIObjectPath> nsp(native_new_CMPIObjectPath(ns.c_str(), nullptr, nullptr));
        CMPIStatus st = ops_.exec_query(ctx.get(), nsp.get(), query.c_str(), lang.c_str(), result.get());
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        std::string out = "<IRETURNVALUE>";
        for (const CMPIData& d : items()) {
            if (d.type != CMPI_instance || !d.value.inst) continue;
            out += "<VALUE.OBJECTWITHPATH>";
            CmpiPtr<CMPIObjectPath> op = instance_path(d.value.inst, ns);
            if (op) write_instancepath(out, op.get(), info.host);
            write_instance(out, d.value.inst, nullptr);
            out += "</VALUE.OBJECTWITHPATH>";
        }
        return out + "</IRETURNVALUE>";
    }
    if (iequals(m, "GetProperty") || iequals(m, "SetProperty")) {
        // Answered through GetInstance and ModifyInstance of the one property.
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        std::string name = text_param(req, "PropertyName");
        if (!conv.ok || name.empty()) {
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.ok ? "missing PropertyName" : conv.error);
        }
        const char* only[] = {name.c_str(), nullptr};
        if (iequals(m, "GetProperty")) {
            CMPIStatus st = ops_.get_instance(ctx.get(), op.get(), only, result.get());
            if (st.rc != CMPI_RC_OK) return status_error(st);
            release_msg(st);
            for (const CMPIData& d : items()) {
                if (d.type != CMPI_instance || !d.value.inst) continue;
                CMPIStatus prc{};
                CMPIData v = d.value.inst->ft->getProperty(d.value.inst, name.c_str(), &prc);
                if (prc.rc != CMPI_RC_OK) return fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
                std::string out = "<IRETURNVALUE>";
                write_value(out, v);
                return out + "</IRETURNVALUE>";
            }
            return fail(CMPI_RC_ERR_NOT_FOUND, "");
        }
        const XmlIParam* nv = req.iparam("NewValue");
        XmlInstance xi;
        xi.class_name = path_class(op.get());
        XmlProperty xp;
        xp.name = name;
        xp.type = "string";
        if (nv) xp.value = nv->value;
        const CimClass* c = repo_.find_class(ns, xi.class_name);
        const Property* decl = c ? c->find_property(name) : nullptr;
        if (c && !decl) return fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
        if (decl) xp.type = std::string(cim_type_name(decl->type));
        xi.properties.push_back(std::move(xp));
        CmpiPtr<CMPIInstance> inst = to_cmpi_instance(xi, ns, repo_, conv);
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        inst->ft->setObjectPath(inst.get(), op.get());
        CMPIStatus st = ops_.modify_instance(ctx.get(), op.get(), inst.get(), only);
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        return "";
    }
    bool assoc = iequals(m, "Associators"), assoc_names = iequals(m, "AssociatorNames");
    bool refs = iequals(m, "References"), ref_names = iequals(m, "ReferenceNames");
    if (assoc || assoc_names || refs || ref_names) {
        const XmlIParam* p = req.iparam("ObjectName");
        if (!p || !p->path) return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ObjectName");
        if (!p->path->is_instance) {
            return fail(CMPI_RC_ERR_NOT_SUPPORTED, "association traversal of classes is not supported");
        }
        CmpiPtr<CMPIObjectPath> op = to_cmpi_path(*p->path, ns, repo_, conv);
        if (!conv.ok) return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv.error);
        std::string assoc_class = class_param(req, "AssocClass");
        std::string result_class = class_param(req, "ResultClass");
        std::string role = text_param(req, "Role");
        std::string result_role = text_param(req, "ResultRole");
        auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        CMPIStatus st{};
        if (assoc) {
            st = ops_.associators(ctx.get(), op.get(), opt(assoc_class), opt(result_class), opt(role),
                                  opt(result_role), pl.get(), result.get());
        } else if (assoc_names) {
            st = ops_.associator_names(ctx.get(), op.get(), opt(assoc_class), opt(result_class), opt(role),
                                       opt(result_role), result.get());
        } else if (refs) {
            st = ops_.references(ctx.get(), op.get(), opt(result_class), opt(role), pl.get(), result.get());
        } else {
            st = ops_.reference_names(ctx.get(), op.get(), opt(result_class), opt(role), result.get());
        }
        if (st.rc != CMPI_RC_OK) return status_error(st);
        release_msg(st);
        std::string out = "<IRETURNVALUE>";
        for (const CMPIData& d : items()) {
            if ((assoc || refs) && d.type == CMPI_instance && d.value.inst) {
                out += "<VALUE.OBJECTWITHPATH>";
                CmpiPtr<CMPIObjectPath> ip = instance_path(d.value.inst, ns);
                if (ip) write_instancepath(out, ip.get(), info.host);
                write_instance(out, d.value.inst, pl.get());
                out += "</VALUE.OBJECTWITHPATH>";
            } else if ((assoc_names || ref_names) && d.type == CMPI_ref && d.value.ref) {
                out += "<OBJECTPATH>";
                CmpiPtr<CMPIObjectPath> ip = with_namespace(d.value.ref, ns);
                write_instancepath(out, ip.get(), info.host);
                out += "</OBJECTPATH>";
            }
        }
        return out + "</IRETURNVALUE>";
    }
    return fail(CMPI_RC_ERR_NOT_SUPPORTED, "operation " + m + " is not supported");
}

std::string Dispatcher::extrinsic(const CimRequest& req, const RequestInfo& info) {
    const std::string& ns = req.ns;
    if (!ops_.known_namespace(ns)) {
        return error_element({CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns});
    }
    Conversion conv;
    CmpiPtr<CMPIObjectPath> op = to_cmpi_path(req.target, ns, repo_, conv);
    CmpiPtr<CMPIArgs> in = conv.ok ? to_cmpi_args(req.params, ns, req.target.class_name, req.method, repo_, conv)
                                   : nullptr;
    if (!conv.ok) return error_element({CMPI_RC_ERR_INVALID_PARAMETER, conv.error});
    CmpiPtr<CMPIArgs> out_args(native_new_CMPIArgs(nullptr));
    CmpiPtr<CMPIResult> result(native_new_CMPIResult(nullptr));
    CmpiPtr<CMPIContext> ctx = make_request_context(info.principal, 0);
    CMPIStatus st = ops_.invoke_method(ctx.get(), op.get(), req.method.c_str(), in.get(), out_args.get(),
                                       result.get());
    if (st.rc != CMPI_RC_OK) return error_element(from_status(st));
    release_msg(st);
    std::string out;
    if (native_result_count(result.get()) > 0) {
        CMPIData d = native_result_at(result.get(), 0);
        std::string_view type = cmpi_type_name(d.type);
        out += "<RETURNVALUE PARAMTYPE=\"";
        out += type.empty() ? "string" : type;
        out += "\">";
        write_value(out, d);
        out += "</RETURNVALUE>";
    }
    CMPICount n = out_args->ft->getArgCount(out_args.get(), nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString* name = nullptr;
        CMPIData d = out_args->ft->getArgAt(out_args.get(), i, &name, nullptr);
        out += "<PARAMVALUE NAME=\"";
        xml_escape(out, name && name->hdl ? static_cast<const char*>(name->hdl) : "");
        out += "\" PARAMTYPE=\"";
        std::string_view type = cmpi_type_name(d.type);
        out += type.empty() ? "string" : type;
        out += "\">";
        write_value(out, d);
        out += "</PARAMVALUE>";
    }
    return out;
}

}  // namespace xcu::cimom
