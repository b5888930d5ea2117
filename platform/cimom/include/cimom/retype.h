// Re-typing of decoded CIM-XML against the repository's classes. The shared
// CIM-XML module types values from the XML alone (KEYVALUE VALUETYPE="numeric"
// as uint64, sint64 or real64, values without a type as strings); the server
// converts keys, properties and method parameters to the types their classes
// declare, and leaves what no class declares as it was decoded. References are
// re-typed along with the paths they hold. A value that does not convert is
// refused: null comes back with error saying what, for the caller to answer
// CMPI_RC_ERR_INVALID_PARAMETER.
#pragma once

#include <cmpift.h>

#include <string>

#include "cimom/class_repository.h"
#include "cimom/cmpi_type.h"
#include "xcunative/support.h"

namespace xcu::cimom {

// A copy of op, in default_ns when op has no namespace, with its keys typed
// as the key properties of its class.
native::Owned<CMPIObjectPath> retype_path(const CMPIObjectPath *op, const std::string &default_ns,
                                          const ClassRepository &repo, std::string &error);
// A copy of inst in namespace ns with its properties typed as its class
// declares them; its path holds the key properties of the class.
native::Owned<CMPIInstance> retype_instance(const CMPIInstance *inst, const std::string &ns,
                                            const ClassRepository &repo, std::string &error);
// A copy of the in parameters of method cls.method (args may be null: none).
native::Owned<CMPIArgs> retype_args(const CMPIArgs *args, const std::string &ns,
                                    const std::string &cls, const std::string &method,
                                    const ClassRepository &repo, std::string &error);

}  // namespace xcu::cimom
