// The class scanner and MOF writer over arbitrary class XML: the text sits in
// a buffer exactly as long as it is, so a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "class_parse/mof_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';

    std::string out = "kept";
    int association = -1;
    const bool ok = xcu::schema::append_class_mof(out, "ZAV_Fuzz", text.get(), association);
    if (association != 0 && association != 1) {
        std::abort();
    }
    // A failed class adds nothing; a converted one is one whole declaration.
    if (!ok && out != "kept") {
        std::abort();
    }
    if (ok && (out.find("class ZAV_Fuzz") == std::string::npos ||
               out.compare(out.size() - 4, 4, "};\n\n") != 0)) {
        std::abort();
    }

    // A quoted MOF string never holds a quote or a control character of the text.
    std::string quoted;
    xcu::schema::append_escaped(quoted, text.get(), std::strlen(text.get()), true);
    for (const char c : quoted) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
            std::abort();
        }
    }

    char first[8];
    char second[50];
    const xcu::schema::AttributeRead r = xcu::schema::read_attributes(
        text.get(), "NAME", first, sizeof first, "TYPE", second, sizeof second);
    if (r.end < text.get() || r.end > text.get() + size || (*r.end != '>' && *r.end != '\0')) {
        std::abort();
    }
    return 0;
}
