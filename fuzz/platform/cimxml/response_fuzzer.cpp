// Fuzz target of the CIM-XML response decoder (what the CIM client reads from
// any server). Decoded in place, an answer must give what its copy gives;
// decoded answers are written again the way the server writes them and must
// read back.
#include "xcucimxml/cimxml.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace xcu::cimxml;
    DecodeOptions opt;
    opt.limits.max_document_bytes = 1 << 20;
    opt.default_namespace = "root/cimv2";
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    Response rsp;
    const Status decoded = decode_response(xml, rsp, opt);
    std::string buffer(xml);
    Response in_place;
    const Status decoded_in_place = decode_response_in_place(buffer, in_place, opt);
    if (decoded.rc != decoded_in_place.rc || decoded.description != decoded_in_place.description ||
        rsp.items.size() != in_place.items.size() || rsp.classes.size() != in_place.classes.size())
        __builtin_trap();
    if (!decoded.ok())
        return 0;
    std::string again;
    Status st;
    if (rsp.kind == CallKind::Extrinsic) {
        st = encode_method_response(again, rsp.id, rsp.method, rsp.return_value.get(),
                                    rsp.out_params.get());
    } else {
        std::vector<CMPIData> items;
        bool instances = !rsp.items.empty();
        for (const OwnedData &d : rsp.items) {
            items.push_back(d.get());
            instances = instances && d.get().type == CMPI_instance;
        }
        st = encode_imethod_response(again, rsp.id, rsp.method,
                                     instances ? ReturnForm::ObjectsWithPath : ReturnForm::Classes,
                                     items, rsp.classes);
    }
    if (!st.ok())
        return 0;
    Response second;
    if (!decode_response(again, second, DecodeOptions{}).ok())
        __builtin_trap();
    return 0;
}
