#include "cimom/dispatcher.h"

#include "xcunative/objects.h"

#include <array>
#include <optional>

#include "cimom/cimxml_class.h"
#include "cimom/context.h"
#include "cimom/request_arena.h"
#include "cimom/retype.h"
#include "xcucimxml/cimxml.h"

namespace xcu::cimom {

namespace {

using xcu::cimxml::ReturnForm;

// A CIM error to be answered as an ERROR element.
struct CimError {
    int code;
    std::string text;
};

CimError from_status(const CMPIStatus &st) {
    std::string text = (st.msg && st.msg->hdl) ? static_cast<const char *>(st.msg->hdl) : "";
    if (st.msg)
        st.msg->ft->release(st.msg);
    return {st.rc, text};
}

void release_msg(const CMPIStatus &st) {
    if (st.msg)
        st.msg->ft->release(st.msg);
}

std::string error_answer(const xcu::cimxml::Request &req, const CimError &e) {
    // Codes beyond the CIM status codes (the broker's own) become FAILED.
    int code = (e.code < 1 || e.code > 17) ? CMPI_RC_ERR_FAILED : e.code;
    std::string out;
    xcu::cimxml::encode_error_response(
        out, req.id, req.kind, req.method, static_cast<CMPIrc>(code),
        e.text.empty() ? cim_status_text(code) : std::string_view(e.text));
    return out;
}

std::string text_of(const CMPIString *s) {
    return (s && s->hdl) ? static_cast<const char *>(s->hdl) : "";
}

// The named parameter of the request, when it was sent.
std::optional<CMPIData> param(const xcu::cimxml::Request &req, const char *name) {
    if (!req.params)
        return std::nullopt;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    CMPIData d = req.params->ft->getArg(req.params.get(), name, &st);
    if (st.rc != CMPI_RC_OK)
        return std::nullopt;
    return d;
}

bool is_null(const std::optional<CMPIData> &d) { return !d || (d->state & CMPI_nullValue); }

bool flag(const xcu::cimxml::Request &req, const char *name, bool def, CimError &err) {
    std::optional<CMPIData> p = param(req, name);
    if (is_null(p))
        return def;
    if (p->type != CMPI_boolean) {
        err = {CMPI_RC_ERR_INVALID_PARAMETER, std::string(name) + " must be TRUE or FALSE"};
        return def;
    }
    return p->value.boolean != 0;
}

std::string text_param(const xcu::cimxml::Request &req, const char *name) {
    std::optional<CMPIData> p = param(req, name);
    return !is_null(p) && p->type == CMPI_string ? text_of(p->value.string) : "";
}

std::string class_param(const xcu::cimxml::Request &req, const char *name) {
    std::optional<CMPIData> p = param(req, name);
    if (is_null(p))
        return "";
    if (p->type == CMPI_ref && p->value.ref)
        return path_class(p->value.ref);
    return p->type == CMPI_string ? text_of(p->value.string) : "";
}

// PropertyList as a null-terminated list (nullptr for "all").
struct PropertyList {
    std::vector<std::string> names;
    std::vector<const char *> ptrs;
    bool present = false;
    const char **get() { return present ? ptrs.data() : nullptr; }
    void seal() {
        present = true;
        for (const auto &n : names) ptrs.push_back(n.c_str());
        ptrs.push_back(nullptr);
    }
};

PropertyList property_list(const xcu::cimxml::Request &req) {
    PropertyList pl;
    std::optional<CMPIData> p = param(req, "PropertyList");
    if (is_null(p))
        return pl;
    if (p->type == CMPI_string) {
        pl.names.push_back(text_of(p->value.string));
    } else if (p->type == CMPI_stringA && p->value.array) {
        CMPICount n = p->value.array->ft->getSize(p->value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIData e = p->value.array->ft->getElementAt(p->value.array, i, nullptr);
            if (!(e.state & CMPI_nullValue))
                pl.names.push_back(text_of(e.value.string));
        }
    }
    pl.seal();
    return pl;
}

CMPIFlags invocation_flags(bool local_only, bool deep, bool qualifiers, bool origin) {
    CMPIFlags f = 0;
    if (local_only)
        f |= CMPI_FLAG_LocalOnly;
    if (deep)
        f |= CMPI_FLAG_DeepInheritance;
    if (qualifiers)
        f |= CMPI_FLAG_IncludeQualifiers;
    if (origin)
        f |= CMPI_FLAG_IncludeClassOrigin;
    return f;
}

// What a provider returned, as the items of an answer: only those of the
// answer's kind, with the request's namespace where the provider left it out.
class Items {
   public:
    Items(const CMPIResult *result, const std::string &ns) : result_(result), ns_(ns) {}

