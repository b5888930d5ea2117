// Fuzz target of the MOF loader: any text is parsed and added to a
// repository; includes resolve to a fixed small text so that their path is
// covered without touching files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cimom/class_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    xcu::cimom::IncludeResolver resolver =
        [](const std::string &,
           const std::string &name) -> std::optional<xcu::cimom::IncludedSource> {
        if (name == "none")
            return std::nullopt;
        return xcu::cimom::IncludedSource{
            "class Inc_" + std::to_string(name.size()) + " { string Id; };", name};
    };
    xcu::cimom::ClassRepository repo;
    try {
        repo.add_mof("root/fuzz", text, "fuzz.mof", resolver);
        xcu::cimom::ClassQuery q;
        q.local_only = false;
        for (const auto &name : repo.subclass_names("root/fuzz", "", true)) {
            repo.get_class("root/fuzz", name, q);
            repo.lineage("root/fuzz", name);
        }
    } catch (const xcu::cimom::MofError &) {
    }
    return 0;
}
