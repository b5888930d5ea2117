// create_job_instance, the C face through which callers make their jobs. The
// library built without it (XCU_CONCRETEJOB_WITHOUT_CREATE) serves the jobs
// only, as a host with a broken job library would.
#ifndef XCU_CONCRETEJOB_WITHOUT_CREATE

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "concretejob/concretejob.h"
#include "job_table.h"
#include "xcunative/support.h"

namespace {

using namespace xcu::concretejob;

constexpr int kRefused = -1;

// Read at every call, so that a test may switch it while the library is loaded.
bool refusing() {
    const char *mode = std::getenv("XCU_CONCRETEJOB_MODE");
    return mode != nullptr && std::string_view(mode) == "refuse";
}

// A field holds a text: not empty, and terminated inside the field.
bool filled(const char (&f)[CONCRETEJOB_FIELD_SIZE]) {
    return f[0] != '\0' && std::memchr(f, '\0', sizeof f) != nullptr;
}

int create(char *instanceID, int size, const JobDescriptor *descriptor) {
    job_table().refresh();
    if (refusing() || instanceID == nullptr || size <= 0 || descriptor == nullptr ||
        !filled(descriptor->prefix) || !filled(descriptor->libraryPath) ||
        !filled(descriptor->statusFunction) || !filled(descriptor->cleanupFunction))
        return kRefused;
    LibraryHandle library = open_library(descriptor->libraryPath);
    if (!library)
        return kRefused;
    const auto status =
        reinterpret_cast<JobStatusFunction>(dlsym(library.get(), descriptor->statusFunction));
    const auto cleanup =
        reinterpret_cast<JobCleanupFunction>(dlsym(library.get(), descriptor->cleanupFunction));
    if (status == nullptr || cleanup == nullptr)
        return kRefused;
    auto id = job_table().add(std::move(library), status, cleanup, descriptor->prefix,
                              static_cast<size_t>(size));
    if (!id)
        return kRefused;
    std::memcpy(instanceID, id->c_str(), id->size() + 1);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int create_job_instance(
    char *instanceID, int size, const JobDescriptor *descriptor) {
    return xcu::native::guard<int>([&] { return create(instanceID, size, descriptor); },
                                   [](CMPIrc, const char *) noexcept { return kRefused; });
}

#endif
