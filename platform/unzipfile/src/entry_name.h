// Where an archive entry's name puts it below the target directory.
#ifndef UNZIPFILE_ENTRY_NAME_H
#define UNZIPFILE_ENTRY_NAME_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::unzipfile {

// The path components of name ("." and empty components dropped), or nothing
// when the name is refused: empty, absolute, holding a ".." component, or
// naming the directory itself.
std::optional<std::vector<std::string>> entry_components(std::string_view name);

}  // namespace xcu::unzipfile

#endif
