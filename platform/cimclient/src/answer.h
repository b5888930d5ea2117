// The answer side of an operation: decoding with the shared CIM-XML module,
// then checking that the answer is one of the operation and shaping it into
// what the client hands out. Every fault throws Failure: the ERROR's code
// and description, or CMPI_RC_ERR_FAILED for an answer that is malformed or
// not of the operation.
#ifndef XCU_CIMCLIENT_ANSWER_HPP
#define XCU_CIMCLIENT_ANSWER_HPP

#include "owned.hpp"

#include <xcucimxml/cimxml.hpp>

#include <string>
#include <string_view>

namespace cimclient {

// Decodes body; paths that name no namespace get requestNs.
xcucimxml::Response decodeAnswer(std::string_view body, const std::string &requestNs,
                                 bool intrinsic);

// Results per operation.
Owned<CMPIEnumeration> pathEnumeration(xcucimxml::Response &r, const char *op);  // CMPI_ref items
Owned<CMPIEnumeration> instanceEnumeration(xcucimxml::Response &r,
                                           const char *op);       // CMPI_instance items
Owned<CMPIEnumeration> classEnumeration(xcucimxml::Response &r);  // CMPI_class items
Owned<CMPIConstClass> singleClass(xcucimxml::Response &r);
// The instance with the request's path (namespace, class and keys).
Owned<CMPIInstance> singleInstance(xcucimxml::Response &r, const CMPIObjectPath *request);
Owned<CMPIObjectPath> singlePath(xcucimxml::Response &r, const char *op);
// GetProperty: the value, a null value when the answer has none.
Held propertyValue(xcucimxml::Response &r);
// The RETURNVALUE (state CMPI_badValue without one); output parameters are
// appended to out unless it is NULL.
Held methodResult(xcucimxml::Response &r, CMPIArgs *out);
// Nothing expected (ModifyInstance, DeleteInstance, SetProperty).
void noResult(const xcucimxml::Response &r, const char *op);

}  // namespace cimclient

#endif
