// Fuzz target of the CIM-XML request decoder (what the CIM server reads from
// any client). A request that decodes is encoded again and must decode again.
#include "xcucimxml/cimxml.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace xcucimxml;
    Limits limits;
    limits.maxDocumentBytes = 1 << 20;
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    Request req;
    if (!decodeRequest(xml, req, limits).ok())
        return 0;
    std::string again;
    if (!encodeRequest(req, again).ok())
        return 0;
    Request second;
    if (!decodeRequest(again, second, Limits{}).ok())
        __builtin_trap();
    return 0;
}