    std::vector<CMPIData> instances() {
        std::vector<CMPIData> out;
        for (CMPICount i = 0; i < native_result_count(result_); ++i) {
            CMPIData d = native_result_at(result_, i);
            if (d.type != CMPI_instance || !d.value.inst)
                continue;
            CmpiPtr<CMPIObjectPath> op(d.value.inst->ft->getObjectPath(d.value.inst, nullptr));
            if (op && path_namespace(op.get()).empty()) {
                CmpiPtr<CMPIInstance> copy(d.value.inst->ft->clone(d.value.inst, nullptr));
                if (!copy)
                    continue;
                op->ft->setNameSpace(op.get(), ns_.c_str());
                copy->ft->setObjectPath(copy.get(), op.get());
                d.value.inst = copy.get();
                instances_.push_back(std::move(copy));
            }
            out.push_back(d);
        }
        return out;
    }

    std::vector<CMPIData> paths() {
        std::vector<CMPIData> out;
        for (CMPICount i = 0; i < native_result_count(result_); ++i) {
            CMPIData d = native_result_at(result_, i);
            if (d.type != CMPI_ref || !d.value.ref)
                continue;
            if (path_namespace(d.value.ref).empty()) {
                CmpiPtr<CMPIObjectPath> copy(d.value.ref->ft->clone(d.value.ref, nullptr));
                if (!copy)
                    continue;
                copy->ft->setNameSpace(copy.get(), ns_.c_str());
                d.value.ref = copy.get();
                paths_.push_back(std::move(copy));
            }
            out.push_back(d);
        }
        return out;
    }

   private:
    const CMPIResult *result_;
    const std::string &ns_;
    std::vector<CmpiPtr<CMPIInstance>> instances_;
    std::vector<CmpiPtr<CMPIObjectPath>> paths_;
};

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
        "The operation cannot be invoked on this class because one or more instances of this class "
        "exist",
        "The operation cannot be invoked because the specified superclass does not exist",
        "The operation cannot be invoked because an object already exists",
        "The specified property does not exist",
        "The value supplied is not compatible with the type",
        "The query language is not recognized or supported",
        "The query is not valid for the specified query language",
        "The extrinsic method cannot be invoked",
        "The specified extrinsic method does not exist",
    };
    return code >= 0 && code < static_cast<int>(kTexts.size()) ? kTexts[static_cast<size_t>(code)]
                                                               : kTexts[1];
}

Dispatcher::Dispatcher(const ClassRepository &repo, Operations &ops, Logger &log)
    : repo_(repo), ops_(ops), log_(log) {}

