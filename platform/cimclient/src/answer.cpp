#include "answer.hpp"

#include "class_values.hpp"
#include "const_class.hpp"
#include "enumeration.hpp"
#include "failure.hpp"
#include "limits.hpp"

#include <vector>

namespace cimclient {

namespace {

const char *typeWord(const CMPIData &d) {
    if (d.type == CMPI_ref)
        return "an object path";
    if (d.type == CMPI_instance)
        return "an instance";
    return "a value";
}

// Takes the items over into an enumeration; every item must have type.
Owned<CMPIEnumeration> enumerationOf(xcucimxml::Response &r, CMPIType type, const char *op) {
    if (!r.classes.empty())
        malformed(std::string(op) + " answer holds a class");
    for (const xcucimxml::OwnedData &item : r.items) {
        const CMPIData &d = item.get();
        if (d.type != type || (d.state & CMPI_nullValue))
            malformed(std::string(op) + " answer holds " + typeWord(d));
    }
    std::vector<Held> items;
    items.reserve(r.items.size());
    for (xcucimxml::OwnedData &item : r.items) items.emplace_back(item.release());
    return makeEnumeration(type, std::move(items));
}

const CMPIData &onlyItem(const xcucimxml::Response &r, CMPIType type, const char *op) {
    if (r.items.size() != 1 || !r.classes.empty())
        malformed(std::string(op) + " answer holds " +
                  std::to_string(r.items.size() + r.classes.size()) + " items instead of one");
    const CMPIData &d = r.items.front().get();
    if (d.type != type || (d.state & CMPI_nullValue))
        malformed(std::string(op) + " answer holds " + typeWord(d));
    return d;
}

}  // namespace

xcucimxml::Response decodeAnswer(std::string_view body, const std::string &requestNs,
                                 bool intrinsic) {
    xcucimxml::DecodeOptions opt;
    opt.defaultNamespace = requestNs;
    opt.limits.maxDocumentBytes = kMaxAnswerBytes;
    xcucimxml::Response r;
    xcucimxml::Status st = xcucimxml::decodeResponse(body, r, opt);
    if (!st.ok())
        throw Failure(CMPI_RC_ERR_FAILED,
                      st.description.empty() ? "Malformed CIM-XML answer" : st.description);
    if (!r.error.ok())
        throw Failure(r.error.rc, r.error.description);
    if ((r.kind == xcucimxml::CallKind::Intrinsic) != intrinsic)
        malformed(intrinsic ? "a METHODRESPONSE to an intrinsic operation"
                            : "an IMETHODRESPONSE to a method call");
    return r;
}

Owned<CMPIEnumeration> pathEnumeration(xcucimxml::Response &r, const char *op) {
    return enumerationOf(r, CMPI_ref, op);
}

Owned<CMPIEnumeration> instanceEnumeration(xcucimxml::Response &r, const char *op) {
    return enumerationOf(r, CMPI_instance, op);
}

Owned<CMPIEnumeration> classEnumeration(xcucimxml::Response &r) {
    if (!r.items.empty())
        malformed("EnumerateClasses answer holds " + std::string(typeWord(r.items.front().get())));
    std::vector<Held> list;
    list.reserve(r.classes.size());
    for (const xcucimxml::CimClass &c : r.classes) {
        CMPIData d{};
        d.type = CMPI_class;
        d.value.dataPtr.ptr = classObject(c).release();
        list.emplace_back(d);
    }
    return makeEnumeration(CMPI_class, std::move(list));
}

Owned<CMPIConstClass> singleClass(xcucimxml::Response &r) {
    if (r.classes.size() != 1 || !r.items.empty())
        malformed("GetClass answer holds " + std::to_string(r.items.size() + r.classes.size()) +
                  " items instead of one class");
    return classObject(r.classes.front());
}

Owned<CMPIInstance> singleInstance(xcucimxml::Response &r, const CMPIObjectPath *request) {
    const CMPIData &d = onlyItem(r, CMPI_instance, "GetInstance");
    Owned<CMPIInstance> inst = own(d.value.inst->ft->clone(d.value.inst, nullptr));
    CMPIStatus st = inst->ft->setObjectPath(inst.get(), request);
    if (st.rc != CMPI_RC_OK)
        throw std::bad_alloc();
    return inst;
}

Owned<CMPIObjectPath> singlePath(xcucimxml::Response &r, const char *op) {
    const CMPIData &d = onlyItem(r, CMPI_ref, op);
    return own(d.value.ref->ft->clone(d.value.ref, nullptr));
}

Held propertyValue(xcucimxml::Response &r) {
    if (r.items.empty() && r.classes.empty()) {
        CMPIData d{};
        d.state = CMPI_nullValue;
        return Held(d);
    }
    if (r.items.size() != 1 || !r.classes.empty())
        malformed("GetProperty answer holds more than one value");
    return Held(r.items.front().release());
}

Held methodResult(xcucimxml::Response &r, CMPIArgs *out) {
    if (out) {
        const CMPICount n = r.outParams->ft->getArgCount(r.outParams.get(), nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            const CMPIData d = r.outParams->ft->getArgAt(r.outParams.get(), i, &name, nullptr);
            CMPIStatus st = out->ft->addArg(
                out, CMGetCharPtr(name), (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
            if (st.rc == CMPI_RC_ERROR_SYSTEM)
                throw std::bad_alloc();
        }
    }
    return Held(r.returnValue.release());
}

void noResult(const xcucimxml::Response &r, const char *op) {
    if (!r.items.empty() || !r.classes.empty())
        malformed(std::string(op) + " answer holds a result");
}

}  // namespace cimclient
