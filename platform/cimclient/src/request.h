// Building one CIM-XML request for the shared CIM-XML module: the
// parameters in the order sfcc sends them, converted from the client's
// arguments.
#ifndef XCU_CIMCLIENT_REQUEST_H
#define XCU_CIMCLIENT_REQUEST_H

#include "xcucimxml/cimxml.h"

#include <string>
#include <string_view>

namespace xcu::cimclient {

// Namespace and class name of a path ("" when it has none).
std::string path_namespace(const CMPIObjectPath *op);
std::string path_class_name(const CMPIObjectPath *op);
// The untyped path of a CIMObject header (DSP0200): ns:Class.key="v",n=5.
std::string path_header_text(const CMPIObjectPath *op);

class RequestBuilder {
   public:
    // An intrinsic operation on op's namespace.
    RequestBuilder(const char *operation, const CMPIObjectPath *op);
    // An extrinsic method of the object at op.
    RequestBuilder(const char *method, const CMPIObjectPath *op, bool extrinsic);

    void flag(const char *name, bool value);
    void string(const char *name, const char *value);           // left out when NULL or empty
    void class_name(const char *name, const std::string &cls);  // left out when empty
    void property_list(char **properties);                      // left out when NULL
    void path(const char *name, const CMPIObjectPath *op);
    // NewInstance: the instance under op's class name; ModifiedInstance: with op's keys.
    void instance(const char *name, const CMPIInstance *inst, const CMPIObjectPath *op);
    // A value as the CMPI setters take it (CMPI_chars: value is the char* itself).
    void value(const char *name, const CMPIValue *value, CMPIType type);
    void data(const char *name, const CMPIData &d);

    const std::string &name_space() const noexcept { return req_.name_space; }
    // The request document; Failure if something cannot be written.
    std::string encode() const;

   private:
    void add(const char *name, const CMPIValue *value, CMPIType type);
    xcu::cimxml::Request req_;
};

}  // namespace xcu::cimclient

#endif
