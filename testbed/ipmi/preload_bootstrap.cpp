// The preload build of the IPMI fake: the scenario's devices, served by the
// XCU model of their node.
#include "ipmi_fake.h"
#include "ipmi_fake_internal.h"
#include "xcu_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "scenario/scenario.h"

namespace xcu::testbed::ipmi_fake::detail {
namespace {

// Registers the scenario's IPMI devices with the fake on a program's first open of a /dev/ path.
// preload_first_use runs register_scenario_devices once; that loads the scenario and gives each
// node with an ipmi_device a responder, wrapped by traced. loading is per thread: it stops an open
// made by the loading itself from re-entering call_once, which would deadlock, while other threads
// wait there until the devices exist.
thread_local bool loading = false;

void complain(const std::string &what) {
    const std::string line = "xcuipmipreload: " + what + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, " %02x", v);
        out += b;
    }
    return out;
}

// With XCU_IPMI_TRACE naming a file, every request and its answer are
// appended to it: "<device> <netfn>:<cmd> [data] -> <answer bytes>|none".
Responder traced(const std::string &device, Responder inner) {
    const char *file = std::getenv("XCU_IPMI_TRACE");
    if (file == nullptr || *file == '\0') {
        return inner;
    }
    return [path = std::string(file), device, inner](const Request &req) {
        std::optional<Response> answer = inner(req);
        char kind[8];
        std::snprintf(kind, sizeof kind, "%02x:%02x", req.netfn, req.cmd);
        // hex puts a space before each byte, so substr(1) turns " 01 cb" into "01 cb". Empty data
        // needs 0, as substr(1) on an empty string throws. The answer keeps its space, giving "->
        // 00".
        const std::string line = device + " " + kind + " [" +
                                 hex(req.data).substr(req.data.empty() ? 0 : 1) + "] ->" +
                                 (answer ? hex(answer->bytes) : std::string(" none")) + "\n";
        // Opened per request with O_APPEND and written in one call, so that several processes can
        // share the trace file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t ignored = write(fd, line.data(), line.size());
            (void)ignored;
            ::close(fd);
        }
        return answer;
    };
}

void register_scenario_devices() {
    const char *file = std::getenv("XCU_SCENARIO");
    struct stat st {};
    if (file == nullptr || *file == '\0' || stat(file, &st) != 0) {
        return;  // no scenario: every device path is the real one
    }
    try {
        const xcu::testbed::Scenario s = xcu::testbed::load_scenario(file);
        for (const xcu::testbed::Node &n : s.nodes) {
            if (!n.ipmi_device.empty()) {
                const std::string path = "/dev/" + n.ipmi_device;
                add_device(path)->set_responder(traced(path, make_xcu_responder(s, n)));
            }
        }
    } catch (const std::exception &e) {
        // Caught here, a failed load still counts as done for call_once: it is reported once and
        // not retried at the next open.
        complain(e.what());
    }
}

}  // namespace

void preload_first_use(const char *path) {
    static std::once_flag once;
    if (loading || std::strncmp(path, "/dev/", 5) != 0) {
        return;
    }
    loading = true;
    std::call_once(once, register_scenario_devices);
    loading = false;
}

}  // namespace xcu::testbed::ipmi_fake::detail
