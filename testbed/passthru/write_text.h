// What the staging tools share: a text file written whole, its folders made.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace xcu::testbed::passthru {

inline void write_text(const std::filesystem::path &path, const std::string &text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("can't write " + path.string());
    }
}

}  // namespace xcu::testbed::passthru
