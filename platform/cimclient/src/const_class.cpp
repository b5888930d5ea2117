/*
 * Implements the CMPIConstClass objects that answer questions about a class: its properties,
 * qualifiers, methods and their parameters. A ClassObj joins the public structure with a
 * ClassData, and the functions of the table find it through hdl. Nearly every getter picks one
 * argument list of that data and leaves the lookup to named, named_at or count_of, which translate
 * failures into the error code the getter chooses. Property and method qualifiers and parameters
 * take an extra step, finding the ClassFeature by name first. Nothing here changes a class once it
 * is made; clone copies every list.
 */
#include "const_class.h"

#include "failure.h"

#include "xcunative/objects.h"

#include <strings.h>

namespace xcu::cimclient {

namespace {

// The public part and the data live in one allocation, so a single delete in release frees both.
struct ClassObj {
    CMPIConstClass cmpi{};
    ClassData data;
};

// NULL in gives NULL out, which the getters pass on as a NULL list instead of dereferencing it.
ClassObj *self(const CMPIConstClass *cc) noexcept {
    return cc ? static_cast<ClassObj *>(cc->hdl) : nullptr;
}

// The common failure result: the code goes to rc if the caller gave one, and the value is zeroed
// and marked CMPI_badValue for callers that did not.
CMPIData missing(CMPIStatus *rc, CMPIrc code) noexcept {
    if (rc)
        *rc = CMPIStatus{code, nullptr};
    CMPIData d{};
    d.state = CMPI_badValue;
    return d;
}

Owned<CMPIArgs> new_list() { return own(native_new_CMPIArgs(nullptr)); }
// Requires a list that exists, as l is dereferenced without a check.
Owned<CMPIArgs> clone_list(const Owned<CMPIArgs> &l) { return own(l->ft->clone(l.get(), nullptr)); }

// Compares names without regard to case, as CIM names require, and returns the first match. The
// pointer leads into the vector and lasts as long as the class object.
const ClassFeature *find_feature(const std::vector<ClassFeature> &list, const char *name) noexcept {
    if (name == nullptr)
        return nullptr;
    for (const ClassFeature &f : list)
        if (strcasecmp(f.name.c_str(), name) == 0)
            return &f;
    return nullptr;
}

// A NULL list stands for a missing class object or a missing property or method, and gives the
// same not_found code as an unknown name.
CMPIData named(const Owned<CMPIArgs> *list, const char *name, CMPIrc not_found,
               CMPIStatus *rc) noexcept {
    if (list == nullptr || name == nullptr)
        return missing(rc, not_found);
    // The list reports into a local status, so that its own error code is replaced by the one that
    // suits the getter. For an unknown name, getProperty thus yields CMPI_RC_ERR_NO_SUCH_PROPERTY
    // and getMethod CMPI_RC_ERR_METHOD_NOT_FOUND.
    CMPIStatus st{};
    CMPIData d = (*list)->ft->getArg(list->get(), name, &st);
    if (st.rc != CMPI_RC_OK)
        return missing(rc, not_found);
    if (rc)
        *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return d;
}

// The *At getters hand the name out as a new string that the caller releases.
CMPIData named_at(const Owned<CMPIArgs> *list, unsigned int index, CMPIString **name,
                  CMPIrc not_found, CMPIStatus *rc) noexcept {
    // Cleared before anything can fail, so a caller that releases the name whenever it is not NULL
    // never meets an old pointer.
    if (name)
        *name = nullptr;
    if (list == nullptr)
        return missing(rc, not_found);
    // This string belongs to the list; giving it to a caller who releases it would destroy the
    // name inside the class, hence the copy below.
    CMPIString *borrowed = nullptr;
    CMPIStatus st{};
    CMPIData d = (*list)->ft->getArgAt(list->get(), index, &borrowed, &st);
    if (st.rc != CMPI_RC_OK)
        return missing(rc, not_found);
    // Without a name pointer no copy is made, so there is nothing to release.
    if (name) {
        *name = native_new_CMPIString(CMGetCharPtr(borrowed), nullptr);
        if (*name == nullptr)
            return missing(rc, CMPI_RC_ERROR_SYSTEM);
    }
    if (rc)
        *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return d;
}

// A result of 0 is ambiguous without rc: an empty list gives 0 with the status of the list, a NULL
// one gives 0 with not_found.
unsigned int count_of(const Owned<CMPIArgs> *list, CMPIrc not_found, CMPIStatus *rc) noexcept {
    if (list == nullptr) {
        if (rc)
            *rc = CMPIStatus{not_found, nullptr};
        return 0;
    }
    return (*list)->ft->getArgCount(list->get(), rc);
}

// Returns the address of the Owned inside the feature, or NULL when no feature has that name, so
// the callers can tell an unknown item from one with no qualifiers.
const Owned<CMPIArgs> *qualifiers_of(const std::vector<ClassFeature> &list,
                                     const char *name) noexcept {
    const ClassFeature *f = find_feature(list, name);
    return f ? &f->qualifiers : nullptr;
}

// Meant for method_info. The property entries made by clone_class_data have a null parameters
// member, whose address is still not NULL, and named would then dereference the empty list.
const Owned<CMPIArgs> *parameters_of(const std::vector<ClassFeature> &list,
                                     const char *name) noexcept {
    const ClassFeature *f = find_feature(list, name);
    return f ? &f->parameters : nullptr;
}

// ---- Function table ------------------------------------------------------------

CMPIStatus release(CMPIConstClass *cc) {
    // Deleting NULL does nothing, so releasing a NULL class is reported as OK.
    delete self(cc);
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

CMPIConstClass *clone(CMPIConstClass *cc, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIConstClass *>(nullptr), [&]() -> CMPIConstClass * {
        ClassObj *obj = self(cc);
        if (obj == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_HANDLE, "not a class");
        // The copy shares no list with the original, so the two can be released in either order.
        return make_const_class(clone_class_data(obj->data)).release();
    });
}

CMPIString *getClassName(CMPIConstClass *cc, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    if (obj == nullptr) {
        if (rc)
            *rc = CMPIStatus{CMPI_RC_ERR_INVALID_HANDLE, nullptr};
        return nullptr;
    }
    // A new string is made on each call, so the caller's string does not depend on the class
    // object.
    return native_new_CMPIString(obj->data.name.c_str(), rc);
}

// Returns the declared type and default value of the property, as the list holds them.
CMPIData getProperty(CMPIConstClass *cc, const char *name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named(obj ? &obj->data.properties : nullptr, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

CMPIData getPropertyAt(CMPIConstClass *cc, unsigned int index, CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named_at(obj ? &obj->data.properties : nullptr, index, name,
                    CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

unsigned int getPropertyCount(CMPIConstClass *cc, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    // The counts use CMPI_RC_ERR_INVALID_HANDLE for a NULL class, as the class lists themselves
    // are never missing.
    return count_of(obj ? &obj->data.properties : nullptr, CMPI_RC_ERR_INVALID_HANDLE, rc);
}

CMPIData getQualifier(CMPIConstClass *cc, const char *name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named(obj ? &obj->data.qualifiers : nullptr, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

CMPIData getQualifierAt(CMPIConstClass *cc, unsigned int index, CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named_at(obj ? &obj->data.qualifiers : nullptr, index, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

unsigned int getQualifierCount(CMPIConstClass *cc, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return count_of(obj ? &obj->data.qualifiers : nullptr, CMPI_RC_ERR_INVALID_HANDLE, rc);
}

CMPIData getPropertyQualifier(CMPIConstClass *cc, const char *pname, const char *qname,
                              CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    // An unknown property and an unknown qualifier both end as CMPI_RC_ERR_NOT_FOUND;
    // getPropertyQualifierCount tells them apart, as it reports CMPI_RC_ERR_NO_SUCH_PROPERTY for
    // the former.
    return named(obj ? qualifiers_of(obj->data.property_info, pname) : nullptr, qname,
                 CMPI_RC_ERR_NOT_FOUND, rc);
}

CMPIData getPropertyQualifierAt(CMPIConstClass *cc, const char *pname, unsigned int index,
                                CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named_at(obj ? qualifiers_of(obj->data.property_info, pname) : nullptr, index, name,
                    CMPI_RC_ERR_NOT_FOUND, rc);
}

unsigned int getPropertyQualifierCount(CMPIConstClass *cc, const char *pname, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return count_of(obj ? qualifiers_of(obj->data.property_info, pname) : nullptr,
                    CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

// The data describes the return type of the method and has a null value; parameters and qualifiers
// come from method_info through the getters below.
CMPIData getMethod(CMPIConstClass *cc, const char *mname, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named(obj ? &obj->data.methods : nullptr, mname, CMPI_RC_ERR_METHOD_NOT_FOUND, rc);
}

CMPIData getMethodAt(CMPIConstClass *cc, unsigned int index, CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return named_at(obj ? &obj->data.methods : nullptr, index, name, CMPI_RC_ERR_METHOD_NOT_FOUND,
                    rc);
}

unsigned int getMethodCount(CMPIConstClass *cc, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return count_of(obj ? &obj->data.methods : nullptr, CMPI_RC_ERR_INVALID_HANDLE, rc);
}

CMPIData getMethodParameter(CMPIConstClass *cc, const char *mname, const char *pname,
                            CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    const Owned<CMPIArgs> *params = obj ? parameters_of(obj->data.method_info, mname) : nullptr;
    // Separates the two ways to fail: an unknown method gives CMPI_RC_ERR_METHOD_NOT_FOUND here,
    // while a known method without that parameter goes on to named and gives
    // CMPI_RC_ERR_NO_SUCH_PROPERTY.
    if (obj && params == nullptr)
        return missing(rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    return named(params, pname, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

CMPIData getMethodParameterAt(CMPIConstClass *cc, const char *mname, unsigned int index,
                              CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    const Owned<CMPIArgs> *params = obj ? parameters_of(obj->data.method_info, mname) : nullptr;
    if (obj && params == nullptr) {
        // This path returns without going through named_at, so it has to clear the name itself.
        if (name)
            *name = nullptr;
        return missing(rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    }
    return named_at(params, index, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

unsigned int getMethodParameterCount(CMPIConstClass *cc, const char *mname, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return count_of(obj ? parameters_of(obj->data.method_info, mname) : nullptr,
                    CMPI_RC_ERR_METHOD_NOT_FOUND, rc);
}

CMPIData getMethodQualifier(CMPIConstClass *cc, const char *mname, const char *qname,
                            CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    const Owned<CMPIArgs> *quals = obj ? qualifiers_of(obj->data.method_info, mname) : nullptr;
    // As for parameters, an unknown method is told apart from an unknown qualifier.
    if (obj && quals == nullptr)
        return missing(rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    return named(quals, qname, CMPI_RC_ERR_NOT_FOUND, rc);
}

CMPIData getMethodQualifierAt(CMPIConstClass *cc, const char *mname, unsigned int index,
                              CMPIString **name, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    const Owned<CMPIArgs> *quals = obj ? qualifiers_of(obj->data.method_info, mname) : nullptr;
    if (obj && quals == nullptr) {
        if (name)
            *name = nullptr;
        return missing(rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    }
    return named_at(quals, index, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

unsigned int getMethodQualifierCount(CMPIConstClass *cc, const char *mname, CMPIStatus *rc) {
    ClassObj *obj = self(cc);
    return count_of(obj ? qualifiers_of(obj->data.method_info, mname) : nullptr,
                    CMPI_RC_ERR_METHOD_NOT_FOUND, rc);
}

// Filled by position in the order of CMPIConstClassFT. getProperty, getQualifier and getMethod
// share one signature, so swapping them would compile and give wrong answers.
CMPIConstClassFT class_ft = {1,
                             release,
                             clone,
                             getClassName,
                             getProperty,
                             getPropertyAt,
                             getPropertyCount,
                             getQualifier,
                             getQualifierAt,
                             getQualifierCount,
                             getPropertyQualifier,
                             getPropertyQualifierAt,
                             getPropertyQualifierCount,
                             getMethod,
                             getMethodAt,
                             getMethodCount,
                             getMethodParameter,
                             getMethodParameterAt,
                             getMethodParameterCount,
                             getMethodQualifier,
                             getMethodQualifierAt,
                             getMethodQualifierCount};

}  // namespace

// The three lists are made even though they are empty, because the getters and clone_list
// dereference them without a check. The two feature vectors start empty.
ClassData new_class_data(std::string_view name) {
    ClassData d;
    d.name = std::string(name);
    d.qualifiers = new_list();
    d.properties = new_list();
    d.methods = new_list();
    return d;
}

ClassData clone_class_data(const ClassData &src) {
    ClassData d;
    d.name = src.name;
    d.qualifiers = clone_list(src.qualifiers);
    d.properties = clone_list(src.properties);
    d.methods = clone_list(src.methods);
    // Properties have no parameters, so that member stays null instead of being cloned; clone_list
    // would dereference the missing list.
    for (const ClassFeature &f : src.property_info)
        d.property_info.push_back(ClassFeature{f.name, clone_list(f.qualifiers), nullptr});
    // Methods need both lists present in the source, even when a method has no parameters.
    for (const ClassFeature &f : src.method_info)
        d.method_info.push_back(
            ClassFeature{f.name, clone_list(f.qualifiers), clone_list(f.parameters)});
    return d;
}

Owned<CMPIConstClass> make_const_class(ClassData data) {
    auto *obj = new ClassObj;
    obj->data = std::move(data);
    // Every function finds the object through hdl, release included, so hdl and ft are set before
    // the pointer is handed to Owned.
    obj->cmpi.hdl = obj;
    obj->cmpi.ft = &class_ft;
    return Owned<CMPIConstClass>(&obj->cmpi);
}

}  // namespace xcu::cimclient
