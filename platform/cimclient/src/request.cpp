/*
 * Collects the parameters of one CIM call in a native argument list and hands the finished request
 * to the shared CIM-XML encoder. A constructor fixes the namespace, the method and, for an
 * extrinsic call, the target object. The parameter methods then go through add, which turns a
 * refused argument into an exception, and encode comes last. The path helpers work without a
 * request and also serve to render a path as header text.
 */
#include "request.h"

#include "failure.h"
#include "owned.h"

#include "xcunative/objects.h"

#include <cstdlib>
#include <memory>

namespace xcu::cimclient {

namespace {

struct FreeChars {
    void operator()(char *p) const noexcept { std::free(p); }
};

// A system error from the native library counts as lack of memory; any other refusal is put down
// to the argument, which the message names.
void check(const CMPIStatus &st, const char *what) {
    if (st.rc == CMPI_RC_ERROR_SYSTEM)
        throw std::bad_alloc();
    if (st.rc != CMPI_RC_OK)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, std::string(what) + " cannot be sent");
}

// A key value in double quotes, with '"' and '\' escaped by a backslash as
// DSP0207 writes string and reference values in a path.
std::string quoted(const std::string &v) {
    std::string q = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + '"';
}

}  // namespace

std::string path_namespace(const CMPIObjectPath *op) {
    return op ? std::string(xcu::native::text_of(op->ft->getNameSpace(op, nullptr))) : "";
}

std::string path_class_name(const CMPIObjectPath *op) {
    return op ? std::string(xcu::native::text_of(op->ft->getClassName(op, nullptr))) : "";
}

std::string path_header_text(const CMPIObjectPath *op) {
    std::string s = path_namespace(op);
    if (!s.empty())
        s += ':';
    s += path_class_name(op);
    const CMPICount n = op ? op->ft->getKeyCount(op, nullptr) : 0;
    bool first = true;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        // A null key is skipped before the separator is chosen, so if the first key is null the
        // second one still gets the dot.
        if (d.state & CMPI_nullValue)
            continue;
        s += first ? '.' : ',';
        first = false;
        s += xcu::native::text_of(name);
        s += '=';
        if (d.type == CMPI_ref) {
            // The nested path becomes one quoted string, so its own quotes come out escaped, as in
            // R="root:B.K=\"x\"".
            s += quoted(path_header_text(d.value.ref));
            continue;
        }
        std::unique_ptr<char, FreeChars> v(native_value_to_chars(d.type, &d.value));
        // An array type keeps the bits of its element type, so CMPI_uint32A would pass as a number
        // without the second test. Booleans have none of the number bits and are quoted.
        const bool numeric =
            (d.type & (CMPI_INTEGER | CMPI_REAL)) && !(d.type & (CMPI_ENC | CMPI_ARRAY));
        const std::string t = v ? v.get() : "";
        s += numeric ? t : quoted(t);
    }
    return s;
}

RequestBuilder::RequestBuilder(const char *operation, const CMPIObjectPath *op) {
    req_.id = "4711";
    req_.kind = xcu::cimxml::CallKind::Intrinsic;
    req_.method = operation;
    req_.name_space = path_namespace(op);
    req_.params.reset(own(native_new_CMPIArgs(nullptr)).release());
}

// The unnamed bool only selects this overload. op must not be null here, because it is cloned to
// give the request its own target.
RequestBuilder::RequestBuilder(const char *method, const CMPIObjectPath *op, bool) {
    req_.id = "4711";
    req_.kind = xcu::cimxml::CallKind::Extrinsic;
    req_.method = method;
    req_.name_space = path_namespace(op);
    req_.target.reset(own(op->ft->clone(op, nullptr)).release());
    req_.params.reset(own(native_new_CMPIArgs(nullptr)).release());
}

void RequestBuilder::add(const char *name, const CMPIValue *value, CMPIType type) {
    check(req_.params->ft->addArg(req_.params.get(), name, value, type), name);
}

void RequestBuilder::flag(const char *name, bool value) {
    CMPIValue v{};
    v.boolean = value;
    add(name, &v, CMPI_boolean);
}

void RequestBuilder::string(const char *name, const char *value) {
    if (value && *value)
        add(name, reinterpret_cast<const CMPIValue *>(value), CMPI_chars);
}

void RequestBuilder::class_name(const char *name, const std::string &cls) {
    if (!cls.empty())
        add(name, reinterpret_cast<const CMPIValue *>(cls.c_str()), CMPI_chars);
}

void RequestBuilder::property_list(char **properties) {
    if (properties == nullptr)
        return;
    // The list ends at a null pointer. An empty list still sends an array of size 0, whereas a
    // null list sends no parameter.
    CMPICount n = 0;
    while (properties[n]) ++n;
    Owned<CMPIArray> ar = own(native_new_CMPIArray(n, CMPI_string, nullptr));
    for (CMPICount i = 0; i < n; ++i) {
        CMPIValue v{};
        v.chars = properties[i];
        check(ar->ft->setElementAt(ar.get(), i, &v, CMPI_chars), "PropertyList");
    }
    CMPIValue v{};
    v.array = ar.get();
    // ar is released when this method returns, so the argument list must hold its own copy by
    // then.
    add("PropertyList", &v, CMPI_stringA);
}

void RequestBuilder::path(const char *name, const CMPIObjectPath *op) {
    CMPIValue v{};
    v.ref = const_cast<CMPIObjectPath *>(op);
    add(name, &v, CMPI_ref);
}

void RequestBuilder::instance(const char *name, const CMPIInstance *inst,
                              const CMPIObjectPath *op) {
    // A copy that carries op (class name and keys), as the operation wants it.
    Owned<CMPIInstance> copy = own(inst->ft->clone(inst, nullptr));
    // If op has no class name, the copy keeps the path it was cloned with.
    if (!path_class_name(op).empty())
        check(copy->ft->setObjectPath(copy.get(), op), name);
    CMPIValue v{};
    v.inst = copy.get();
    add(name, &v, CMPI_instance);
}

void RequestBuilder::value(const char *name, const CMPIValue *value, CMPIType type) {
    add(name, value, type);
}

void RequestBuilder::data(const char *name, const CMPIData &d) {
    if (d.type == CMPI_chars) {
        add(name,
            (d.state & CMPI_nullValue) ? nullptr
                                       : reinterpret_cast<const CMPIValue *>(d.value.chars),
            CMPI_chars);
        return;
    }
    // A null value goes in as a null pointer, but its type is still passed on.
    add(name, (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
}

std::string RequestBuilder::encode() const {
    std::string out;
    xcu::cimxml::Status st = xcu::cimxml::encode_request(req_, out);
    if (!st.ok())
        throw Failure(st.rc, st.description);
    return out;
}

}  // namespace xcu::cimclient
