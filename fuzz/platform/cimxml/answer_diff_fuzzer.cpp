// Fuzz target of the pull reader of answers: with it and without it, copied
// and in place, an answer must decode to the same status and the same
// answer, under the default limits and under tight ones.
#include "response_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace xcu::cimxml;
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    DecodeOptions opt;
    opt.limits.max_document_bytes = 1 << 20;
    opt.default_namespace = "root/cimv2";
    DecodeOptions tight = opt;
    tight.limits.max_depth = 10;
    tight.limits.max_value_bytes = 8;
    for (const DecodeOptions &o : {opt, tight}) {
        const std::string dom = xcu::test::decoded_text(xml, o, detail::AnswerPath::Dom, false);
        if (xcu::test::decoded_text(xml, o, detail::AnswerPath::Pull, false) != dom ||
            xcu::test::decoded_text(xml, o, detail::AnswerPath::Pull, true) != dom)
            __builtin_trap();
    }
    return 0;
}
