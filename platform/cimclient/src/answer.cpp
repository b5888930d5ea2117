/*
 * Decodes a CIM-XML answer and shapes it into the object that an operation hands back. Both decode
 * functions run the same checks on the decoding status, the server's error and the kind of
 * response, then return a Response that owns the decoded objects. A result function next checks
 * the number and type of the items and either takes them out of the Response or clones them.
 * Taking gives up the Response's ownership, so use one result function per Response.
 */
#include "answer.h"

#include "class_values.h"
#include "const_class.h"
#include "enumeration.h"
#include "failure.h"
#include "client_limits.h"

#include <vector>

namespace xcu::cimclient {

namespace {

const char *type_word(const CMPIData &d) {
    if (d.type == CMPI_ref)
        return "an object path";
    if (d.type == CMPI_instance)
        return "an instance";
    return "a value";
}

// Takes the items over into an enumeration; every item must have type.
Owned<CMPIEnumeration> enumeration_of(xcu::cimxml::Response &r, CMPIType type, const char *op) {
    // The check runs over the whole answer before anything is taken, so a wrong item throws while
    // r still owns its objects.
    if (!r.classes.empty())
        malformed(std::string(op) + " answer holds a class");
    for (const xcu::cimxml::OwnedData &item : r.items) {
        const CMPIData &d = item.get();
        if (d.type != type || (d.state & CMPI_nullValue))
            malformed(std::string(op) + " answer holds " + type_word(d));
    }
    std::vector<Held> items;
    // With the space reserved, emplace_back does not reallocate; a reallocation that threw after
    // release() would leave the released object without an owner.
    items.reserve(r.items.size());
    for (xcu::cimxml::OwnedData &item : r.items) items.emplace_back(item.release());
    return make_enumeration(type, std::move(items));
}

// The reference points into r, so use it only while r lives and still holds the item. Classes
// count too: one instance plus one class fails as 2 items.
const CMPIData &only_item(const xcu::cimxml::Response &r, CMPIType type, const char *op) {
    if (r.items.size() != 1 || !r.classes.empty())
        malformed(std::string(op) + " answer holds " +
                  std::to_string(r.items.size() + r.classes.size()) + " items instead of one");
    const CMPIData &d = r.items.front().get();
    if (d.type != type || (d.state & CMPI_nullValue))
        malformed(std::string(op) + " answer holds " + type_word(d));
    return d;
}

}  // namespace

namespace {

xcu::cimxml::DecodeOptions answer_options(const std::string &request_ns) {
    xcu::cimxml::DecodeOptions opt;
    opt.default_namespace = request_ns;
    opt.limits.max_document_bytes = kMaxAnswerBytes;
    return opt;
}

xcu::cimxml::Response checked(const xcu::cimxml::Status &st, xcu::cimxml::Response &r,
                              bool intrinsic) {
    // The order matters: r is worth reading only after a successful decode, and a server error is
    // reported with its own code before the kind of response is compared.
    if (!st.ok())
        throw Failure(CMPI_RC_ERR_FAILED,
                      st.description.empty() ? "Malformed CIM-XML answer" : st.description);
    if (!r.error.ok())
        throw Failure(r.error.rc, r.error.description);
    if ((r.kind == xcu::cimxml::CallKind::Intrinsic) != intrinsic)
        malformed(intrinsic ? "a METHODRESPONSE to an intrinsic operation"
                            : "an IMETHODRESPONSE to a method call");
    return std::move(r);
}

}  // namespace

xcu::cimxml::Response decode_answer(std::string_view body, const std::string &request_ns,
                                    bool intrinsic) {
    xcu::cimxml::Response r;
    // Decoding fills r while the arguments are evaluated; checked takes r by reference, so its
    // body sees the filled response.
    return checked(xcu::cimxml::decode_response(body, r, answer_options(request_ns)), r, intrinsic);
}

xcu::cimxml::Response decode_answer_in_place(std::string &body, const std::string &request_ns,
                                             bool intrinsic) {
    xcu::cimxml::Response r;
    return checked(xcu::cimxml::decode_response_in_place(body, r, answer_options(request_ns)), r,
                   intrinsic);
}

Owned<CMPIEnumeration> path_enumeration(xcu::cimxml::Response &r, const char *op) {
    return enumeration_of(r, CMPI_ref, op);
}

Owned<CMPIEnumeration> instance_enumeration(xcu::cimxml::Response &r, const char *op) {
    return enumeration_of(r, CMPI_instance, op);
}

Owned<CMPIEnumeration> class_enumeration(xcu::cimxml::Response &r) {
    if (!r.items.empty())
        malformed("EnumerateClasses answer holds " + std::string(type_word(r.items.front().get())));
    std::vector<Held> list;
    list.reserve(r.classes.size());
    for (const xcu::cimxml::CimClass &c : r.classes) {
        CMPIData d{};
        d.type = CMPI_class;
        // A class travels as a plain pointer in dataPtr; the type CMPI_class tells readers of the
        // item what it points to.
        d.value.dataPtr.ptr = class_object(c).release();
        list.emplace_back(d);
    }
    return make_enumeration(CMPI_class, std::move(list));
}

Owned<CMPIConstClass> single_class(xcu::cimxml::Response &r) {
    if (r.classes.size() != 1 || !r.items.empty())
        malformed("GetClass answer holds " + std::to_string(r.items.size() + r.classes.size()) +
                  " items instead of one class");
    return class_object(r.classes.front());
}

Owned<CMPIInstance> single_instance(xcu::cimxml::Response &r, const CMPIObjectPath *request) {
    const CMPIData &d = only_item(r, CMPI_instance, "GetInstance");
    // The clone belongs to the caller and outlives r, which keeps its own instance.
    Owned<CMPIInstance> inst = own(d.value.inst->ft->clone(d.value.inst, nullptr));
    CMPIStatus st = inst->ft->setObjectPath(inst.get(), request);
    if (st.rc != CMPI_RC_OK)
        throw std::bad_alloc();
    return inst;
}

Owned<CMPIObjectPath> single_path(xcu::cimxml::Response &r, const char *op) {
    const CMPIData &d = only_item(r, CMPI_ref, op);
    return own(d.value.ref->ft->clone(d.value.ref, nullptr));
}

Held property_value(xcu::cimxml::Response &r) {
    // An answer without a value is a valid null property, not a fault, so this test comes before
    // the count check.
    if (r.items.empty() && r.classes.empty()) {
        CMPIData d{};
        d.state = CMPI_nullValue;
        return Held(d);
    }
    if (r.items.size() != 1 || !r.classes.empty())
        malformed("GetProperty answer holds more than one value");
    return Held(r.items.front().release());
}

Held method_result(xcu::cimxml::Response &r, CMPIArgs *out) {
    if (out) {
        // The parameters were decoded with the rest of the answer, so a malformed one has already
        // thrown before out is touched.
        const CMPICount n = r.out_params->ft->getArgCount(r.out_params.get(), nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            const CMPIData d = r.out_params->ft->getArgAt(r.out_params.get(), i, &name, nullptr);
            CMPIStatus st = out->ft->addArg(
                out, CMGetCharPtr(name), (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
            // This status is treated as lack of memory and ends the call; out may then already
            // hold earlier parameters.
            if (st.rc == CMPI_RC_ERROR_SYSTEM)
                throw std::bad_alloc();
        }
    }
    return Held(r.return_value.release());
}

void no_result(const xcu::cimxml::Response &r, const char *op) {
    if (!r.items.empty() || !r.classes.empty())
        malformed(std::string(op) + " answer holds a result");
}

}  // namespace xcu::cimclient
