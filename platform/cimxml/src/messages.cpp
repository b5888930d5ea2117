// The MESSAGE envelope: requests (IMETHODCALL, METHODCALL) and responses
// (IMETHODRESPONSE, METHODRESPONSE, ERROR), both ways.
#include "internal.hpp"

#include "xcunative.h"

#include <charconv>
#include <cstring>

namespace xcucimxml {

using namespace detail;

namespace {

constexpr const char *kInvalid = "request-not-valid";

bool is(pugi::xml_node n, const char *name) { return std::strcmp(n.name(), name) == 0; }

bool oneOf(std::string_view name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (sameName(name, n))
            return true;
    return false;
}

bool isBooleanParam(std::string_view name) {
    return oneOf(name, {"LocalOnly", "DeepInheritance", "IncludeQualifiers", "IncludeClassOrigin"});
}

void header(std::string &out, std::string_view id) {
    out +=
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" "
        "DTDVERSION=\"2.0\"><MESSAGE ID=\"";
    appendEscaped(out, id, true);
    out += "\" PROTOCOLVERSION=\"1.0\">";
}

void footer(std::string &out, const char *simple) {
    out += "</";
    out += simple;
    out += "></MESSAGE></CIM>\n";
}

CMPICount keyCount(const CMPIObjectPath *op) { return op ? op->ft->getKeyCount(op, nullptr) : 0; }

std::string_view classNameOf(const CMPIData &d) {
    if (d.type == CMPI_ref && d.value.ref)
        return text_of(d.value.ref->ft->getClassName(d.value.ref, nullptr));
    if (d.type == CMPI_string)
        return text_of(d.value.string);
    if (d.type == CMPI_chars && d.value.chars)
        return d.value.chars;
    fail(CMPI_RC_ERR_INVALID_PARAMETER,
         "CIM-XML: a class name that is neither a path nor a string");
}

const CMPIObjectPath *refOf(const CMPIData &d, std::string_view what) {
    if (d.type != CMPI_ref || (d.state & CMPI_nullValue) || d.value.ref == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER,
             "CIM-XML: " + std::string(what) + " is not an object path");
    return d.value.ref;
}

const CMPIInstance *instanceOf(const CMPIData &d, std::string_view what) {
    if (d.type != CMPI_instance || (d.state & CMPI_nullValue) || d.value.inst == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER,
             "CIM-XML: " + std::string(what) + " is not an instance");
    return d.value.inst;
}

void iparam(Writer &w, std::string_view name, const CMPIData &d) {
    w.openWith("IPARAMVALUE", "NAME", name);
    if (!(d.state & CMPI_nullValue)) {
        if (oneOf(name, {"ClassName", "AssocClass", "ResultClass"}))
            w.className(classNameOf(d));
        else if (sameName(name, "InstanceName"))
            w.instanceName(refOf(d, name));
        else if (sameName(name, "ObjectName") && keyCount(refOf(d, name)) == 0)
            w.className(classNameOf(d));
        else if (sameName(name, "ObjectName"))
            w.instanceName(refOf(d, name));
        else if (sameName(name, "ModifiedInstance"))
            w.namedInstance(instanceOf(d, name));
        else if (d.type == CMPI_instance)
            w.instance(instanceOf(d, name));
        else
            w.value(d);
    }
    w.close("IPARAMVALUE");
}

template <class Fn>
void eachArg(const CMPIArgs *args, Fn fn) {
    if (args == nullptr)
        return;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = args->ft->getArgCount(args, &st);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = args->ft->getArgAt(args, i, &name, &st);
        if (st.rc != CMPI_RC_OK || name == nullptr)
            fail(CMPI_RC_ERR_FAILED, "CIM-XML: an argument that cannot be read");
        fn(text_of(name), d);
    }
}

void addArg(CMPIArgs *args, const std::string &name, const OwnedData &d) {
    const CMPIData &data = d.get();
    const CMPIValue *v = (data.state & CMPI_nullValue) ? nullptr : &data.value;
    const CMPIStatus st = args->ft->addArg(args, name.c_str(), v, data.type);
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: parameter " + name + " not stored");
}

// The major number of a version attribute, when it has one.
void checkVersion(pugi::xml_node n, const char *name, const char *major, const char *cimError) {
    const char *v = attr(n, name);
    if (v != nullptr && std::strncmp(v, major, std::strlen(major)) != 0)
        fail(CMPI_RC_ERR_NOT_SUPPORTED,
             std::string("CIM-XML: ") + name + " " + v + " is not supported", cimError);
}

pugi::xml_node envelope(pugi::xml_document &doc, const char *simple, std::string &id) {
    const pugi::xml_node cim = doc.document_element();
    if (!is(cim, "CIM"))
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: the document is not a CIM message", kInvalid);
    checkVersion(cim, "CIMVERSION", "2.", "unsupported-cim-version");
    checkVersion(cim, "DTDVERSION", "2.", "unsupported-dtd-version");
    const pugi::xml_node msg = child(cim, "MESSAGE");
    id = requiredAttr(msg, "ID");
    checkVersion(msg, "PROTOCOLVERSION", "1.", "unsupported-protocol-version");
    for (pugi::xml_node c : elements(msg))
        if (is(c, "MULTIREQ") || is(c, "MULTIRSP"))
            fail(CMPI_RC_ERR_NOT_SUPPORTED,
                 std::string("CIM-XML: ") + c.name() + " is not supported",
                 "multiple-requests-unsupported");
    const pugi::xml_node body = child(msg, simple);
    const std::vector<pugi::xml_node> calls = elements(body);
    if (calls.size() != 1)
        fail(CMPI_RC_ERR_FAILED,
             std::string("CIM-XML: ") + simple + " must hold exactly one element", kInvalid);
    return calls[0];
}

OwnedData decodeIParam(Reader &r, pugi::xml_node ip, const std::string &name) {
    const std::vector<pugi::xml_node> kids = elements(ip);
    if (kids.empty()) {
        CMPIData d{};
        d.state = CMPI_nullValue;
        return OwnedData::take(d);
    }
    if (kids.size() > 1)
        fail(CMPI_RC_ERR_INVALID_PARAMETER,
             "CIM-XML: IPARAMVALUE " + name + " holds more than one value", kInvalid);
    const pugi::xml_node c = kids[0];
    if (is(c, "VALUE"))
        return r.value(c,
                       isBooleanParam(name) ? static_cast<CMPIType>(CMPI_boolean)
                                            : static_cast<CMPIType>(CMPI_string),
                       false);
    if (is(c, "VALUE.ARRAY"))
        return r.valueArray(c, CMPI_string, false);
    if (is(c, "VALUE.REFERENCE"))
        return OwnedData::take([&] {
            CMPIData d{};
            d.type = CMPI_ref;
            d.value.ref = r.valueReference(c).release();
            return d;
        }());
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME"))
        return r.className(c);
    if (is(c, "INSTANCE") || is(c, "VALUE.NAMEDINSTANCE")) {
        Owned<CMPIObjectPath> path;
        pugi::xml_node inst = c;
        if (is(c, "VALUE.NAMEDINSTANCE")) {
            path = r.path(child(c, "INSTANCENAME"));
            inst = child(c, "INSTANCE");
        }
        CMPIData d{};
        d.type = CMPI_instance;
        d.value.inst = r.instance(inst, path.get()).release();
        return OwnedData::take(d);
    }
    fail(CMPI_RC_ERR_NOT_SUPPORTED,
         std::string("CIM-XML: ") + c.name() + " parameters are not supported", "");
}

CMPIrc codeOf(pugi::xml_node err) {
    const std::string code = requiredAttr(err, "CODE");
    int v = 0;
    auto r = std::from_chars(code.data(), code.data() + code.size(), v);
    if (r.ec != std::errc() || r.ptr != code.data() + code.size() || v <= 0)
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: ERROR CODE '" + code + "' is not a CIM status code");
    // A code beyond what CMPIrc holds (a vendor's) is still an error answer.
    if (v > 255)
        return CMPI_RC_ERR_FAILED;
    return static_cast<CMPIrc>(v);
}

// IRETURNVALUE content, element by element.
void returnItem(Reader &r, pugi::xml_node c, Response &out) {
    auto addInstance = [&](pugi::xml_node pathNode, pugi::xml_node instNode) {
        Owned<CMPIObjectPath> path = pathNode ? r.path(pathNode) : Owned<CMPIObjectPath>();
        CMPIData d{};
        d.type = CMPI_instance;
        d.value.inst = r.instance(instNode, path.get()).release();
        out.items.push_back(OwnedData::take(d));
    };
    auto addPath = [&](pugi::xml_node p) {
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = r.path(p).release();
        out.items.push_back(OwnedData::take(d));
    };
    auto pair = [&](pugi::xml_node holder) {
        const std::vector<pugi::xml_node> kids = elements(holder);
        if (kids.size() == 1 && is(kids[0], "CLASS")) {
            out.classes.push_back(r.klass(kids[0]));
        } else if (kids.size() == 1 && is(kids[0], "INSTANCE")) {
            addInstance(pugi::xml_node(), kids[0]);
        } else if (kids.size() == 2 && is(kids[1], "CLASS")) {
            out.classes.push_back(r.klass(kids[1]));
        } else if (kids.size() == 2 && is(kids[1], "INSTANCE")) {
            addInstance(kids[0], kids[1]);
        } else {
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + holder.name() + " is malformed");
        }
    };
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME") || is(c, "OBJECTPATH"))
        addPath(c);
    else if (is(c, "VALUE.REFERENCE"))
        addPath(elements(c).empty() ? c : elements(c)[0]);
    else if (is(c, "INSTANCE"))
        addInstance(pugi::xml_node(), c);
    else if (is(c, "CLASS"))
        out.classes.push_back(r.klass(c));
    else if (is(c, "VALUE.NAMEDINSTANCE") || is(c, "VALUE.OBJECTWITHPATH") ||
             is(c, "VALUE.INSTANCEWITHPATH") || is(c, "VALUE.OBJECTWITHLOCALPATH") ||
             is(c, "VALUE.OBJECT") || is(c, "VALUE.NAMEDOBJECT"))
        pair(c);
    else if (is(c, "VALUE"))
        out.items.push_back(r.value(c, CMPI_null, false));
    else if (is(c, "VALUE.ARRAY"))
        out.items.push_back(r.valueArray(c, CMPI_null, false));
    else
        fail(CMPI_RC_ERR_NOT_SUPPORTED,
             std::string("CIM-XML: ") + c.name() + " in IRETURNVALUE is not supported");
}

}  // namespace

