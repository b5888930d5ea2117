// Fuzz target of the CIM-XML request decoder (what the CIM server reads from
// any client). A request that decodes is encoded again and must decode again.
#include "xcucimxml/cimxml.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace xcu::cimxml;
    Limits limits;
    limits.max_document_bytes = 1 << 20;
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    Request req;
    if (!decode_request(xml, req, limits).ok())
        return 0;
    std::string again;
    if (!encode_request(req, again).ok())
        return 0;
    Request second;
    if (!decode_request(again, second, Limits{}).ok())
        __builtin_trap();
    return 0;
}
