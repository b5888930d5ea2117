// Decoding CIM-XML answers (DSP0201) into native objects. The reader checks
// the envelope, turns an ERROR into a Failure with its code and description,
// and refuses with a Failure (CMPI_RC_ERR_FAILED, "Malformed CIM-XML answer:
// ...") anything that is not well-formed, is nested too deeply, has a value
// that does not fit its declared type, or is not an answer of the operation.
#ifndef XCU_CIMCLIENT_ANSWER_READER_HPP
#define XCU_CIMCLIENT_ANSWER_READER_HPP

#include "owned.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace cimclient {

class AnswerReader {
public:
    // requestNs fills in the namespace of returned paths that name none.
    AnswerReader(std::string_view body, std::string requestNs);
    AnswerReader(const AnswerReader &) = delete;
    AnswerReader &operator=(const AnswerReader &) = delete;
    ~AnswerReader();

    // Checks the envelope: CIM, MESSAGE, SIMPLERSP, then IMETHODRESPONSE
    // (intrinsic) or METHODRESPONSE. An ERROR throws its Failure.
    void expectResponse(bool intrinsic);

    // The results of the operations, after expectResponse.
    Owned<CMPIEnumeration> classNames();        // CLASSNAME*: CMPI_ref paths
    Owned<CMPIEnumeration> classes();           // CLASS*: CMPI_class
    Owned<CMPIConstClass> singleClass();        // CLASS
    Owned<CMPIEnumeration> instanceNames();     // INSTANCENAME*: CMPI_ref
    Owned<CMPIEnumeration> instances();         // instances with paths: CMPI_instance
    Owned<CMPIEnumeration> objectPaths();       // OBJECTPATH*: CMPI_ref
    Owned<CMPIInstance> singleInstance(const CMPIObjectPath *request);  // INSTANCE
    Owned<CMPIObjectPath> singleInstanceName(); // INSTANCENAME
    Held propertyValue();                       // VALUE, VALUE.ARRAY, VALUE.REFERENCE or nothing
    // RETURNVALUE (state CMPI_badValue without one); output parameters are
    // added to out unless it is NULL.
    Held methodResult(CMPIArgs *out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cimclient

#endif
