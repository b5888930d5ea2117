// Fuzz target of the pull reader of answers: with it and without it, copied
// and in place, an answer must decode to the same status and the same
// answer, under the default limits and under tight ones.
#include "internal.h"
#include "response_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace xcu::cimxml;

std::string decoded(std::string_view xml, const DecodeOptions &opt, detail::AnswerPath path,
                    bool in_place) {
    Response rsp;
    Status st;
    if (in_place) {
        std::string buffer(xml);
        st = detail::decode_response_in_place(buffer, rsp, opt, path);
    } else {
        st = detail::decode_response(xml, rsp, opt, path);
    }
    return xcu::test::response_text(st, rsp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    DecodeOptions opt;
    opt.limits.max_document_bytes = 1 << 20;
    opt.default_namespace = "root/cimv2";
    DecodeOptions tight = opt;
    tight.limits.max_depth = 10;
    tight.limits.max_value_bytes = 8;
    for (const DecodeOptions &o : {opt, tight}) {
        const std::string dom = decoded(xml, o, detail::AnswerPath::Dom, false);
        if (decoded(xml, o, detail::AnswerPath::Pull, false) != dom ||
            decoded(xml, o, detail::AnswerPath::Pull, true) != dom)
            __builtin_trap();
    }
    return 0;
}
