// Files of the simulated host that the provider tests read and write.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "xcu/paths.h"

namespace xcu::test {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string take_debug_log() {
    std::string text = read_file(XCU_TOVA_DEBUG_LOG_PATH);
    unlink(XCU_TOVA_DEBUG_LOG_PATH);
    return text;
}

}  // namespace xcu::test