HttpAnswer Dispatcher::handle(std::string_view body, const RequestInfo &info) {
    RequestArena arena;
    HttpAnswer a;
    if (!iequals(info.cim_operation, "MethodCall")) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "unsupported-operation");
        return a;
    }
    // Values without a type of their own stay text: the repository types them.
    xcu::cimxml::RequestOptions options;
    options.untyped = xcu::cimxml::Untyped::Text;
    xcu::cimxml::Request req;
    xcu::cimxml::Status st = xcu::cimxml::decode_request(body, req, options);
    // A value that does not read as its type, or a fault the module leaves to
    // an ERROR, is answered as one once the call is known.
    bool answerable = !st.ok() && !req.method.empty() &&
                      (st.rc == CMPI_RC_ERR_TYPE_MISMATCH || st.cim_error.empty());
    if (!st.ok() && !answerable) {
        log_.warning("refused a request that is not CIM-XML: " + st.description +
                     (st.cim_error.empty() ? "" : " (" + st.cim_error + ")"));
        a.status = 400;
        a.headers.emplace_back("CIMError", "request-not-well-formed");
        return a;
    }
    if (!info.cim_method.empty() && !iequals(info.cim_method, req.method)) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "header-mismatch");
        return a;
    }
    a.headers.emplace_back("CIMOperation", "MethodResponse");
    if (answerable) {
        int code = st.rc == CMPI_RC_ERR_TYPE_MISMATCH ? CMPI_RC_ERR_INVALID_PARAMETER : st.rc;
        a.body = error_answer(req, {code, st.description});
    } else {
        a.body = req.kind == xcu::cimxml::CallKind::Intrinsic ? intrinsic(req, info)
                                                              : extrinsic(req, info);
    }
    return a;
}

