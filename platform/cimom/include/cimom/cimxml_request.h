// Decoding of CIM-XML operation requests (DSP0200/DSP0201) into a plain model,
// before anything touches CMPI. Only the forms a client sends are read:
// SIMPLEREQ with one IMETHODCALL or METHODCALL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimom {

struct XmlObjectPath;

// A key value: KEYVALUE text with its VALUETYPE, or a reference.
struct XmlKeyBinding {
    std::string name;
    std::string value;
    std::string value_type = "string";   // string, boolean or numeric
    std::vector<XmlObjectPath> ref;      // one element for a reference key
};

struct XmlObjectPath {
    std::string host;
    std::string ns;           // empty when the element carried none
    std::string class_name;
    std::vector<XmlKeyBinding> keys;
    bool is_instance = false; // INSTANCENAME (or a path holding one), not a class path
};

struct XmlValue {
    bool null = true;
    bool array = false;
    std::vector<std::string> items;          // VALUE texts
    std::vector<XmlObjectPath> refs;         // VALUE.REFERENCE values
    bool is_reference = false;
};

struct XmlProperty {
    std::string name;
    std::string type;             // CIM type name, "reference" for references
    bool embedded = false;        // EmbeddedObject: the text is an escaped object
    XmlValue value;
};

struct XmlInstance {
    std::string class_name;
    std::vector<XmlProperty> properties;
};

// One IPARAMVALUE: what it held is in the member that fits its element.
struct XmlIParam {
    std::string name;
    XmlValue value;                           // VALUE, VALUE.ARRAY, VALUE.NULL
    std::optional<XmlObjectPath> path;        // CLASSNAME, INSTANCENAME, ObjectName forms
    std::optional<XmlInstance> instance;      // INSTANCE, VALUE.NAMEDINSTANCE's instance
};

struct XmlParamValue {
    std::string name;
    std::string type;   // PARAMTYPE, may be empty
    XmlValue value;
};

struct CimRequest {
    std::string message_id;
    bool intrinsic = true;
    std::string method;   // GetClass ..., or the extrinsic method name
    std::string ns;
    std::vector<XmlIParam> iparams;
    XmlObjectPath target;                  // extrinsic: class or instance path
    std::vector<XmlParamValue> params;     // extrinsic: in parameters

    const XmlIParam* iparam(std::string_view name) const;
};

// Decodes a request; nullopt with a reason when it is not well-formed CIM-XML.
std::optional<CimRequest> parse_cim_request(std::string_view body, std::string& error);

}  // namespace xcu::cimom
