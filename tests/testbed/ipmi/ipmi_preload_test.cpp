// The preload build of the IPMI fake, as the simulated host loads it: the
// scenario's devices answer from the XCU model in any program, sanitized or
// not, and everything else reaches the real system.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "run_program.h"

namespace {

// Runs a small IPMI client program with two libraries in LD_PRELOAD and checks its exit status and
// output. SetUp writes a three-node scenario file, whose path reaches the child process through
// XCU_SCENARIO; the child opens a device, submits one request and prints the answer as netfn:cmd
// and bytes. The tests cover answered, silent and traced requests, absent and broken scenarios,
// and a shell that uses no IPMI at all. The last test needs no scenario and inspects the library's
// exported symbols instead.
class IpmiPreload : public ::testing::Test {
   protected:
    void SetUp() override {
        scenario = xcu::test::temp_path("scenario.json");
        std::ofstream(scenario) << R"({"nodes": [
            {"logic_id": 0, "ipmi_device": "ipmi-xcutest0", "user_id": "PRELOAD0", "local_info": 5},
            {"logic_id": 1, "ipmi_device": "ipmi-xcutest1", "ipmi": {"silent": true}},
            {"logic_id": 2}
        ]})";
    }
    void TearDown() override { std::remove(scenario.c_str()); }

    // Runs the probe under both preloads of the simulated host, time scaled
    // so that an unanswered request waits 5 ms.
    xcu::test::Result probe(std::vector<std::string> args, const std::string &scenario_env) {
        args.insert(args.begin(), XCU_IPMI_PROBE);
        std::map<std::string, std::string> env{
            {"LD_PRELOAD", std::string(XCU_CLOCK_PRELOAD) + ":" + XCU_IPMI_PRELOAD},
            {"XCU_TIME_SCALE", "1000"},
        };
        // An empty string leaves XCU_SCENARIO out of the map handed to the child, which is a
        // different case from a path to a file that does not exist.
        if (!scenario_env.empty()) {
            env["XCU_SCENARIO"] = scenario_env;
        }
        if (!trace_file.empty()) {
            env["XCU_IPMI_TRACE"] = trace_file;
        }
        return xcu::test::run(args, env);
    }
    std::string scenario;
    // Set this before calling probe() to get a trace. It starts empty in each test, since gtest
    // builds a new fixture object every time.
    std::string trace_file;
};

TEST_F(IpmiPreload, ScenarioDevicesAnswerFromTheModel) {
    auto r = probe({"/dev/ipmi-xcutest0", "3a", "64"}, scenario);
    EXPECT_EQ(r.status, 0) << r.err;
    // The answer's netfn is 3a | 1 = 3b, then come the command and completion code 00. The other
    // eight bytes are "PRELOAD0" in ASCII, the scenario's user_id.
    EXPECT_EQ(r.out, "3b:64 00 50 52 45 4c 4f 41 44 30\n");
    r = probe({"/dev/ipmi-xcutest0", "30", "72"}, scenario);
    EXPECT_EQ(r.out, "31:72 00 05 00 00\n");
    r = probe({"/dev/ipmi-xcutest0", "0c", "02", "01", "cb", "00", "00"}, scenario);
    EXPECT_EQ(r.out, "0d:02 00 11 a9 fe 5f 76 a9 fe 5f 78\n");
    r = probe({"/dev/ipmi-xcutest0", "3a", "c1"}, scenario);
    EXPECT_EQ(r.out, "3b:c1 00 20\n");  // more than one node: a scalable complex
}

TEST_F(IpmiPreload, SilentNodeLeavesTheRequestUnanswered) {
    auto r = probe({"/dev/ipmi-xcutest1", "3a", "64"}, scenario);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
}

TEST_F(IpmiPreload, TracesEveryRequestAndAnswerWhenAsked) {
    const std::string trace = xcu::test::temp_path("ipmitrace");
    trace_file = trace;
    probe({"/dev/ipmi-xcutest0", "30", "50", "00", "00", "ff"}, scenario);
    probe({"/dev/ipmi-xcutest1", "30", "72"}, scenario);
    // Each probe is a process of its own, so the second must append to the file the first one
    // left.
    EXPECT_EQ(xcu::test::slurp(trace),
              "/dev/ipmi-xcutest0 30:50 [00 00 ff] -> c9\n"
              "/dev/ipmi-xcutest1 30:72 [] -> none\n");
    std::remove(trace.c_str());
}

TEST_F(IpmiPreload, WithoutAScenarioEveryPathIsTheRealOne) {
    for (const std::string &env : {std::string(), xcu::test::temp_path("missing.json")}) {
        auto r = probe({"/dev/ipmi-xcutest0", "3a", "64"}, env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "open: No such file or directory\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(IpmiPreload, BrokenScenarioIsReportedAndServesNothing) {
    // Opening the stream truncates the valid scenario that SetUp wrote to the same path.
    std::ofstream(scenario)
        << R"({"nodes": [{"ipmi_device": "ipmi-xcutest0", "xcu_addr": "not an address"}]})";
    auto r = probe({"/dev/ipmi-xcutest0", "3a", "64"}, scenario);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("xcuipmipreload: scenario: "), std::string::npos) << r.err;
}

TEST_F(IpmiPreload, UnsanitizedSystemProgramsRunUnchanged) {
    const std::string out = xcu::test::temp_path("sh.out");
    auto r = xcu::test::run(
        {"/bin/sh", "-c", "echo hello > " + out + " && cat " + out + " && rm " + out},
        {{"LD_PRELOAD", std::string(XCU_CLOCK_PRELOAD) + ":" + XCU_IPMI_PRELOAD},
         {"XCU_SCENARIO", scenario},
         {"XCU_TIME_SCALE", "1000"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "");
}

TEST(IpmiPreloadLibrary, ExportsExactlyTheInterposedFunctions) {
    std::set<std::string> names;
    FILE *p = popen((std::string("nm -D --defined-only ") + XCU_IPMI_PRELOAD).c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        // The symbol name follows the last space of nm's line, and the length leaves out the
        // trailing newline.
        auto sp = s.find_last_of(' ');
        names.insert(s.substr(sp + 1, s.size() - sp - 2));
    }
    if (p) {
        pclose(p);
    }
    // The whole set is compared because a preloaded library's extra exports could replace
    // functions of the same name in the host program.
    EXPECT_EQ(names, (std::set<std::string>{"open", "open64", "openat", "openat64", "__open_2",
                                            "__open64_2", "__openat_2", "__openat64_2", "ioctl",
                                            "close"}));
}

}  // namespace
