// The preload build of the IPMI fake: the scenario's devices, served by the
// XCU model of their node.
#include "ipmi_fake.h"
#include "ipmi_fake_internal.h"
#include "xcu_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "scenario.h"

namespace ipmifake::detail {
namespace {

thread_local bool loading = false;

void complain(const std::string& what) {
    const std::string line = "xcuipmipreload: " + what + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

void register_scenario_devices() {
    const char* file = std::getenv("XCU_SCENARIO");
    struct stat st {};
    if (file == nullptr || *file == '\0' || stat(file, &st) != 0) {
        return;  // no scenario: every device path is the real one
    }
    try {
        const testbed::Scenario s = testbed::load_scenario(file);
        for (const testbed::Node& n : s.nodes) {
            if (!n.ipmi_device.empty()) {
                add_device("/dev/" + n.ipmi_device)->set_responder(make_xcu_responder(s, n));
            }
        }
    } catch (const std::exception& e) {
        complain(e.what());
    }
}

}  // namespace

void preload_first_use(const char* path) {
    static std::once_flag once;
    if (loading || std::strncmp(path, "/dev/", 5) != 0) {
        return;
    }
    loading = true;
    std::call_once(once, register_scenario_devices);
    loading = false;
}

}  // namespace ipmifake::detail
