// The class scanner's core: the MOF text of one class and its registration
// entry as text, without files, so that the converter, its tests, the fuzz
// target and the benchmark share one code path.
#pragma once

#include <cstddef>
#include <string>

namespace xcu::schema {

// Appends the class declaration of class_xml to out (nothing on failure);
// association is set when a class qualifier begins with "Association".
// false when the text cannot be read as a class (see class_parse.h).
bool append_class_mof(std::string &out, const char *class_name, const char *class_xml,
                      int &association);

// Appends text[0..len) with the entity references replaced. In a quoted MOF
// string a double quote is left out and a backslash doubled as well.
void append_escaped(std::string &out, const char *text, size_t len, bool quoted);

// The six lines of a registration entry.
void append_reg_entry(std::string &out, const char *ns, const char *class_name, int association);

// Attribute reading of get_xml_attributes; cut is set when a value did not fit.
struct AttributeRead {
    const char *end;  // the ">" of the start tag, or the terminating zero byte
    bool cut;
};
AttributeRead read_attributes(const char *text, const char *name1, char *buf1, size_t len1,
                              const char *name2, char *buf2, size_t len2);

// The SUPERCLASS value into buf (len bytes): its length, or -1 without one.
long read_super_class(const char *class_xml, char *buf, size_t len);

}  // namespace xcu::schema
