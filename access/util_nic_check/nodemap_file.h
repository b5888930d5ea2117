// Reading the node mapping file: the file handle and its lines.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "xcuaccess/limits.h"

namespace xcuaccess::nodemap {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

inline File open_file(const char *path, const char *mode) { return File(std::fopen(path, mode)); }

// A line of at most XCU_NODEMAP_LINE_MAX characters; a longer line is read
// as several.
using LineBuffer = char[XCU_NODEMAP_LINE_MAX + 1];

// The next line, with its line end; false at the end of the file.
inline bool next_line(FILE *f, LineBuffer &buf, std::string_view &line) {
    if (std::fgets(buf, sizeof buf, f) == nullptr) {
        return false;
    }
    line = std::string_view(buf, std::strlen(buf));
    return true;
}

}  // namespace xcuaccess::nodemap
