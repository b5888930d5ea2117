/*
 * Splits an archive entry's name at its slashes into components to be opened one at a time. A ".."
 * refuses the name even where it would cancel out: "a/../b" is refused, while "./a//b/" gives a
 * and b.
 */
#include "entry_name.h"

namespace xcu::unzipfile {

std::optional<std::vector<std::string>> entry_components(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::vector<std::string> components;
    while (!name.empty()) {
        std::size_t slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            components.emplace_back(part);
    }
    if (components.empty())
        return std::nullopt;
    return components;
}

}  // namespace xcu::unzipfile