Status decodeRequest(std::string_view xml, Request &out, const Limits &limits) {
    RequestOptions options;
    options.limits = limits;
    return decodeRequest(xml, out, options);
}

Status decodeRequest(std::string_view xml, Request &out, const RequestOptions &options) {
    const Limits &limits = options.limits;
    Request req;
    bool callRead = false;
    const Status st = guarded([&] {
        pugi::xml_document doc;
        Reader(limits, {}).load(doc, xml, 0, kInvalid);
        const pugi::xml_node call = envelope(doc, "SIMPLEREQ", req.id);
        req.method = requiredAttr(call, "NAME");
        Owned<CMPIArgs> params(native_new_CMPIArgs(nullptr));
        if (!params)
            fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
        if (is(call, "IMETHODCALL")) {
            req.kind = CallKind::Intrinsic;
            req.nameSpace =
                Reader(limits, {}).localNamespacePath(child(call, "LOCALNAMESPACEPATH"));
            callRead = true;
            Reader r(limits, req.nameSpace, options.untyped);
            for (pugi::xml_node c : elements(call)) {
                if (is(c, "LOCALNAMESPACEPATH") || is(c, "RESPONSEDESTINATION"))
                    continue;
                if (!is(c, "IPARAMVALUE"))
                    fail(CMPI_RC_ERR_FAILED,
                         std::string("CIM-XML: unexpected ") + c.name() + " in IMETHODCALL",
                         kInvalid);
                const std::string name = requiredAttr(c, "NAME");
                addArg(params.get(), name, decodeIParam(r, c, name));
            }
        } else if (is(call, "METHODCALL")) {
            req.kind = CallKind::Extrinsic;
            Reader r(limits, {}, options.untyped);
            std::vector<pugi::xml_node> paramNodes;
            for (pugi::xml_node c : elements(call)) {
                if (is(c, "LOCALINSTANCEPATH") || is(c, "LOCALCLASSPATH")) {
                    if (req.target)
                        fail(CMPI_RC_ERR_FAILED, "CIM-XML: METHODCALL with two targets", kInvalid);
                    const std::vector<pugi::xml_node> kids = elements(c);
                    if (!kids.empty() && is(kids[0], "LOCALNAMESPACEPATH")) {
                        req.nameSpace = r.localNamespacePath(kids[0]);
                        callRead = true;
                    }
                    req.target = r.path(c);
                } else if (is(c, "PARAMVALUE")) {
                    paramNodes.push_back(c);
                } else if (!is(c, "RESPONSEDESTINATION")) {
                    fail(CMPI_RC_ERR_FAILED,
                         std::string("CIM-XML: unexpected ") + c.name() + " in METHODCALL",
                         kInvalid);
                }
            }
            if (!req.target)
                fail(CMPI_RC_ERR_FAILED,
                     "CIM-XML: METHODCALL without LOCALINSTANCEPATH or LOCALCLASSPATH", kInvalid);
            Reader pr(limits, req.nameSpace, options.untyped);
            for (pugi::xml_node c : paramNodes)
                addArg(params.get(), requiredAttr(c, "NAME"), pr.paramValue(c));
        } else {
            fail(CMPI_RC_ERR_FAILED,
                 std::string("CIM-XML: unexpected ") + call.name() + " in SIMPLEREQ", kInvalid);
        }
        req.params = std::move(params);
    });
    if (st.ok()) {
        out = std::move(req);
    } else if (callRead) {
        out = Request{};
        out.id = std::move(req.id);
        out.kind = req.kind;
        out.method = std::move(req.method);
        out.nameSpace = std::move(req.nameSpace);
    }
    return st;
}

