// The answer side of an operation: decoding with the shared CIM-XML module,
// then checking that the answer is one of the operation and shaping it into
// what the client hands out. Every fault throws Failure: the ERROR's code
// and description, or CMPI_RC_ERR_FAILED for an answer that is malformed or
// not of the operation.
#ifndef XCU_CIMCLIENT_ANSWER_H
#define XCU_CIMCLIENT_ANSWER_H

#include "owned.h"

#include "xcucimxml/cimxml.h"

#include <string>
#include <string_view>

namespace xcu::cimclient {

// Decodes body; paths that name no namespace get request_ns.
xcu::cimxml::Response decode_answer(std::string_view body, const std::string &request_ns,
                                    bool intrinsic);
// The same on the transport's buffer, decoded where it lies: its text is
// lost, its memory kept for the next answer.
xcu::cimxml::Response decode_answer_in_place(std::string &body, const std::string &request_ns,
                                             bool intrinsic);

// Results per operation.
Owned<CMPIEnumeration> path_enumeration(xcu::cimxml::Response &r,
                                        const char *op);  // CMPI_ref items
Owned<CMPIEnumeration> instance_enumeration(xcu::cimxml::Response &r,
                                            const char *op);         // CMPI_instance items
Owned<CMPIEnumeration> class_enumeration(xcu::cimxml::Response &r);  // CMPI_class items
Owned<CMPIConstClass> single_class(xcu::cimxml::Response &r);
// The instance with the request's path (namespace, class and keys).
Owned<CMPIInstance> single_instance(xcu::cimxml::Response &r, const CMPIObjectPath *request);
Owned<CMPIObjectPath> single_path(xcu::cimxml::Response &r, const char *op);
// GetProperty: the value, a null value when the answer has none.
Held property_value(xcu::cimxml::Response &r);
// The RETURNVALUE (state CMPI_badValue without one); output parameters are
// appended to out unless it is NULL.
Held method_result(xcu::cimxml::Response &r, CMPIArgs *out);
// Nothing expected (ModifyInstance, DeleteInstance, SetProperty).
void no_result(const xcu::cimxml::Response &r, const char *op);

}  // namespace xcu::cimclient

#endif
