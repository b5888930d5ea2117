// A job library for the provider's tests: names every job TOVA-12 and keeps
// the descriptor it was given, for the test to read back.
#include <cstring>

#include "tovaprovider/provider_entry.h"
#include "xcu/strcopy.h"

extern "C" int create_job_instance(char *instanceID, int size, const JobDescriptor *descriptor) {
    if (instanceID == nullptr || size <= 0 || descriptor == nullptr ||
        std::strcmp(descriptor->prefix, "TOVA") != 0) {
        return -1;
    }
    xcu_strcopy(instanceID, static_cast<size_t>(size), "TOVA-12");
    return 0;
}
