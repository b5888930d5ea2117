// Fuzz target of the request path's parsers: any bytes as a CIM-XML request
// body, and as an ExecQuery query text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cimom/cimxml_request.h"
#include "cimom/wql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (auto req = xcu::cimom::parse_cim_request(text, error)) {
        for (const auto& p : req->iparams) {
            if (p.path) (void)p.path->keys.size();
        }
    }
    if (auto q = xcu::cimom::parse_wql(text, error)) {
        for (const auto& c : q->where) xcu::cimom::wql_matches(c, std::string("42"));
    }
    return 0;
}
