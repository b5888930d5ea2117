// CMPIError: the extended error of CMPI 2.0 (a CIM_Error in CMPI form).
#include "native_internal.hpp"

namespace xcunative {

namespace {

struct ErrorObj {
    CMPIError cmpi{};
    CMPIErrorType errorType = UnknownErrorType;
    std::optional<std::string> otherErrorType, owningEntity, messageID, message,
        probableCauseDescription, errorSource, otherErrorSourceFormat, cimStatusCodeDescription;
    CMPIErrorSeverity severity = ErrorSevUnknown;
    CMPIErrorProbableCause probableCause = ErrorProbCauseUnknown;
    CMPIErrorSrcFormat errorSourceFormat = CMPIErrSrcUnknown;
    CMPIrc cimStatusCode = CMPI_RC_OK;
    ArrayObj *recommendedActions = nullptr;  // owned, handed out as borrowed
    ArrayObj *messageArguments = nullptr;
    BorrowedText texts[8];

    ErrorObj() = default;
    ErrorObj(const ErrorObj &) = delete;
    ~ErrorObj() {
        delete recommendedActions;
        delete messageArguments;
    }
};

extern CMPIErrorFT errorFT;

ErrorObj *obj(const CMPIError *e) {
    return e && e->ft == &errorFT ? static_cast<ErrorObj *>(e->hdl) : nullptr;
}

CMPIStatus release(CMPIError *e) {
    ErrorObj *o = obj(e);
    if (o == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    delete o;
    return status(CMPI_RC_OK);
}

ArrayObj *borrowedCopy(const ArrayObj *a) {
    if (a == nullptr)
        return nullptr;
    ArrayObj *c = copyArray(&a->cmpi);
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
        c->cmpi = {c, &errorFT};
        try {
            c->errorType = o->errorType;
            c->otherErrorType = o->otherErrorType;
            c->owningEntity = o->owningEntity;
            c->messageID = o->messageID;
            c->message = o->message;
            c->probableCauseDescription = o->probableCauseDescription;
            c->errorSource = o->errorSource;
            c->otherErrorSourceFormat = o->otherErrorSourceFormat;
            c->cimStatusCodeDescription = o->cimStatusCodeDescription;
            c->severity = o->severity;
            c->probableCause = o->probableCause;
            c->errorSourceFormat = o->errorSourceFormat;
            c->cimStatusCode = o->cimStatusCode;
            c->recommendedActions = borrowedCopy(o->recommendedActions);
            c->messageArguments = borrowedCopy(o->messageArguments);
        } catch (...) {
            delete c;
            throw;
        }
        return &c->cmpi;
    });
}

template <class T, T ErrorObj::*Field>
T getValue(const CMPIError *e, CMPIStatus *rc) {
    const ErrorObj *o = obj(e);
    set_status(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return o ? o->*Field : T{};
}

// Strings that were never set come back as NULL.
template <std::optional<std::string> ErrorObj::*Field, int Slot>
CMPIString *getText(const CMPIError *e, CMPIStatus *rc) {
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
CMPIArray *getArray(const CMPIError *e, CMPIStatus *rc) {
    const ErrorObj *o = obj(e);
    set_status(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return o && o->*Field ? &(o->*Field)->cmpi : nullptr;
}

template <class T, T ErrorObj::*Field>
CMPIStatus setValue(CMPIError *e, const T v) {
    ErrorObj *o = obj(e);
    if (o == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    o->*Field = v;
    return status(CMPI_RC_OK);
}

template <std::optional<std::string> ErrorObj::*Field>
CMPIStatus setText(CMPIError *e, const char *v) {
    return guard_status([&] {
        ErrorObj *o = obj(e);
        if (o == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        if (v)
            o->*Field = std::string(v);
        else
            (o->*Field).reset();
        return status(CMPI_RC_OK);
    });
}

template <ArrayObj *ErrorObj::*Field>
CMPIStatus setArray(CMPIError *e, const CMPIArray *a) {
    return guard_status([&] {
        ErrorObj *o = obj(e);
        if (o == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        ArrayObj *copy = nullptr;
        if (a != nullptr) {
            copy = copyArray(a);
            if (copy == nullptr)
                return status(CMPI_RC_ERR_INVALID_PARAMETER);
            if (copy->elemType != CMPI_string) {
                delete copy;
                return status(CMPI_RC_ERR_TYPE_MISMATCH);
            }
            copy->borrowed = true;
        }
        delete (o->*Field);
        o->*Field = copy;
        return status(CMPI_RC_OK);
    });
}

CMPIStatus setMessageArguments(CMPIError *e, CMPIArray *a) {
    return setArray<&ErrorObj::messageArguments>(e, a);
}

CMPIErrorFT errorFT = {
    200,
    release,
    clone,
    getValue<CMPIErrorType, &ErrorObj::errorType>,
    getText<&ErrorObj::otherErrorType, 0>,
    getText<&ErrorObj::owningEntity, 1>,
    getText<&ErrorObj::messageID, 2>,
    getText<&ErrorObj::message, 3>,
    getValue<CMPIErrorSeverity, &ErrorObj::severity>,
    getValue<CMPIErrorProbableCause, &ErrorObj::probableCause>,
    getText<&ErrorObj::probableCauseDescription, 4>,
    getArray<&ErrorObj::recommendedActions>,
    getText<&ErrorObj::errorSource, 5>,
    getValue<CMPIErrorSrcFormat, &ErrorObj::errorSourceFormat>,
    getText<&ErrorObj::otherErrorSourceFormat, 6>,
    getValue<CMPIrc, &ErrorObj::cimStatusCode>,
    getText<&ErrorObj::cimStatusCodeDescription, 7>,
    getArray<&ErrorObj::messageArguments>,
    setValue<CMPIErrorType, &ErrorObj::errorType>,
    setText<&ErrorObj::otherErrorType>,
    setText<&ErrorObj::probableCauseDescription>,
    setArray<&ErrorObj::recommendedActions>,
    setText<&ErrorObj::errorSource>,
    setValue<CMPIErrorSrcFormat, &ErrorObj::errorSourceFormat>,
    setText<&ErrorObj::otherErrorSourceFormat>,
    setText<&ErrorObj::cimStatusCodeDescription>,
    setMessageArguments,
};

}  // namespace

}  // namespace xcunative

using namespace xcunative;

extern "C" CMPIError *native_new_CMPIError(const char *owner, const char *msgID, const char *msg,
                                           CMPIErrorSeverity sev, CMPIErrorProbableCause pc,
                                           CMPIrc cimStatusCode, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIError *>(nullptr), [&] {
        ErrorObj *o = new ErrorObj;
        o->cmpi = {o, &errorFT};
        try {
            if (owner)
                o->owningEntity = owner;
            if (msgID)
                o->messageID = msgID;
            if (msg)
                o->message = msg;
        } catch (...) {
            delete o;
            throw;
        }
        o->severity = sev;
        o->probableCause = pc;
        o->cimStatusCode = cimStatusCode;
        return &o->cmpi;
    });
}
