// Shared pieces of the CIM-XML module: the internal failure type (turned into
// a Status at every entry point), text forms of simple values, and the
// element writer and reader.
#ifndef XCUCIMXML_INTERNAL_H
#define XCUCIMXML_INTERNAL_H

#include "xcucimxml/cimxml.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace xcu::cimxml::detail {

// Raised inside the module only; every public function catches it. A refused
// request also carries the CIMError header value.
struct Failure : xcu::native::Failure {
    Failure(CMPIrc rc, const std::string &description, std::string cim_error)
        : xcu::native::Failure(rc, description), cim_error(std::move(cim_error)) {}
    std::string cim_error;
};

[[noreturn]] void fail(CMPIrc rc, std::string description, std::string cim_error = {});

// Runs body, turning a Failure or an exhausted allocation into the Status.
template <class F>
Status guarded(F &&body) noexcept {
    Status st;
    try {
        body();
    } catch (const Failure &f) {
        st.rc = f.rc();
        st.description = f.what();
        st.cim_error = f.cim_error;
    } catch (const xcu::native::Failure &f) {
        st.rc = f.rc();
        st.description = f.what();
    } catch (...) {
        st.rc = CMPI_RC_ERROR_SYSTEM;
        st.description = "CIM-XML: out of memory";
    }
    return st;
}

using xcu::native::text_of;

// ---- Simple values ----------------------------------------------------------------

// Appends the text form of a non-null simple value (boolean, char16,
// integers, reals, string, chars, datetime), escaped unless told otherwise.
void append_simple_text(std::string &out, const CMPIData &d, bool escape = true);
// A value of type read from text; strings and date-times are new native
// objects. Fails with CMPI_RC_ERR_TYPE_MISMATCH on text that is not of type.
OwnedData parse_simple(std::string_view text, CMPIType type);
// The type a VALUE without a declared type is read as: sint64 for a signed
// integer, uint64 for an unsigned one, boolean for true/false, else string.
CMPIType guess_type(std::string_view text) noexcept;

// ---- Writer -------------------------------------------------------------------------

class Writer {
   public:
    Writer(std::string &out, const EncodeOptions &options) : out_(out), opt_(options) {}

    // VALUE, VALUE.ARRAY, VALUE.REFERENCE or VALUE.REFARRAY by d's type;
    // nothing for a null value.
    void value(const CMPIData &d);
    void instance(const CMPIInstance *inst);
    void named_instance(const CMPIInstance *inst);
    void object_with_path(const CMPIInstance *inst);
    void instance_name(const CMPIObjectPath *op);
    void instance_path(const CMPIObjectPath *op);
    void local_instance_path(const CMPIObjectPath *op);
    void local_class_path(const CMPIObjectPath *op);
    void local_namespace_path(std::string_view ns);
    void class_name(std::string_view name);
    void reference(const CMPIObjectPath *op);
    void klass(const CimClass &c);
    // PARAMVALUE (with PARAMTYPE) or RETURNVALUE.
    void param_value(std::string_view name, const CMPIData &d);
    void return_value(const CMPIData &d);

    void open(std::string_view element);
    void open_with(std::string_view element, std::string_view attr, std::string_view value);
    void close(std::string_view element);
    void attribute(std::string_view name, std::string_view value);

   private:
    void value_element(const CMPIData &d);
    void embedded_instance(const CMPIInstance *inst);
    // bare: the lone KEYVALUE or VALUE.REFERENCE of a path with kUnnamedKey.
    void key_binding(std::string_view name, const CMPIData &d, bool bare);
    void property(std::string_view name, const CMPIData &d, const char *origin);
    void qualifiers(const std::vector<CimQualifier> &qs);
    void text_values(const std::optional<std::vector<std::string>> &v, bool is_array);
    bool wanted(std::string_view name) const;
    std::string host(const CMPIObjectPath *op) const;

    std::string &out_;
    const EncodeOptions &opt_;
};

// ---- Reader ----------------------------------------------------------------------------

class Reader {
   public:
    Reader(const Limits &limits, std::string default_ns, Untyped untyped = Untyped::Guess)
        : limits_(limits), defaultNs_(std::move(default_ns)), untyped_(untyped) {}

    // Parses text into doc; refuses size, markup and depth beyond the limits
    // (depth counted from base_depth).
    void load(pugi::xml_document &doc, std::string_view text, std::size_t base_depth,
              const char *cim_error);

    OwnedData value(pugi::xml_node v, CMPIType type, bool embedded);
    OwnedData value_array(pugi::xml_node va, CMPIType type, bool embedded);
    OwnedData ref_array(pugi::xml_node ra);
    Owned<CMPIObjectPath> value_reference(pugi::xml_node vr);
    // Any of the path elements; class paths give paths without keys.
    Owned<CMPIObjectPath> path(pugi::xml_node p);
    Owned<CMPIObjectPath> instance_name(pugi::xml_node in, const std::string &ns,
                                        const std::string &host);
    std::string local_namespace_path(pugi::xml_node lnp);
    // INSTANCE on top of path (nullptr: class from CLASSNAME, default namespace).
    Owned<CMPIInstance> instance(pugi::xml_node inst, const CMPIObjectPath *path);
    CimClass klass(pugi::xml_node c);
    // PARAMVALUE or RETURNVALUE content by PARAMTYPE and EmbeddedObject.
    OwnedData param_value(pugi::xml_node pv);
    OwnedData class_name(pugi::xml_node cn);

    const std::string &default_namespace() const { return defaultNs_; }

   private:
    std::string text(pugi::xml_node n);
    OwnedData embedded(pugi::xml_node v, const std::string &xml);
    CimQualifier qualifier(pugi::xml_node q);
    std::optional<std::vector<std::string>> text_values(pugi::xml_node holder, bool is_array);
    void setProperty(CMPIInstance *inst, pugi::xml_node p);
    OwnedData key_value(pugi::xml_node kv);

    const Limits &limits_;
    std::string defaultNs_;
    Untyped untyped_;
    std::size_t base_ = 0;  // depth of the document being read within its embedding
};

// Attribute lookup without regard to case, as CIM-XML peers vary.
const char *attr(pugi::xml_node n, const char *name) noexcept;
std::string required_attr(pugi::xml_node n, const char *name);
// The element children of n (whitespace and comments between them skipped).
std::vector<pugi::xml_node> elements(pugi::xml_node n);
// The single child element of n named name; fails when absent.
pugi::xml_node child(pugi::xml_node n, const char *name);
std::size_t depth_of(pugi::xml_node n) noexcept;
bool same_name(std::string_view a, std::string_view b) noexcept;

}  // namespace xcu::cimxml::detail

#endif
