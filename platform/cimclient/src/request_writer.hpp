// Building CIM-XML requests (DSP0201): the message envelope, the parameters
// of the intrinsic operations and the values they carry. Everything written
// is escaped: text, attribute values, names and keys alike.
#ifndef XCU_CIMCLIENT_REQUEST_WRITER_HPP
#define XCU_CIMCLIENT_REQUEST_WRITER_HPP

#include <CimClientLib/cmcift.h>

#include <string>
#include <string_view>

namespace cimclient {

// The DSP0201 name of a type (TYPE, PARAMTYPE); empty for a type without one.
std::string_view typeName(CMPIType type);

// Escapes text for an element or attribute. A control character that XML
// 1.0 cannot carry throws Failure (CMPI_RC_ERR_INVALID_PARAMETER).
void escapeInto(std::string &out, std::string_view text);

// Namespace of a path, class name of a path (empty when there is none).
std::string pathNamespace(const CMPIObjectPath *op);
std::string pathClassName(const CMPIObjectPath *op);
// The untyped path text of a CIMObject header: ns:Class.key="v",n=5.
std::string pathHeaderText(const CMPIObjectPath *op);

class Request {
public:
    // An intrinsic operation on namespace ns.
    Request(std::string_view operation, std::string_view ns);
    // An extrinsic method call on the object at op.
    Request(std::string_view method, const CMPIObjectPath *op);

    void boolParam(std::string_view name, bool value);
    void classNameParam(std::string_view name, std::string_view className);
    void stringParam(std::string_view name, std::string_view value);
    // Nothing when properties is NULL (no filter).
    void propertyListParam(char **properties);
    void instanceNameParam(std::string_view name, const CMPIObjectPath *op);
    void instanceParam(std::string_view name, const CMPIObjectPath *op, const CMPIInstance *inst);
    void namedInstanceParam(std::string_view name, const CMPIObjectPath *op, const CMPIInstance *inst);
    // A property value of SetProperty (value as the caller passes it).
    void valueParam(std::string_view name, const CMPIValue *value, CMPIType type);
    // One PARAMVALUE of a method call.
    void argument(std::string_view name, const CMPIData &d);

    // The whole document; the Request is spent afterwards.
    std::string finish();

private:
    std::string out_;
    bool intrinsic_;
};

// Element writers, exposed for the tests of single values.
void writeInstanceName(std::string &out, const CMPIObjectPath *op);
void writeInstance(std::string &out, const CMPIInstance *inst, std::string_view className);
void writeReference(std::string &out, const CMPIObjectPath *op);

}  // namespace cimclient

#endif
