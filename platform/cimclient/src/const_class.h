// The class object of getClass and enumClasses (CMPIConstClass). Values live in native argument
// lists, which keep names, types, defaults and order.
#ifndef XCU_CIMCLIENT_CONST_CLASS_HPP
#define XCU_CIMCLIENT_CONST_CLASS_HPP

#include "owned.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace cimclient {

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
    std::vector<ClassFeature> propertyInfo;
    std::vector<ClassFeature> methodInfo;
};

// An empty class of that name (lists made, nothing in them).
ClassData newClassData(std::string_view name);
ClassData cloneClassData(const ClassData &src);

// A class object that takes over data.
Owned<CMPIConstClass> makeConstClass(ClassData data);

}  // namespace cimclient

#endif
