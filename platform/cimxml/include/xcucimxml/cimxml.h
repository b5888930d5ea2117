// CIM-XML (DSP0200 operations over DSP0201 elements): encoding and decoding
// of every value kind, instance, object path and class, and of the request and
// response messages, shared by the CIM server and the CIM client.
//
// Conventions
//  - Decoded values are native CMPI objects (xcunative/objects.h) owned by the
//    structure they are decoded into; encoders read objects of any CMPI
//    implementation through their function tables and never release them.
//  - Every function reports through a Status: rc CMPI_RC_OK, or the CMPI code
//    of the fault with a description. Decoders refuse what is malformed,
//    truncated, too large, too deep or of the wrong type; they never crash and
//    never throw. On failure the output is left as it was.
//  - Text in and out is UTF-8. Everything written is escaped; everything read
//    is unescaped (entities, character references, CDATA sections).
//  - Functions keep no state: they may run on many threads at once.
#ifndef XCUCIMXML_CIMXML_H
#define XCUCIMXML_CIMXML_H

#include <cmpidt.h>
#include <cmpift.h>

#include "xcunative/support.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimxml {

// Name of the key of a path whose INSTANCENAME holds a bare KEYVALUE or
// VALUE.REFERENCE (DSP0201 allows that for a class with a single key; the
// answer does not say the key's name). A path whose only key has this name is
// written back in that bare form. It is no valid CIM name, so it meets no
// real key.
inline constexpr const char *kUnnamedKey = "#";

// ---- Results and limits -------------------------------------------------------

struct Status {
    CMPIrc rc = CMPI_RC_OK;
    std::string description;
    // For a refused request: the DSP0200 CIMError header value
    // ("request-not-well-formed", "request-not-valid", "unsupported-protocol-version",
    // "unsupported-cim-version", "unsupported-dtd-version",
    // "multiple-requests-unsupported"), or empty when the request itself is
    // sound and the fault belongs in an ERROR answer.
    std::string cim_error;
    bool ok() const noexcept { return rc == CMPI_RC_OK; }
};

// Bounds against hostile documents. The markup bound counts '<' characters
// before parsing, so that a document of many tiny elements is refused before
// it costs memory.
struct Limits {
    std::size_t max_document_bytes = 64u << 20;
    std::size_t max_markup = 4000000;
    std::size_t max_depth = 48;  // element nesting, embedded instances included
    std::size_t max_value_bytes = 16u << 20;
};

// ---- Ownership helpers ------------------------------------------------------------

using xcu::native::Owned;

// A CMPIData that owns the object it points to. Empty: state CMPI_badValue.
class OwnedData {
   public:
    OwnedData() noexcept;
    static OwnedData take(const CMPIData &d) noexcept;  // takes over d's object
    OwnedData(OwnedData &&o) noexcept;
    OwnedData &operator=(OwnedData &&o) noexcept;
    OwnedData(const OwnedData &) = delete;
    OwnedData &operator=(const OwnedData &) = delete;
    ~OwnedData();
    const CMPIData &get() const noexcept { return d_; }
    CMPIData release() noexcept;  // the caller owns the object afterwards

   private:
    CMPIData d_;
};

// ---- Types -------------------------------------------------------------------------

// CIM type name of a CMPI type without its array bit ("uint8", "string",
// "datetime", "reference", ...); CMPI_chars and CMPI_instance give "string".
// nullptr for types CIM-XML cannot carry.
const char *type_name(CMPIType t) noexcept;
// The CMPI type of a CIM type name (case-insensitive); CMPI_null if unknown.
CMPIType type_from_name(std::string_view name) noexcept;

// ---- Simple values -----------------------------------------------------------------

// The text a VALUE holds for a non-null simple value (boolean, char16,
// integers, reals, string, chars, datetime), unescaped.
Status value_text(const CMPIData &d, std::string &out);
// The value of type (no array bit) that the text of a VALUE stands for;
// strings and date-times are new native objects. CMPI_RC_ERR_TYPE_MISMATCH
// when the text does not read as type.
Status parse_value(std::string_view text, CMPIType type, OwnedData &out);

// ---- Classes (GetClass and EnumerateClasses answers) ------------------------------

// Values of qualifiers and defaults are kept as their CIM-XML text.
struct CimQualifier {
    std::string name;
    CMPIType type = CMPI_string;  // without the array bit
    bool is_array = false;
    std::optional<std::vector<std::string>> value;  // nullopt: NULL; a scalar has one element
    bool propagated = false;
    bool overridable = true;
    bool to_subclass = true;
    bool to_instance = false;
    bool translatable = false;
};

