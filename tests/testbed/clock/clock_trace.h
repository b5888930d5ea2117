// The time interposer's trace in tests of the simulated host: with
// XCU_CLOCK_TRACE naming a file, every shortened wait of the programs there
// appends "<call> <asked> <scaled>" to it (ns; poll in ms), so a test checks
// the waits asked for instead of timing them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::test {

// Names the trace file. The interposer reads the name at the first wait of a
// process, so this runs before any: as the initialiser of a namespace-scope
// constant.
inline const char *trace_clock_to(const char *path) {
    setenv("XCU_CLOCK_TRACE", path, 1);
    return path;
}

// What the waits of one call asked for while body ran, in order, in this
// process and the programs it started.
inline std::vector<long long> traced_waits(const char *path, std::string_view call,
                                           const std::function<void()> &body) {
    std::ofstream(path, std::ios::trunc).close();
    body();
    std::ifstream in(path);
    std::vector<long long> waits;
    std::string name;
    long long asked = 0, scaled = 0;
    while (in >> name >> asked >> scaled) {
        if (name == call) {
            waits.push_back(asked);
        }
    }
    return waits;
}

}  // namespace xcu::test