Status encodeRequest(const Request &req, std::string &out) {
    return guarded([&] {
        std::string xml;
        EncodeOptions opt;
        Writer w(xml, opt);
        header(xml, req.id);
        xml += "<SIMPLEREQ>";
        if (req.kind == CallKind::Intrinsic) {
            w.openWith("IMETHODCALL", "NAME", req.method);
            w.localNamespacePath(req.nameSpace);
            eachArg(req.params.get(),
                    [&](std::string_view name, const CMPIData &d) { iparam(w, name, d); });
            w.close("IMETHODCALL");
        } else {
            if (!req.target)
                fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a method call without a target");
            Owned<CMPIObjectPath> target(req.target->ft->clone(req.target.get(), nullptr));
            if (!target)
                fail(CMPI_RC_ERR_FAILED, "CIM-XML: the target path cannot be copied");
            if (text_of(target->ft->getNameSpace(target.get(), nullptr)).empty())
                target->ft->setNameSpace(target.get(), req.nameSpace.c_str());
            w.openWith("METHODCALL", "NAME", req.method);
            if (keyCount(target.get()) > 0)
                w.localInstancePath(target.get());
            else
                w.localClassPath(target.get());
            eachArg(req.params.get(),
                    [&](std::string_view name, const CMPIData &d) { w.paramValue(name, d); });
            w.close("METHODCALL");
        }
        footer(xml, "SIMPLEREQ");
        out = std::move(xml);
    });
}

