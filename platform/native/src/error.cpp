// CMPIError: the extended error of CMPI 2.0 (a CIM_Error in CMPI form).
#include "native_internal.h"

namespace xcu::native {

namespace {

// Holds the fields of a CIM error behind a CMPIError handle. Getters and setters are templates
// instantiated per field, and the error_ft table ties them to the CMPI entries; each first
// resolves its handle through obj. Strings are kept as optional values and turned into CMPIString
// through the texts slots, while arrays are private copies that the error frees itself. What
// native_new_CMPIError takes has no setter, so it stays as given at creation.
struct ErrorObj {
    CMPIError cmpi{};
    CMPIErrorType error_type = UnknownErrorType;
    std::optional<std::string> other_error_type, owning_entity, message_id, message,
        probable_cause_description, error_source, other_error_source_format,
        cim_status_code_description;
    CMPIErrorSeverity severity = ErrorSevUnknown;
    CMPIErrorProbableCause probable_cause = ErrorProbCauseUnknown;
    CMPIErrorSrcFormat error_source_format = CMPIErrSrcUnknown;
    CMPIrc cim_status_code = CMPI_RC_OK;
    ArrayObj *recommended_actions = nullptr;  // owned, handed out as borrowed
    ArrayObj *message_arguments = nullptr;
    // One slot per optional string above, indexed 0 to 7 by the get_text entries in error_ft. A
    // further string needs a slot of its own and a larger array.
    BorrowedText texts[8];