std::string Dispatcher::intrinsic(const xcu::cimxml::Request &req, const RequestInfo &info) {
    const std::string &ns = req.name_space;
    const std::string &m = req.method;
    CimError err{0, ""};
    auto fail = [&](int code, std::string text) {
        return error_answer(req, {code, std::move(text)});
    };

    bool local_only = flag(req, "LocalOnly", true, err);
    bool qualifiers = flag(req, "IncludeQualifiers", true, err);
    bool origin = flag(req, "IncludeClassOrigin", false, err);
    bool deep_default = iequals(m, "EnumerateInstances");
    bool deep = flag(req, "DeepInheritance", deep_default, err);
    if (err.code)
        return error_answer(req, err);
    if (!ops_.known_namespace(ns))
        return fail(CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns);

    xcu::cimxml::EncodeOptions options;
    options.include_qualifiers = qualifiers;
    options.include_class_origin = origin;
    options.host = info.host;
    auto answer = [&](ReturnForm form, const std::vector<CMPIData> &items,
                      const std::vector<xcu::cimxml::CimClass> &classes = {}) {
        std::string out;
        xcu::cimxml::Status st =
            xcu::cimxml::encode_imethod_response(out, req.id, m, form, items, classes, options);
        return st.ok() ? out : fail(st.rc, st.description);
    };

    // ---- Class operations: the repository ----
    if (iequals(m, "GetClass")) {
        std::string cls = class_param(req, "ClassName");
        ClassQuery q;
        q.local_only = local_only;
        q.include_qualifiers = qualifiers;
        q.include_class_origin = origin;
        PropertyList pl = property_list(req);
        if (pl.present)
            q.property_list = pl.names;
        std::optional<CimClass> c = repo_.get_class(ns, cls, q);
        if (!c)
            return fail(CMPI_RC_ERR_NOT_FOUND, "no class " + cls + " in namespace " + ns);
        return answer(ReturnForm::Class, {}, {to_cimxml_class(*c)});
    }
    if (iequals(m, "EnumerateClasses") || iequals(m, "EnumerateClassNames")) {
        std::string cls = class_param(req, "ClassName");
        if (!cls.empty() && !repo_.find_class(ns, cls))
            return fail(CMPI_RC_ERR_INVALID_CLASS, "no class " + cls);
        bool names = iequals(m, "EnumerateClassNames");
        bool deep_classes = flag(req, "DeepInheritance", false, err);
        ClassQuery q;
        q.local_only = local_only;
        q.include_qualifiers = qualifiers;
        q.include_class_origin = origin;
        std::vector<std::string> subclasses = repo_.subclass_names(ns, cls, deep_classes);
        std::vector<CMPIData> items;
        std::vector<xcu::cimxml::CimClass> classes;
        for (const auto &name : subclasses) {
            if (names) {
                CMPIData d{};
                d.type = CMPI_chars;
                d.value.chars = const_cast<char *>(name.c_str());
                items.push_back(d);
            } else if (auto c = repo_.get_class(ns, name, q)) {
                classes.push_back(to_cimxml_class(*c));
            }
        }
        return answer(names ? ReturnForm::ClassNames : ReturnForm::Classes, items, classes);
    }

    // ---- Instance operations: the providers ----
    CmpiPtr<CMPIContext> ctx = make_request_context(
        info.principal, invocation_flags(local_only, deep, qualifiers, origin));
    CmpiPtr<CMPIResult> result(native_new_CMPIResult(nullptr));
    Items returned(result.get(), ns);
    std::string conv_error;
    PropertyList pl = property_list(req);
    auto path_param = [&](const char *name) -> CmpiPtr<CMPIObjectPath> {
        std::optional<CMPIData> p = param(req, name);
        if (is_null(p) || p->type != CMPI_ref || !p->value.ref) {
            conv_error = std::string("missing ") + name;
            return nullptr;
        }
        return retype_path(p->value.ref, ns, repo_, conv_error);
    };
    auto status_error = [&](const CMPIStatus &st) { return error_answer(req, from_status(st)); };

    if (iequals(m, "EnumerateInstances") || iequals(m, "EnumerateInstanceNames")) {
        std::string cls = class_param(req, "ClassName");
        CmpiPtr<CMPIObjectPath> cop(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr));
        bool names = iequals(m, "EnumerateInstanceNames");
        // Without deep inheritance only the properties of the class itself are sent.
        PropertyList shallow;
        const CimClass *c = repo_.find_class(ns, cls);
        if (!names && !deep && c) {
            for (const auto &p : c->properties) {
                bool listed = !pl.present;
                for (const auto &n : pl.names) listed = listed || iequals(n, p.name);
                if (listed)
                    shallow.names.push_back(p.name);
            }
            shallow.seal();
        }
        PropertyList &used = shallow.present ? shallow : pl;
        CMPIStatus st =
            names ? ops_.enumerate_instance_names(ctx.get(), cop.get(), result.get())
                  : ops_.enumerate_instances(ctx.get(), cop.get(), used.get(), result.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        if (names)
            return answer(ReturnForm::InstanceNames, returned.paths());
        options.property_list = used.get();
        return answer(ReturnForm::NamedInstances, returned.instances());
    }
    if (iequals(m, "GetInstance")) {
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        if (!op)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        CMPIStatus st = ops_.get_instance(ctx.get(), op.get(), pl.get(), result.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        std::vector<CMPIData> found = returned.instances();
        if (found.empty())
            return fail(CMPI_RC_ERR_NOT_FOUND, "");
        found.resize(1);
        options.property_list = pl.get();
        return answer(ReturnForm::Instance, found);
    }
    if (iequals(m, "CreateInstance")) {
        std::optional<CMPIData> p = param(req, "NewInstance");
        if (is_null(p) || p->type != CMPI_instance || !p->value.inst) {
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing NewInstance");
        }
        CmpiPtr<CMPIInstance> inst = retype_instance(p->value.inst, ns, repo_, conv_error);
        if (!inst)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        CmpiPtr<CMPIObjectPath> op(inst->ft->getObjectPath(inst.get(), nullptr));
        CMPIStatus st = ops_.create_instance(ctx.get(), op.get(), inst.get(), result.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        std::vector<CMPIData> made = returned.paths();
        if (made.empty()) {
            CMPIData d{};
            d.type = CMPI_ref;
            d.value.ref = op.get();
            made.push_back(d);
        }
        made.resize(1);
        return answer(ReturnForm::InstanceName, made);
    }
    if (iequals(m, "ModifyInstance")) {
        std::optional<CMPIData> p = param(req, "ModifiedInstance");
        CmpiPtr<CMPIObjectPath> given;
        if (!is_null(p) && p->type == CMPI_instance && p->value.inst) {
            given.reset(p->value.inst->ft->getObjectPath(p->value.inst, nullptr));
        }
        // A plain INSTANCE has no name to modify: only VALUE.NAMEDINSTANCE does.
        if (!given || given->ft->getKeyCount(given.get(), nullptr) == 0) {
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ModifiedInstance");
        }
        CmpiPtr<CMPIObjectPath> op = retype_path(given.get(), ns, repo_, conv_error);
        CmpiPtr<CMPIInstance> inst =
            op ? retype_instance(p->value.inst, ns, repo_, conv_error) : nullptr;
        if (!inst)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        inst->ft->setObjectPath(inst.get(), op.get());
        CMPIStatus st = ops_.modify_instance(ctx.get(), op.get(), inst.get(), pl.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        return answer(ReturnForm::Nothing, {});
    }
    if (iequals(m, "DeleteInstance")) {
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        if (!op)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        CMPIStatus st = ops_.delete_instance(ctx.get(), op.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        return answer(ReturnForm::Nothing, {});
    }
    if (iequals(m, "ExecQuery")) {
        std::string lang = text_param(req, "QueryLanguage");
        std::string query = text_param(req, "Query");
        CmpiPtr<CMPIObjectPath> nsp(native_new_CMPIObjectPath(ns.c_str(), nullptr, nullptr));
        CMPIStatus st =
            ops_.exec_query(ctx.get(), nsp.get(), query.c_str(), lang.c_str(), result.get());
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        return answer(ReturnForm::ObjectsWithPath, returned.instances());
    }
    if (iequals(m, "GetProperty") || iequals(m, "SetProperty")) {
        // Answered through GetInstance and ModifyInstance of the one property.
        CmpiPtr<CMPIObjectPath> op = path_param("InstanceName");
        std::string name = text_param(req, "PropertyName");
        if (!op || name.empty()) {
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, op ? "missing PropertyName" : conv_error);
        }
        const char *only[] = {name.c_str(), nullptr};
        if (iequals(m, "GetProperty")) {
            CMPIStatus st = ops_.get_instance(ctx.get(), op.get(), only, result.get());
            if (st.rc != CMPI_RC_OK)
                return status_error(st);
            release_msg(st);
            for (const CMPIData &d : returned.instances()) {
                CMPIStatus prc{CMPI_RC_OK, nullptr};
                CMPIData v = d.value.inst->ft->getProperty(d.value.inst, name.c_str(), &prc);
                if (prc.rc != CMPI_RC_OK)
                    return fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
                return answer(ReturnForm::Value, {v});
            }
            return fail(CMPI_RC_ERR_NOT_FOUND, "");
        }
        const CimClass *c = repo_.find_class(ns, path_class(op.get()));
        if (c && !c->find_property(name))
            return fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
        // The new value, typed as the class declares the property.
        CmpiPtr<CMPIInstance> given(native_new_CMPIInstance(op.get(), nullptr));
        std::optional<CMPIData> nv = param(req, "NewValue");
        if (!is_null(nv)) {
            given->ft->setProperty(given.get(), name.c_str(), &nv->value, nv->type);
        } else {
            given->ft->setProperty(given.get(), name.c_str(), nullptr, CMPI_string);
        }
        CmpiPtr<CMPIInstance> inst = retype_instance(given.get(), ns, repo_, conv_error);
        if (!inst)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        inst->ft->setObjectPath(inst.get(), op.get());
        CMPIStatus st = ops_.modify_instance(ctx.get(), op.get(), inst.get(), only);
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        return answer(ReturnForm::Nothing, {});
    }
    bool assoc = iequals(m, "Associators"), assoc_names = iequals(m, "AssociatorNames");
    bool refs = iequals(m, "References"), ref_names = iequals(m, "ReferenceNames");
    if (assoc || assoc_names || refs || ref_names) {
        std::optional<CMPIData> p = param(req, "ObjectName");
        if (is_null(p) || p->type != CMPI_ref || !p->value.ref) {
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ObjectName");
        }
        if (p->value.ref->ft->getKeyCount(p->value.ref, nullptr) == 0) {
            return fail(CMPI_RC_ERR_NOT_SUPPORTED,
                        "association traversal of classes is not supported");
        }
        CmpiPtr<CMPIObjectPath> op = retype_path(p->value.ref, ns, repo_, conv_error);
        if (!op)
            return fail(CMPI_RC_ERR_INVALID_PARAMETER, conv_error);
        std::string assoc_class = class_param(req, "AssocClass");
        std::string result_class = class_param(req, "ResultClass");
        std::string role = text_param(req, "Role");
        std::string result_role = text_param(req, "ResultRole");
        auto opt = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
        CMPIStatus st{};
        if (assoc) {
            st = ops_.associators(ctx.get(), op.get(), opt(assoc_class), opt(result_class),
                                  opt(role), opt(result_role), pl.get(), result.get());
        } else if (assoc_names) {
            st = ops_.associator_names(ctx.get(), op.get(), opt(assoc_class), opt(result_class),
                                       opt(role), opt(result_role), result.get());
        } else if (refs) {
            st = ops_.references(ctx.get(), op.get(), opt(result_class), opt(role), pl.get(),
                                 result.get());
        } else {
            st = ops_.reference_names(ctx.get(), op.get(), opt(result_class), opt(role),
                                      result.get());
        }
        if (st.rc != CMPI_RC_OK)
            return status_error(st);
        release_msg(st);
        if (assoc_names || ref_names)
            return answer(ReturnForm::ObjectPaths, returned.paths());
        options.property_list = pl.get();
        return answer(ReturnForm::ObjectsWithPath, returned.instances());
    }
    return fail(CMPI_RC_ERR_NOT_SUPPORTED, "operation " + m + " is not supported");
}

std::string Dispatcher::extrinsic(const xcu::cimxml::Request &req, const RequestInfo &info) {
    const std::string &ns = req.name_space;
    if (!ops_.known_namespace(ns)) {
        return error_answer(req, {CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns});
    }
    std::string conv_error;
    CmpiPtr<CMPIObjectPath> op = retype_path(req.target.get(), ns, repo_, conv_error);
    CmpiPtr<CMPIArgs> in =
        op ? retype_args(req.params.get(), ns, path_class(op.get()), req.method, repo_, conv_error)
           : nullptr;
    if (!in)
        return error_answer(req, {CMPI_RC_ERR_INVALID_PARAMETER, conv_error});
    CmpiPtr<CMPIArgs> out_args(native_new_CMPIArgs(nullptr));
    CmpiPtr<CMPIResult> result(native_new_CMPIResult(nullptr));
    CmpiPtr<CMPIContext> ctx = make_request_context(info.principal, 0);
    CMPIStatus st = ops_.invoke_method(ctx.get(), op.get(), req.method.c_str(), in.get(),
                                       out_args.get(), result.get());
    if (st.rc != CMPI_RC_OK)
        return error_answer(req, from_status(st));
    release_msg(st);
    CMPIData ret{};
    ret.state = CMPI_badValue;
    if (native_result_count(result.get()) > 0)
        ret = native_result_at(result.get(), 0);
    std::string out;
    xcu::cimxml::Status enc =
        xcu::cimxml::encode_method_response(out, req.id, req.method, ret, out_args.get());
    return enc.ok() ? out : error_answer(req, {enc.rc, enc.description});
}

}  // namespace xcu::cimom