Status encodeIMethodResponse(std::string &out, std::string_view id, std::string_view method,
                             ReturnForm form, std::span<const CMPIData> items,
                             std::span<const CimClass> classes, const EncodeOptions &options) {
    return guarded([&] {
        std::string xml;
        Writer w(xml, options);
        header(xml, id);
        xml += "<SIMPLERSP>";
        w.openWith("IMETHODRESPONSE", "NAME", method);
        w.open("IRETURNVALUE");
        auto exactlyOne = [](std::size_t n, const char *what) {
            if (n != 1)
                fail(CMPI_RC_ERR_INVALID_PARAMETER,
                     std::string("CIM-XML: ") + what + " answers hold exactly one item");
        };
        switch (form) {
            case ReturnForm::Nothing:
                break;
            case ReturnForm::ClassNames:
                for (const CMPIData &d : items) w.className(classNameOf(d));
                break;
            case ReturnForm::Class:
                exactlyOne(classes.size(), "GetClass");
                w.klass(classes[0]);
                break;
            case ReturnForm::Classes:
                for (const CimClass &c : classes) w.klass(c);
                break;
            case ReturnForm::InstanceName:
                exactlyOne(items.size(), "CreateInstance");
                w.instanceName(refOf(items[0], "the new instance's name"));
                break;
            case ReturnForm::InstanceNames:
                for (const CMPIData &d : items) w.instanceName(refOf(d, "an instance name"));
                break;
            case ReturnForm::NamedInstances:
                for (const CMPIData &d : items)
                    w.namedInstance(instanceOf(d, "an enumerated item"));
                break;
            case ReturnForm::Instance:
                exactlyOne(items.size(), "GetInstance");
                w.instance(instanceOf(items[0], "the instance"));
                break;
            case ReturnForm::ObjectsWithPath:
                for (const CMPIData &d : items)
                    w.objectWithPath(instanceOf(d, "an associated object"));
                break;
            case ReturnForm::ObjectPaths:
                for (const CMPIData &d : items) {
                    w.open("OBJECTPATH");
                    w.instancePath(refOf(d, "an object path"));
                    w.close("OBJECTPATH");
                }
                break;
            case ReturnForm::Value:
                exactlyOne(items.size(), "GetProperty");
                w.value(items[0]);
                break;
        }
        w.close("IRETURNVALUE");
        w.close("IMETHODRESPONSE");
        footer(xml, "SIMPLERSP");
        out = std::move(xml);
    });
}

