// The class object of getClass and enumClasses (CMPIConstClass). Values live in native argument
// lists, which keep names, types, defaults and order.
#ifndef XCU_CIMCLIENT_CONST_CLASS_H
#define XCU_CIMCLIENT_CONST_CLASS_H

#include "owned.h"

#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimclient {

// A named item of a class (property or method) with its qualifiers and, for
// a method, its parameters.
struct ClassFeature {
    std::string name;
    Owned<CMPIArgs> qualifiers;
    Owned<CMPIArgs> parameters;
};

struct ClassData {
    std::string name;
    Owned<CMPIArgs> qualifiers;
    Owned<CMPIArgs> properties;  // type and default value of each property
    Owned<CMPIArgs> methods;     // return type of each method, null value
    std::vector<ClassFeature> property_info;
    std::vector<ClassFeature> method_info;
};

// An empty class of that name (lists made, nothing in them).
ClassData new_class_data(std::string_view name);
ClassData clone_class_data(const ClassData &src);

// A class object that takes over data.
Owned<CMPIConstClass> make_const_class(ClassData data);

}  // namespace xcu::cimclient

#endif