struct CimProperty {
    std::string name;
    CMPIType type = CMPI_string;  // CMPI_ref for references; without the array bit
    bool is_array = false;
    std::optional<unsigned> array_size;
    std::string reference_class;
    std::string class_origin;
    bool propagated = false;
    std::string embedded_object;  // "", "instance" or "object"
    std::optional<std::vector<std::string>> default_value;
    std::vector<CimQualifier> qualifiers;
};

struct CimParameter {
    std::string name;
    CMPIType type = CMPI_string;
    bool is_array = false;
    std::optional<unsigned> array_size;
    std::string reference_class;
    std::vector<CimQualifier> qualifiers;
};

struct CimMethod {
    std::string name;
    CMPIType type = CMPI_null;  // return type; CMPI_null when the method returns nothing
    std::string class_origin;
    bool propagated = false;
    std::vector<CimParameter> parameters;
    std::vector<CimQualifier> qualifiers;
};

struct CimClass {
    std::string name;
    std::string super_class;
    std::vector<CimQualifier> qualifiers;
    std::vector<CimProperty> properties;
    std::vector<CimMethod> methods;
};

// ---- Encoding options -----------------------------------------------------------

struct EncodeOptions {
    bool include_qualifiers = false;    // class qualifiers in CLASS answers
    bool include_class_origin = false;  // CLASSORIGIN of instance and class properties
    // Properties to write (NULL-terminated, case-insensitive); nullptr: all.
    const char *const *property_list = nullptr;
    // HOST of INSTANCEPATH and NAMESPACEPATH when a path has no host.
    std::string host = "localhost";
};

// ---- Requests ------------------------------------------------------------------------

enum class CallKind { Intrinsic, Extrinsic };

// IMETHODCALL (intrinsic operation on a namespace) or METHODCALL (method of
// an instance or class). Parameters are decoded as:
//   VALUE            boolean for LocalOnly, DeepInheritance, IncludeQualifiers
//                    and IncludeClassOrigin, a string otherwise (IPARAMVALUE);
//                    by PARAMTYPE, or guessed without one (PARAMVALUE)
//   VALUE.ARRAY      an array (of strings in an IPARAMVALUE)
//   CLASSNAME        CMPI_ref: a path with namespace and class name, no keys
//   INSTANCENAME     CMPI_ref with keys, in the request's namespace
//   VALUE.REFERENCE  CMPI_ref
//   INSTANCE         CMPI_instance in the request's namespace
//   VALUE.NAMEDINSTANCE  CMPI_instance whose path has the keys of its INSTANCENAME
//   no content       a null value
// Encoding follows the same table by parameter name: ClassName, AssocClass and
// ResultClass as CLASSNAME; InstanceName as INSTANCENAME; ObjectName as
// INSTANCENAME (CLASSNAME when the path has no keys); NewInstance as INSTANCE;
// ModifiedInstance as VALUE.NAMEDINSTANCE; everything else by its type.
struct Request {
    std::string id = "1001";
    CallKind kind = CallKind::Intrinsic;
    std::string method;
    std::string name_space;        // e.g. "root/cimv2"
    Owned<CMPIObjectPath> target;  // extrinsic: the instance or class (keyless) path
    Owned<CMPIArgs> params;        // may be null when there are none
};

// How values without a type of their own (PARAMVALUE without PARAMTYPE,
// PROPERTY without TYPE) are read: guessed as described above, or kept as
// strings for a receiver that types them from its classes.
enum class Untyped { Guess, Text };

struct RequestOptions {
    Limits limits;
    Untyped untyped = Untyped::Guess;
};

// When the call itself was read and one of its parameters or its target is
// what fails, out gets the call's id, kind, method and namespace (target and
// params stay empty), so that the fault can be answered with an ERROR;
// otherwise out is left as it was.
Status decode_request(std::string_view xml, Request &out, const Limits &limits = {});
Status decode_request(std::string_view xml, Request &out, const RequestOptions &options);
Status encode_request(const Request &req, std::string &out);

// ---- Responses --------------------------------------------------------------------------

