// The client's answer decoder: the first byte picks the operation whose
// answer the rest is decoded as (decoding with the shared CIM-XML module,
// then the checks and shaping of the client); every result is released.
#include "answer.h"
#include "failure.h"
#include "native_bridge.h"

#include <CimClientLib/native.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void walk(CMPIEnumeration *en) {
    while (CMHasNext(en, nullptr)) CMGetNext(en, nullptr);
}

void decode(uint8_t form, std::string_view body, CMPIObjectPath *request, CMPIArgs *out) {
    using namespace xcu::cimclient;
    xcu::cimxml::Response r = decode_answer(body, "root/cimv2", form % 8 != 7);
    switch (form % 8) {
        case 0:
            walk(instance_enumeration(r, "EnumerateInstances").get());
            break;
        case 1:
            walk(path_enumeration(r, "EnumerateInstanceNames").get());
            break;
        case 2:
            walk(class_enumeration(r).get());
            break;
        case 3:
            single_class(r);
            break;
        case 4:
            single_instance(r, request);
            break;
        case 5:
            single_path(r, "CreateInstance");
            break;
        case 6: {
            Held v = property_value(r);
            break;
        }
        default: {
            Held v = method_result(r, out);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    CMPIObjectPath *request = xcu::cimclient::native_path("root/cimv2", "CIM_Foo", nullptr);
    CMPIArgs *out = native_new_CMPIArgs(nullptr);
    try {
        decode(data[0], std::string_view(reinterpret_cast<const char *>(data + 1), size - 1),
               request, out);
    } catch (const xcu::cimclient::Failure &) {
    } catch (const std::bad_alloc &) {
    }
    CMRelease(out);
    CMRelease(request);
    return 0;
}