Status encodeMethodResponse(std::string &out, std::string_view id, std::string_view method,
                            const CMPIData &returnValue, const CMPIArgs *outParams) {
    return guarded([&] {
        std::string xml;
        EncodeOptions opt;
        Writer w(xml, opt);
        header(xml, id);
        xml += "<SIMPLERSP>";
        w.openWith("METHODRESPONSE", "NAME", method);
        if (!(returnValue.state & CMPI_badValue))
            w.returnValue(returnValue);
        eachArg(outParams,
                [&](std::string_view name, const CMPIData &d) { w.paramValue(name, d); });
        w.close("METHODRESPONSE");
        footer(xml, "SIMPLERSP");
        out = std::move(xml);
    });
}

void encodeErrorResponse(std::string &out, std::string_view id, CallKind kind,
                         std::string_view method, CMPIrc code,
                         std::string_view description) noexcept {
    // CMPI-only codes (unload answers, invalid handle, system errors) are not
    // CIM status codes: they travel as a general failure.
    const int cimCode = code >= CMPI_RC_ERR_FAILED && code <= CMPI_RC_ERR_METHOD_NOT_FOUND
                            ? code
                            : CMPI_RC_ERR_FAILED;
    const char *element = kind == CallKind::Intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE";
    try {
        out.clear();
        header(out, id);
        out += "<SIMPLERSP><";
        out += element;
        out += " NAME=\"";
        appendEscaped(out, method, true);
        out += "\"><ERROR CODE=\"" + std::to_string(cimCode) + "\" DESCRIPTION=\"";
        appendEscaped(out, description, true);
        out += "\"/></";
        out += element;
        out += '>';
        footer(out, "SIMPLERSP");
    } catch (...) {
        out.clear();
    }
}

Status decodeResponse(std::string_view xml, Response &out, const DecodeOptions &options) {
    return guarded([&] {
        Response rsp;
        Reader r(options.limits, options.defaultNamespace);
        pugi::xml_document doc;
        r.load(doc, xml, 0, "");
        const pugi::xml_node answer = envelope(doc, "SIMPLERSP", rsp.id);
        rsp.method = requiredAttr(answer, "NAME");
        rsp.outParams.reset(native_new_CMPIArgs(nullptr));
        if (!rsp.outParams)
            fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
        const bool intrinsic = is(answer, "IMETHODRESPONSE");
        if (!intrinsic && !is(answer, "METHODRESPONSE"))
            fail(CMPI_RC_ERR_FAILED,
                 std::string("CIM-XML: unexpected ") + answer.name() + " in SIMPLERSP");
        rsp.kind = intrinsic ? CallKind::Intrinsic : CallKind::Extrinsic;
        for (pugi::xml_node c : elements(answer)) {
            if (is(c, "ERROR")) {
                rsp.error.rc = codeOf(c);
                if (const char *d = attr(c, "DESCRIPTION"))
                    rsp.error.description = d;
            } else if (intrinsic && is(c, "IRETURNVALUE")) {
                for (pugi::xml_node item : elements(c)) returnItem(r, item, rsp);
            } else if (!intrinsic && is(c, "RETURNVALUE")) {
                rsp.returnValue = r.paramValue(c);
            } else if (!intrinsic && is(c, "PARAMVALUE")) {
                addArg(rsp.outParams.get(), requiredAttr(c, "NAME"), r.paramValue(c));
            } else {
                fail(CMPI_RC_ERR_FAILED,
                     std::string("CIM-XML: unexpected ") + c.name() + " in " + answer.name());
            }
        }
        out = std::move(rsp);
    });
}

}  // namespace xcucimxml