// What an IRETURNVALUE holds, per operation (DSP0200):
//   Nothing          CreateClass..., ModifyInstance, DeleteInstance, SetProperty
//   ClassNames       EnumerateClassNames (items: CMPI_ref or CMPI_string)
//   Classes, Class   EnumerateClasses, GetClass (classes)
//   InstanceNames    EnumerateInstanceNames (items: CMPI_ref)
//   InstanceName     CreateInstance (one CMPI_ref)
//   NamedInstances   EnumerateInstances (items: CMPI_instance, VALUE.NAMEDINSTANCE)
//   Instance         GetInstance (one CMPI_instance)
//   ObjectsWithPath  Associators, References, ExecQuery (CMPI_instance, VALUE.OBJECTWITHPATH)
//   ObjectPaths      AssociatorNames, ReferenceNames (CMPI_ref, OBJECTPATH)
//   Value            GetProperty (one item, any type; null writes nothing)
enum class ReturnForm {
    Nothing,
    ClassNames,
    Classes,
    Class,
    InstanceNames,
    InstanceName,
    NamedInstances,
    Instance,
    ObjectsWithPath,
    ObjectPaths,
    Value
};

Status encode_imethod_response(std::string &out, std::string_view id, std::string_view method,
                               ReturnForm form, std::span<const CMPIData> items,
                               std::span<const CimClass> classes,
                               const EncodeOptions &options = {});

// The same answer written as its items come: the head on construction, each
// item with add (CimClass for Classes and Class, CMPIData for the other
// forms), the tail with finish, appended to out, which the caller owns and
// which must outlive the encoder. The bytes and every failure's Status are
// those of encode_imethod_response for the same items. The first failure is
// kept: later calls write nothing and report it, and out then holds part of
// an answer. expected_items, when known, sizes out after the first item. An
// encoder may pass from thread to thread, used by one at a time.
class ImethodResponseEncoder {
   public:
    ImethodResponseEncoder(std::string &out, std::string_view id, std::string_view method,
                           ReturnForm form, const EncodeOptions &options = {},
                           std::size_t expected_items = 0) noexcept;
    ~ImethodResponseEncoder();
    ImethodResponseEncoder(const ImethodResponseEncoder &) = delete;
    ImethodResponseEncoder &operator=(const ImethodResponseEncoder &) = delete;

    Status add(const CMPIData &item) noexcept;
    Status add(const CimClass &c) noexcept;
    // Once, after the last item.
    Status finish() noexcept;

   private:
    struct State;
    template <class Write>
    Status write(Write write) noexcept;
    template <class Write>
    Status item(Write write) noexcept;
    std::unique_ptr<State> state_;
};

// A METHODRESPONSE: RETURNVALUE (left out when return_value has CMPI_badValue)
// and one PARAMVALUE per output argument (out_params may be nullptr).
Status encode_method_response(std::string &out, std::string_view id, std::string_view method,
                              const CMPIData &return_value, const CMPIArgs *out_params);
// An answer with ERROR CODE and DESCRIPTION; CMPI-only codes are sent as
// CMPI_RC_ERR_FAILED. out is left empty only when memory runs out.
void encode_error_response(std::string &out, std::string_view id, CallKind kind,
                           std::string_view method, CMPIrc code,
                           std::string_view description) noexcept;

struct DecodeOptions {
    Limits limits;
    // Namespace given to paths and instances that the answer sends without
    // one (INSTANCENAME, CLASSNAME, VALUE.NAMEDINSTANCE, INSTANCE).
    std::string default_namespace;
};

struct Response {
    std::string id;
    CallKind kind = CallKind::Intrinsic;
    std::string method;
    // The ERROR of the answer: its CODE and DESCRIPTION (rc CMPI_RC_OK when none).
    Status error;
    // IRETURNVALUE contents in order: CMPI_ref for CLASSNAME, INSTANCENAME,
    // OBJECTPATH and VALUE.REFERENCE; CMPI_instance for INSTANCE,
    // VALUE.NAMEDINSTANCE and VALUE.OBJECTWITHPATH (path set from the answer);
    // VALUE and VALUE.ARRAY with types guessed as described for PARAMVALUE.
    std::vector<OwnedData> items;
    std::vector<CimClass> classes;
    OwnedData return_value;      // state CMPI_badValue when there is no RETURNVALUE
    Owned<CMPIArgs> out_params;  // never null after a successful decode
};

Status decode_response(std::string_view xml, Response &out, const DecodeOptions &options = {});
// The same on a buffer the decoder may overwrite: the document is parsed
// where it lies, without a copy of its own. xml's text is unspecified
// afterwards; its memory stays the caller's, to receive the next answer.
Status decode_response_in_place(std::string &xml, Response &out, const DecodeOptions &options = {});

// XML escaping of text (attribute: also quotes and line ends); control
// characters, which XML 1.0 cannot carry, are written as U+FFFD.
void append_escaped(std::string &out, std::string_view text, bool attribute);

}  // namespace xcu::cimxml

#endif
