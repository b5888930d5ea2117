// The MESSAGE envelope: requests (IMETHODCALL, METHODCALL) and responses
// (IMETHODRESPONSE, METHODRESPONSE, ERROR), both ways.
#include "internal.h"

#include "xcunative/objects.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace xcu::cimxml {

using namespace detail;

namespace {

// Given to fail as the cim_error text when a message is well-formed XML but has the wrong
// structure. The version and multiple-request checks pass more specific texts instead.
constexpr const char *kInvalid = "request-not-valid";

bool is(pugi::xml_node n, const char *name) { return is_named(n.name(), name); }

bool one_of(std::string_view name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (same_name(name, n))
            return true;
    return false;
}

// A VALUE inside an IPARAMVALUE is decoded without any type of its own, so decode_iparam uses this
// list to choose between boolean and string. A boolean parameter left out of the list would arrive
// as a CMPI_string.
bool is_boolean_param(std::string_view name) {
    return one_of(name,
                  {"LocalOnly", "DeepInheritance", "IncludeQualifiers", "IncludeClassOrigin"});
}

// Leaves CIM and MESSAGE open, and the caller opens the SIMPLEREQ or SIMPLERSP that follows. It
// appends to out and does not clear it. The id is escaped as attribute text because it comes from
// the caller and may hold quotes or ampersands.
void header(std::string &out, std::string_view id) {
    out +=
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" "
        "DTDVERSION=\"2.0\"><MESSAGE ID=\"";
    append_escaped(out, id, true);
    out += "\" PROTOCOLVERSION=\"1.0\">";
}

// Closes what header opened plus the element named by simple, so simple must be the same name the
// caller wrote after header, and everything inside that element must be closed already.
void footer(std::string &out, const char *simple) {
    out += "</";
    out += simple;
    out += "></MESSAGE></CIM>\n";
}

// A null path counts as having no keys. Zero keys is how this code tells a class path from an
// instance path, both for ObjectName in iparam and for the target in encode_request.
CMPICount key_count(const CMPIObjectPath *op) { return op ? op->ft->getKeyCount(op, nullptr) : 0; }

// Accepts the three forms in which a class name can be held: a path, a CMPIString or plain
// characters. A null path or null character pointer falls through to the failure at the end. For
// CMPI_chars the view points straight at the characters held by d, so d's storage must outlive it.
std::string_view class_name_of(const CMPIData &d) {
    if (d.type == CMPI_ref && d.value.ref)
        return text_of(d.value.ref->ft->getClassName(d.value.ref, nullptr));
    if (d.type == CMPI_string)
        return text_of(d.value.string);
    if (d.type == CMPI_chars && d.value.chars)
        return d.value.chars;
    fail(CMPI_RC_ERR_INVALID_PARAMETER,
         "CIM-XML: a class name that is neither a path nor a string");
}

// Checks the type, the null flag and the pointer, so callers can use the result without a test of
// their own. The pointer is only lent, and whoever owns d still owns the path. The text in what
// appears only in the error message.
const CMPIObjectPath *ref_of(const CMPIData &d, std::string_view what) {
    if (d.type != CMPI_ref || (d.state & CMPI_nullValue) || d.value.ref == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER,
             "CIM-XML: " + std::string(what) + " is not an object path");
    return d.value.ref;
}

const CMPIInstance *instance_of(const CMPIData &d, std::string_view what) {
    if (d.type != CMPI_instance || (d.state & CMPI_nullValue) || d.value.inst == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER,
             "CIM-XML: " + std::string(what) + " is not an instance");
    return d.value.inst;
}

// The operation of an answer that holds exactly one item, or nullptr for an
// answer of any number.
const char *single_item_operation(ReturnForm form) noexcept {
    switch (form) {
        case ReturnForm::Class:
            return "GetClass";
        case ReturnForm::InstanceName:
            return "CreateInstance";
        case ReturnForm::Instance:
            return "GetInstance";
        case ReturnForm::Value:
            return "GetProperty";
        default:
            return nullptr;
    }
}

bool holds_classes(ReturnForm form) noexcept {
    return form == ReturnForm::Classes || form == ReturnForm::Class;
}

// The parameter's name is tried first and its CMPI type last, because the name decides which
// element is written for the same kind of value. An ObjectName path with no keys becomes a class
// name, while one with a single key becomes an instance name. A ModifiedInstance is written with
// its path, unlike other instances.
void iparam(Writer &w, std::string_view name, const CMPIData &d) {
    w.open_with("IPARAMVALUE", "NAME", name);
    // A null leaves the IPARAMVALUE empty but still present, and decode_iparam turns an empty
    // IPARAMVALUE back into a null value.
    if (!(d.state & CMPI_nullValue)) {
        if (one_of(name, {"ClassName", "AssocClass", "ResultClass"}))
            w.class_name(class_name_of(d));
        else if (same_name(name, "InstanceName"))
            w.instance_name(ref_of(d, name));
        else if (same_name(name, "ObjectName") && key_count(ref_of(d, name)) == 0)
            w.class_name(class_name_of(d));
        else if (same_name(name, "ObjectName"))
            w.instance_name(ref_of(d, name));
        else if (same_name(name, "ModifiedInstance"))
            w.named_instance(instance_of(d, name));
        else if (d.type == CMPI_instance)
            w.instance(instance_of(d, name));
        else
            w.value(d);
    }
    w.close("IPARAMVALUE");
}

// Calls fn once for each argument in index order, and a null args counts as an empty list. An
// argument with a failed status or no name ends the walk by throwing, so callers must run inside
// guarded.
template <class Fn>
void each_arg(const CMPIArgs *args, Fn fn) {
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

// A null argument is stored by passing a null value pointer together with its type, so the value
// union, which may hold nothing meaningful, is not read. The status of the CMPI call becomes a
// throw that names the parameter.
void addArg(CMPIArgs *args, const std::string &name, const OwnedData &d) {
    const CMPIData &data = d.get();
    const CMPIValue *v = (data.state & CMPI_nullValue) ? nullptr : &data.value;
    const CMPIStatus st = args->ft->addArg(args, name.c_str(), v, data.type);
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: parameter " + name + " not stored");
}

// The major number of a version attribute, when it has one.
void check_version(pugi::xml_node n, const char *name, const char *major, const char *cim_error) {
    const char *v = attr(n, name);
    if (v != nullptr && !version_supported(v, major))
        fail(CMPI_RC_ERR_NOT_SUPPORTED,
             std::string("CIM-XML: ") + name + " " + v + " is not supported", cim_error);
}

// Walks CIM, MESSAGE and then the element named by simple, and returns the one call or answer
// inside it. The result is a handle into doc, so doc must stay alive while the node is used. Both
// versions on CIM are checked before MESSAGE is looked at.
pugi::xml_node envelope(pugi::xml_document &doc, const char *simple, std::string &id) {
    const pugi::xml_node cim = doc.document_element();
    if (!is(cim, "CIM"))
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: the document is not a CIM message", kInvalid);
    check_version(cim, "CIMVERSION", "2.", "unsupported-cim-version");
    check_version(cim, "DTDVERSION", "2.", "unsupported-dtd-version");
    const pugi::xml_node msg = child(cim, "MESSAGE");
    id = required_attr(msg, "ID");
    check_version(msg, "PROTOCOLVERSION", "1.", "unsupported-protocol-version");
    // Runs before simple is looked up, so that a batched message is reported as unsupported
    // multiple requests and not as one that lacks its SIMPLEREQ or SIMPLERSP.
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

// Picks the decoding from the element found inside, and uses the parameter name only to type a
// plain VALUE. No child means null, while more than one child is an error. For example, LocalOnly
// with a VALUE is read as CMPI_boolean and ClassName with a VALUE as CMPI_string.
OwnedData decode_iparam(Reader &r, pugi::xml_node ip, const std::string &name) {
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
                       is_boolean_param(name) ? static_cast<CMPIType>(CMPI_boolean)
                                              : static_cast<CMPIType>(CMPI_string),
                       false);
    if (is(c, "VALUE.ARRAY"))
        return r.value_array(c, CMPI_string, false);
    // release gives up the path so that the CMPIData can carry the bare pointer, and
    // OwnedData::take then becomes its owner. The same handover is used for instances and paths
    // further down, and leaving out either half would leak the object or free it twice.
    if (is(c, "VALUE.REFERENCE"))
        return OwnedData::take([&] {
            CMPIData d{};
            d.type = CMPI_ref;
            d.value.ref = r.value_reference(c).release();
            return d;
        }());
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME"))
        return r.class_name(c);
    // A VALUE.NAMEDINSTANCE supplies both a path and an instance, while a bare INSTANCE is decoded
    // with a null path. The path is only lent to r.instance and is still owned by this block.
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

// The whole attribute must be a positive decimal number. "6" gives 6, while "0", "-1", "6x", " 6"
// and an empty string all fail, as does a number too large for int. A value such as 300 is
// accepted and becomes CMPI_RC_ERR_FAILED.
CMPIrc code_of(pugi::xml_node err) {
    const std::string code = required_attr(err, "CODE");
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
void return_item(Reader &r, pugi::xml_node c, Response &out) {
    // An instance that came without a path is signalled by an empty path_node, which makes
    // path.get() null for r.instance.
    auto add_instance = [&](pugi::xml_node path_node, pugi::xml_node inst_node) {
        Owned<CMPIObjectPath> path = path_node ? r.path(path_node) : Owned<CMPIObjectPath>();
        CMPIData d{};
        d.type = CMPI_instance;
        d.value.inst = r.instance(inst_node, path.get()).release();
        out.items.push_back(OwnedData::take(d));
    };
    auto add_path = [&](pugi::xml_node p) {
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = r.path(p).release();
        out.items.push_back(OwnedData::take(d));
    };
    // Handles the wrappers that hold an object alone or a path followed by an object. With two
    // children the first is taken as the path of an instance, but for a class only the CLASS
    // itself is decoded and the path beside it is dropped.
    auto pair = [&](pugi::xml_node holder) {
        const Kids kids = kids_of(holder);
        if (kids.count == 1 && is(kids.first, "CLASS")) {
            out.classes.push_back(r.klass(kids.first));
        } else if (kids.count == 1 && is(kids.first, "INSTANCE")) {
            add_instance(pugi::xml_node(), kids.first);
        } else if (kids.count == 2 && is(kids.second, "CLASS")) {
            out.classes.push_back(r.klass(kids.second));
        } else if (kids.count == 2 && is(kids.second, "INSTANCE")) {
            add_instance(kids.first, kids.second);
        } else {
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + holder.name() + " is malformed");
        }
    };
    // Classes go to out.classes and everything else to out.items, so the order between the two
    // lists is not kept. A VALUE.REFERENCE normally wraps a path element, which is what gets
    // decoded, but one without child elements is passed to r.path itself. VALUE and VALUE.ARRAY
    // are read with CMPI_null as their type, since no parameter name is available to suggest one.
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME") || is(c, "OBJECTPATH"))
        add_path(c);
    else if (is(c, "VALUE.REFERENCE"))
        add_path(kids_of(c).count == 0 ? c : kids_of(c).first);
    else if (is(c, "INSTANCE"))
        add_instance(pugi::xml_node(), c);
    else if (is(c, "CLASS"))
        out.classes.push_back(r.klass(c));
    else if (is(c, "VALUE.NAMEDINSTANCE") || is(c, "VALUE.OBJECTWITHPATH") ||
             is(c, "VALUE.INSTANCEWITHPATH") || is(c, "VALUE.OBJECTWITHLOCALPATH") ||
             is(c, "VALUE.OBJECT") || is(c, "VALUE.NAMEDOBJECT"))
        pair(c);
    else if (is(c, "VALUE"))
        out.items.push_back(r.value(c, CMPI_null, false));
    else if (is(c, "VALUE.ARRAY"))
        out.items.push_back(r.value_array(c, CMPI_null, false));
    else
        fail(CMPI_RC_ERR_NOT_SUPPORTED,
             std::string("CIM-XML: ") + c.name() + " in IRETURNVALUE is not supported");
}

}  // namespace

// Shorthand for callers that only want to set limits; the other request options keep their
// defaults.
Status decode_request(std::string_view xml, Request &out, const Limits &limits) {
    RequestOptions options;
    options.limits = limits;
    return decode_request(xml, out, options);
}

// Decodes into a local Request and moves it to out only when everything succeeded. If decoding
// fails after the call itself was identified, out receives just the id, kind, method and
// namespace, which is enough to address an error answer. An earlier failure leaves out as it was,
// so callers must look at the returned status first.
Status decode_request(std::string_view xml, Request &out, const RequestOptions &options) {
    const Limits &limits = options.limits;
    Request req;
    // Set once the call's name and namespace are known. For a METHODCALL that happens only when
    // its target path starts with a LOCALNAMESPACEPATH.
    bool call_read = false;
    const Status st = guarded([&] {
        pugi::xml_document doc;
        // The namespace is known only after the document has been parsed, so loading uses a
        // temporary Reader with an empty one. The Reader that decodes the parameters is built
        // later with the namespace taken from the call.
        Reader(limits, {}).load(doc, xml, 0, kInvalid);
        const pugi::xml_node call = envelope(doc, "SIMPLEREQ", req.id);
        req.method = required_attr(call, "NAME");
        Owned<CMPIArgs> params(native_new_CMPIArgs(nullptr));
        if (!params)
            fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
        if (is(call, "IMETHODCALL")) {
            req.kind = CallKind::Intrinsic;
            req.name_space =
                Reader(limits, {}).local_namespace_path(child(call, "LOCALNAMESPACEPATH"));
            call_read = true;
            Reader r(limits, req.name_space, options.untyped);
            for (pugi::xml_node c : elements(call)) {
                if (is(c, "LOCALNAMESPACEPATH") || is(c, "RESPONSEDESTINATION"))
                    continue;
                if (!is(c, "IPARAMVALUE"))
                    fail(CMPI_RC_ERR_FAILED,
                         std::string("CIM-XML: unexpected ") + c.name() + " in IMETHODCALL",
                         kInvalid);
                const std::string name = required_attr(c, "NAME");
                addArg(params.get(), name, decode_iparam(r, c, name));
            }
        } else if (is(call, "METHODCALL")) {
            req.kind = CallKind::Extrinsic;
            Reader r(limits, {}, options.untyped);
            // Parameters are put aside until the loop ends because a PARAMVALUE may come before
            // the target path, and decoding one needs a Reader that already knows the target's
            // namespace.
            std::vector<pugi::xml_node> param_nodes;
            for (pugi::xml_node c : elements(call)) {
                if (is(c, "LOCALINSTANCEPATH") || is(c, "LOCALCLASSPATH")) {
                    if (req.target)
                        fail(CMPI_RC_ERR_FAILED, "CIM-XML: METHODCALL with two targets", kInvalid);
                    const std::vector<pugi::xml_node> kids = elements(c);
                    if (!kids.empty() && is(kids[0], "LOCALNAMESPACEPATH")) {
                        req.name_space = r.local_namespace_path(kids[0]);
                        call_read = true;
                    }
                    req.target = r.path(c);
                } else if (is(c, "PARAMVALUE")) {
                    param_nodes.push_back(c);
                } else if (!is(c, "RESPONSEDESTINATION")) {
                    fail(CMPI_RC_ERR_FAILED,
                         std::string("CIM-XML: unexpected ") + c.name() + " in METHODCALL",
                         kInvalid);
                }
            }
            if (!req.target)
                fail(CMPI_RC_ERR_FAILED,
                     "CIM-XML: METHODCALL without LOCALINSTANCEPATH or LOCALCLASSPATH", kInvalid);
            // A second Reader is needed because r was built with an empty namespace before the
            // target had been read.
            Reader pr(limits, req.name_space, options.untyped);
            for (pugi::xml_node c : param_nodes)
                addArg(params.get(), required_attr(c, "NAME"), pr.param_value(c));
        } else {
            fail(CMPI_RC_ERR_FAILED,
                 std::string("CIM-XML: unexpected ") + call.name() + " in SIMPLEREQ", kInvalid);
        }
        // Done last, so req.params stays empty unless every argument was decoded and stored.
        req.params = std::move(params);
    });
    if (st.ok()) {
        out = std::move(req);
    } else if (call_read) {
        // Resetting out first drops whatever the caller's object held before. The target and the
        // parameters are deliberately not copied, as they may be incomplete.
        out = Request{};
        out.id = std::move(req.id);
        out.kind = req.kind;
        out.method = std::move(req.method);
        out.name_space = std::move(req.name_space);
    }
    return st;
}

// Builds the document in a local string, so out keeps its old content when anything fails. An
// intrinsic call carries its namespace as an element of its own, while a method call carries it
// inside the target path.
Status encode_request(const Request &req, std::string &out) {
    return guarded([&] {
        std::string xml;
        EncodeOptions opt;
        Writer w(xml, opt);
        header(xml, req.id);
        xml += "<SIMPLEREQ>";
        if (req.kind == CallKind::Intrinsic) {
            w.open_with("IMETHODCALL", "NAME", req.method);
            w.local_namespace_path(req.name_space);
            each_arg(req.params.get(),
                     [&](std::string_view name, const CMPIData &d) { iparam(w, name, d); });
            w.close("IMETHODCALL");
        } else {
            if (!req.target)
                fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a method call without a target");
            // The request is const and its target may still need a namespace, so the change is
            // made on a copy. A namespace already present in the path wins over req.name_space.
            Owned<CMPIObjectPath> target(req.target->ft->clone(req.target.get(), nullptr));
            if (!target)
                fail(CMPI_RC_ERR_FAILED, "CIM-XML: the target path cannot be copied");
            if (text_of(target->ft->getNameSpace(target.get(), nullptr)).empty())
                target->ft->setNameSpace(target.get(), req.name_space.c_str());
            w.open_with("METHODCALL", "NAME", req.method);
            // The keys alone decide the form: a target without any is sent as a class path, as for
            // a static method.
            if (key_count(target.get()) > 0)
                w.local_instance_path(target.get());
            else
                w.local_class_path(target.get());
            each_arg(req.params.get(),
                     [&](std::string_view name, const CMPIData &d) { w.param_value(name, d); });
            w.close("METHODCALL");
        }
        footer(xml, "SIMPLEREQ");
        out = std::move(xml);
    });
}

struct ImethodResponseEncoder::State {
    // The Writer gets this->options, the member copy, and not the parameter of the same name, so
    // the caller's options may go away after construction. The output string is held by reference,
    // so it must outlive the encoder.
    State(std::string &out, ReturnForm form, const EncodeOptions &options, std::size_t expected)
        : out(out), form(form), options(options), expected(expected), w(out, this->options) {}

    std::string &out;
    const ReturnForm form;
    const EncodeOptions options;  // before w, which reads them
    // Only a hint for reserving memory; adding more or fewer items than this is not an error.
    const std::size_t expected;
    Writer w;
    std::size_t start = 0;  // where the first item begins
    std::size_t added = 0;
    // The first failure stays here. Later calls return it without writing anything.
    Status st;
};

// Cannot throw, so a failure is kept for the next call to report. If State itself could not be
// allocated, state_ stays null and write answers with a system error; any later failure is stored
// in st. The text is appended to out, which is why start records where the items begin.
ImethodResponseEncoder::ImethodResponseEncoder(std::string &out, std::string_view id,
                                               std::string_view method, ReturnForm form,
                                               const EncodeOptions &options,
                                               std::size_t expected_items) noexcept {
    const Status st = guarded([&] {
        state_ = std::make_unique<State>(out, form, options, expected_items);
        header(out, id);
        out += "<SIMPLERSP>";
        state_->w.open_with("IMETHODRESPONSE", "NAME", method);
        state_->w.open("IRETURNVALUE");
        state_->start = out.size();
    });
    if (state_)
        state_->st = st;
}

// Defined here because unique_ptr needs the complete State to destroy it. Destruction writes
// nothing, so an encoder dropped before finish leaves an unclosed document in out.
ImethodResponseEncoder::~ImethodResponseEncoder() = default;

template <class Write>
Status ImethodResponseEncoder::write(Write write) noexcept {
    // Guards every public method, which is why their lambdas may use state_ without testing it.
    if (!state_)
        return Status{CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory", {}};
    State &s = *state_;
    if (s.st.ok())
        s.st = guarded([&] { write(s); });
    return s.st;
}

template <class Write>
Status ImethodResponseEncoder::item(Write write) noexcept {
    // The item limit is checked before writing, so a second item for a GetInstance answer adds no
    // text, but it does put the encoder in its failed state. The count goes up only after a
    // successful write. A failed write may leave part of an element in out, so the text is
    // unusable once any call has failed.
    return this->write([&](State &s) {
        if (const char *operation = single_item_operation(s.form); operation && s.added == 1)
            fail(CMPI_RC_ERR_INVALID_PARAMETER,
                 std::string("CIM-XML: ") + operation + " answers hold exactly one item");
        write(s.w);
        // Sized after the first item, so that the answer grows once rather
        // than by doubling through all of them. The guess stays within what a
        // decoder takes by default, in case the first item is unlike the
        // others.
        if (++s.added == 1 && s.expected > 1) {
            // Estimates the remaining items from the size of the first, adding an eighth plus 256
            // bytes. With 101 expected and a first item of 800 bytes, that is 800 * 100 / 8 * 9 +
            // 256 = 90256 bytes.
            const std::size_t guess = (s.out.size() - s.start) * (s.expected - 1) / 8 * 9 + 256;
            s.out.reserve(s.out.size() + std::min(guess, Limits{}.max_document_bytes));
        }
    });
}

Status ImethodResponseEncoder::add(const CMPIData &d) noexcept {
    return item([&](Writer &w) {
        // The form chosen at construction decides the element, and the helper for each case
        // rejects data of the wrong type. Such a rejection is kept like any other failure, so one
        // bad item spoils the whole answer.
        switch (state_->form) {
            case ReturnForm::ClassNames:
                w.class_name(class_name_of(d));
                break;
            case ReturnForm::InstanceName:
                w.instance_name(ref_of(d, "the new instance's name"));
                break;
            case ReturnForm::InstanceNames:
                w.instance_name(ref_of(d, "an instance name"));
                break;
            case ReturnForm::NamedInstances:
                w.named_instance(instance_of(d, "an enumerated item"));
                break;
            case ReturnForm::Instance:
                w.instance(instance_of(d, "the instance"));
                break;
            case ReturnForm::ObjectsWithPath:
                w.object_with_path(instance_of(d, "an associated object"));
                break;
            case ReturnForm::ObjectPaths:
                w.open("OBJECTPATH");
                w.instance_path(ref_of(d, "an object path"));
                w.close("OBJECTPATH");
                break;
            case ReturnForm::Value:
                w.value(d);
                break;
            case ReturnForm::Nothing:
            case ReturnForm::Classes:
            case ReturnForm::Class:
                fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: this answer holds no values");
        }
    });
}

Status ImethodResponseEncoder::add(const CimClass &c) noexcept {
    return item([&](Writer &w) {
        if (!holds_classes(state_->form))
            fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: this answer holds no classes");
        w.klass(c);
    });
}

// Must be the last call, and made once, since nothing here records that it has run. For one-item
// forms it also catches the answer that got no item, before any closing tag is written. Other
// forms may finish with zero items, giving an empty IRETURNVALUE.
Status ImethodResponseEncoder::finish() noexcept {
    return write([&](State &s) {
        if (const char *operation = single_item_operation(s.form); operation && s.added != 1)
            fail(CMPI_RC_ERR_INVALID_PARAMETER,
                 std::string("CIM-XML: ") + operation + " answers hold exactly one item");
        s.w.close("IRETURNVALUE");
        s.w.close("IMETHODRESPONSE");
        footer(s.out, "SIMPLERSP");
    });
}

Status encode_imethod_response(std::string &out, std::string_view id, std::string_view method,
                               ReturnForm form, std::span<const CMPIData> items,
                               std::span<const CimClass> classes, const EncodeOptions &options) {
    // Each form reads only its own kind of item; Nothing reads none.
    const std::size_t count = form == ReturnForm::Nothing ? 0
                              : holds_classes(form)       ? classes.size()
                                                          : items.size();
    // The encoder writes here and not into out, so a failed answer leaves the caller's string
    // untouched.
    std::string xml;
    ImethodResponseEncoder encoder(xml, id, method, form, options, count);
    // A one-item answer given another count fails as a whole, before any
    // item is read.
    if (single_item_operation(form) == nullptr || count == 1) {
        // Stops at the first item that fails. The status need not be carried out of the loop,
        // because the encoder keeps it and finish returns it. When a one-item form is given
        // another count, nothing is added and finish fails on the missing item.
        auto add_all = [&](const auto &all) {
            for (const auto &i : all)
                if (!encoder.add(i).ok())
                    return;
        };
        if (holds_classes(form))
            add_all(classes);
        else if (form != ReturnForm::Nothing)
            add_all(items);
    }
    Status st = encoder.finish();
    if (st.ok())
        out = std::move(xml);
    return st;
}

Status encode_method_response(std::string &out, std::string_view id, std::string_view method,
                              const CMPIData &return_value, const CMPIArgs *out_params) {
    return guarded([&] {
        std::string xml;
        EncodeOptions opt;
        Writer w(xml, opt);
        header(xml, id);
        xml += "<SIMPLERSP>";
        w.open_with("METHODRESPONSE", "NAME", method);
        // CMPI_badValue in the state marks a method without a return value, and RETURNVALUE is
        // then left out. A null return value does not have that flag and is still written.
        if (!(return_value.state & CMPI_badValue))
            w.return_value(return_value);
        each_arg(out_params,
                 [&](std::string_view name, const CMPIData &d) { w.param_value(name, d); });
        w.close("METHODRESPONSE");
        footer(xml, "SIMPLERSP");
        out = std::move(xml);
    });
}

// Replaces the content of out instead of appending to it. Since it cannot throw or return a
// status, an empty out is the sign that building the answer failed. Codes from CMPI_RC_ERR_FAILED
// to CMPI_RC_ERR_METHOD_NOT_FOUND are sent unchanged; others, CMPI_RC_OK included, are sent as
// CMPI_RC_ERR_FAILED.
void encode_error_response(std::string &out, std::string_view id, CallKind kind,
                           std::string_view method, CMPIrc code,
                           std::string_view description) noexcept {
    // CMPI-only codes (unload answers, invalid handle, system errors) are not
    // CIM status codes: they travel as a general failure.
    const int cim_code = code >= CMPI_RC_ERR_FAILED && code <= CMPI_RC_ERR_METHOD_NOT_FOUND
                             ? code
                             : CMPI_RC_ERR_FAILED;
    const char *element = kind == CallKind::Intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE";
    try {
        out.clear();
        header(out, id);
        out += "<SIMPLERSP><";
        out += element;
        out += " NAME=\"";
        append_escaped(out, method, true);
        out += "\"><ERROR CODE=\"" + std::to_string(cim_code) + "\" DESCRIPTION=\"";
        append_escaped(out, description, true);
        out += "\"/></";
        out += element;
        out += '>';
        footer(out, "SIMPLERSP");
    } catch (...) {
        out.clear();
    }
}

namespace {

// decode_response of xml, with load(reader, doc) reading it when the pull
// reader leaves it to the DOM decoder.
template <class Load>
Status decode_loaded(std::string_view xml, Load load, Response &out, const DecodeOptions &options,
                     AnswerPath path) {
    return guarded([&] {
        Response rsp;
        // A false result means that the pull reader has declined this document, and the same text
        // is then decoded through the DOM. Any other path value skips the attempt.
        if (path == AnswerPath::Pull && read_answer(xml, rsp, options)) {
            out = std::move(rsp);
            return;
        }
        Reader r(options.limits, options.default_namespace);
        pugi::xml_document doc;
        load(r, doc);
        const pugi::xml_node answer = envelope(doc, "SIMPLERSP", rsp.id);
        rsp.method = required_attr(answer, "NAME");
        rsp.out_params.reset(native_new_CMPIArgs(nullptr));
        if (!rsp.out_params)
            fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
        const bool intrinsic = is(answer, "IMETHODRESPONSE");
        if (!intrinsic && !is(answer, "METHODRESPONSE"))
            fail(CMPI_RC_ERR_FAILED,
                 std::string("CIM-XML: unexpected ") + answer.name() + " in SIMPLERSP");
        rsp.kind = intrinsic ? CallKind::Intrinsic : CallKind::Extrinsic;
        // An ERROR element is a decoded result and not a decoding failure: the returned status is
        // still OK and the server's code is in rsp.error. Callers must therefore check both.
        // Return values and parameters are accepted only in the kind of answer they belong to, so
        // a PARAMVALUE in an IMETHODRESPONSE fails.
        for (pugi::xml_node c : elements(answer)) {
            if (is(c, "ERROR")) {
                rsp.error.rc = code_of(c);
                if (const char *d = attr(c, "DESCRIPTION"))
                    rsp.error.description = d;
            } else if (intrinsic && is(c, "IRETURNVALUE")) {
                for_each_element(c, [&](pugi::xml_node item) { return_item(r, item, rsp); });
            } else if (!intrinsic && is(c, "RETURNVALUE")) {
                rsp.return_value = r.param_value(c);
            } else if (!intrinsic && is(c, "PARAMVALUE")) {
                addArg(rsp.out_params.get(), required_attr(c, "NAME"), r.param_value(c));
            } else {
                fail(CMPI_RC_ERR_FAILED,
                     std::string("CIM-XML: unexpected ") + c.name() + " in " + answer.name());
            }
        }
        // Reached only when the whole answer was decoded, so a failure leaves out unchanged.
        out = std::move(rsp);
    });
}

}  // namespace

namespace detail {

// Takes the path as an argument, so that a caller can force the DOM decoder, which the public
// functions do not offer. The text is only viewed and must stay valid for the length of the call.
Status decode_response(std::string_view xml, Response &out, const DecodeOptions &options,
                       AnswerPath path) {
    return decode_loaded(
        xml, [&](Reader &r, pugi::xml_document &doc) { r.load(doc, xml, 0, ""); }, out, options,
        path);
}

// Parsing in place lets pugixml write into xml, so its content cannot be relied on afterwards. The
// document tree points into that buffer but ends with the call, so the caller may reuse or free
// the string once this returns.
Status decode_response_in_place(std::string &xml, Response &out, const DecodeOptions &options,
                                AnswerPath path) {
    // The pull reader only reads the buffer, so that pugixml finds it as it was.
    return decode_loaded(
        xml, [&](Reader &r, pugi::xml_document &doc) { r.load_in_place(doc, xml, ""); }, out,
        options, path);
}

}  // namespace detail

// Tries the pull reader first and falls back to the DOM decoder. Unlike the in-place variant, it
// leaves the caller's text as it is.
Status decode_response(std::string_view xml, Response &out, const DecodeOptions &options) {
    return detail::decode_response(xml, out, options, AnswerPath::Pull);
}

Status decode_response_in_place(std::string &xml, Response &out, const DecodeOptions &options) {
    return detail::decode_response_in_place(xml, out, options, AnswerPath::Pull);
}

}  // namespace xcu::cimxml