    ErrorObj() = default;
    // A member-wise copy would leave two objects deleting the same arrays; clone copies field by
    // field instead. Declaring this also removes the implicit default constructor, hence the line
    // above.
    ErrorObj(const ErrorObj &) = delete;
    ~ErrorObj() {
        delete recommended_actions;
        delete message_arguments;
    }
};

// Declared ahead because obj compares against the table's address, while the table's definition
// needs the functions below.
extern CMPIErrorFT error_ft;

ErrorObj *obj(const CMPIError *e) {
    // hdl can be cast to ErrorObj because the table matched; a null handle or one with another
    // table gives null.
    return e && e->ft == &error_ft ? static_cast<ErrorObj *>(e->hdl) : nullptr;
}

CMPIStatus release(CMPIError *e) {
    ErrorObj *o = obj(e);
    if (o == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    delete o;
    return status(CMPI_RC_OK);
}

ArrayObj *borrowed_copy(const ArrayObj *a) {
    if (a == nullptr)
        return nullptr;
    ArrayObj *c = copy_array(&a->cmpi);
    c->borrowed = true;
    return c;
}

CMPIError *clone(const CMPIError *e, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIError *>(nullptr), [&]() -> CMPIError * {
        const ErrorObj *o = obj(e);
        if (o == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        ErrorObj *c = new ErrorObj;
        c->cmpi = {c, &error_ft};
        // Strings and arrays may fail to allocate halfway. The array pointers start as null, so
        // deleting a half-filled copy frees just what it already has.
        try {
            c->error_type = o->error_type;
            c->other_error_type = o->other_error_type;
            c->owning_entity = o->owning_entity;
            c->message_id = o->message_id;
            c->message = o->message;
            c->probable_cause_description = o->probable_cause_description;
            c->error_source = o->error_source;
            c->other_error_source_format = o->other_error_source_format;
            c->cim_status_code_description = o->cim_status_code_description;
            c->severity = o->severity;
            c->probable_cause = o->probable_cause;
            c->error_source_format = o->error_source_format;
            c->cim_status_code = o->cim_status_code;
            c->recommended_actions = borrowed_copy(o->recommended_actions);
            c->message_arguments = borrowed_copy(o->message_arguments);
        } catch (...) {
            delete c;
            throw;
        }
        return &c->cmpi;
    });
}

template <class T, T ErrorObj::*Field>
T get_value(const CMPIError *e, CMPIStatus *rc) {
    const ErrorObj *o = obj(e);
    set_status(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    // T{} is the zero value of the enum, which may also be a stored value, so rc is what tells an
    // invalid handle apart.
    return o ? o->*Field : T{};
}

// Strings that were never set come back as NULL.
template <std::optional<std::string> ErrorObj::*Field, int Slot>
CMPIString *get_text(const CMPIError *e, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        ErrorObj *o = obj(e);
        if (o == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        const std::optional<std::string> &v = o->*Field;
        return v ? o->texts[Slot].get(*v) : nullptr;
    });
}

template <ArrayObj *ErrorObj::*Field>
CMPIArray *get_array(const CMPIError *e, CMPIStatus *rc) {
    const ErrorObj *o = obj(e);
    set_status(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    // An unset array gives null with CMPI_RC_OK. The array stays the error's own and goes away
    // when set_array replaces it or the error is released.
    return o && o->*Field ? &(o->*Field)->cmpi : nullptr;
}

template <class T, T ErrorObj::*Field>
CMPIStatus set_value(CMPIError *e, const T v) {
    ErrorObj *o = obj(e);
    if (o == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    o->*Field = v;
    return status(CMPI_RC_OK);
}

template <std::optional<std::string> ErrorObj::*Field>
CMPIStatus set_text(CMPIError *e, const char *v) {
    return guard_status([&] {
        ErrorObj *o = obj(e);
        if (o == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        // The new string is built before the old one is replaced, so a failed allocation leaves
        // the field as it was. Empty text counts as set; null clears.
        if (v)
            o->*Field = std::string(v);
        else
            (o->*Field).reset();
        return status(CMPI_RC_OK);
    });
}

template <ArrayObj *ErrorObj::*Field>
CMPIStatus set_array(CMPIError *e, const CMPIArray *a) {
    return guard_status([&] {
        ErrorObj *o = obj(e);
        if (o == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        ArrayObj *copy = nullptr;
        if (a != nullptr) {
            // The copy is made and checked while the old array still exists: a refused array
            // changes nothing, and a may even be the array that get_array returned for this field.
            copy = copy_array(a);
            if (copy == nullptr)
                return status(CMPI_RC_ERR_INVALID_PARAMETER);
            if (copy->elem_type != CMPI_string) {
                delete copy;
                return status(CMPI_RC_ERR_TYPE_MISMATCH);
            }
            copy->borrowed = true;
        }
        // A null a reaches this point with copy null and so clears the field.
        delete (o->*Field);
        o->*Field = copy;
        return status(CMPI_RC_OK);
    });
}

// The table entry takes a non-const array, and function pointer types must match exactly, so
// set_array cannot stand there itself.
CMPIStatus setMessageArguments(CMPIError *e, CMPIArray *a) {
    return set_array<&ErrorObj::message_arguments>(e, a);
}

// Positions follow CMPIErrorFT, getters before setters. The number given to get_text is its texts
// slot.
CMPIErrorFT error_ft = {
    200,
    release,
    clone,
    get_value<CMPIErrorType, &ErrorObj::error_type>,
    get_text<&ErrorObj::other_error_type, 0>,
    get_text<&ErrorObj::owning_entity, 1>,
    get_text<&ErrorObj::message_id, 2>,
    get_text<&ErrorObj::message, 3>,
    get_value<CMPIErrorSeverity, &ErrorObj::severity>,
    get_value<CMPIErrorProbableCause, &ErrorObj::probable_cause>,
    get_text<&ErrorObj::probable_cause_description, 4>,
    get_array<&ErrorObj::recommended_actions>,
    get_text<&ErrorObj::error_source, 5>,
    get_value<CMPIErrorSrcFormat, &ErrorObj::error_source_format>,
    get_text<&ErrorObj::other_error_source_format, 6>,
    get_value<CMPIrc, &ErrorObj::cim_status_code>,
    get_text<&ErrorObj::cim_status_code_description, 7>,
    get_array<&ErrorObj::message_arguments>,
    set_value<CMPIErrorType, &ErrorObj::error_type>,
    set_text<&ErrorObj::other_error_type>,
    set_text<&ErrorObj::probable_cause_description>,
    set_array<&ErrorObj::recommended_actions>,
    set_text<&ErrorObj::error_source>,
    set_value<CMPIErrorSrcFormat, &ErrorObj::error_source_format>,
    set_text<&ErrorObj::other_error_source_format>,
    set_text<&ErrorObj::cim_status_code_description>,
    setMessageArguments,
};

}  // namespace

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIError *native_new_CMPIError(const char *owner, const char *msg_id, const char *msg,
                                           CMPIErrorSeverity sev, CMPIErrorProbableCause pc,
                                           CMPIrc cim_status_code, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIError *>(nullptr), [&] {
        ErrorObj *o = new ErrorObj;
        o->cmpi = {o, &error_ft};
        try {
            // A null argument leaves its string unset, so the getter later returns null for it.
            if (owner)
                o->owning_entity = owner;
            if (msg_id)
                o->message_id = msg_id;
            if (msg)
                o->message = msg;
        } catch (...) {
            delete o;
            throw;
        }
        o->severity = sev;
        o->probable_cause = pc;
        o->cim_status_code = cim_status_code;
        return &o->cmpi;
    });
}
