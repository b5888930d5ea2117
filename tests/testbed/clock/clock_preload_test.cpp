// The wait-shortening preload of the simulated host: its scaling rules, the
// arguments it really passes on (traced, not timed), and what it exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "run_program.h"
#include "time_scale.h"

namespace {

using xcu::testbed::time_fake::parse_time_scale;
using xcu::testbed::time_fake::scale_ms;
using xcu::testbed::time_fake::scale_ns;

// Checks a preload library that divides a program's waits by a scale, from its arithmetic to its
// effect on child processes and its exported symbols. trace_of runs a program with the library,
// the scale and a trace file set in its environment, then returns the trace text. Each trace line
// holds the call, the time asked for and the time passed on, so the results do not depend on the
// speed of the machine.
TEST(TimeScale, SettingIsAPositiveNumberOrOne) {
    // A scale of 1 leaves waits as they are. The whole text has to be a finite number: "100x"
    // falls back to 1 instead of counting as 100, while a leading blank is accepted.
    const std::pair<const char *, double> cases[] = {
        {nullptr, 1}, {"", 1},    {"100", 100}, {"2.5", 2.5}, {"1e3", 1000}, {"0", 1},
        {"-5", 1},    {"abc", 1}, {"100x", 1},  {"inf", 1},   {"nan", 1},    {" 7", 7},
    };
    for (const auto &[text, want] : cases) {
        EXPECT_EQ(parse_time_scale(text), want) << (text ? text : "(absent)");
    }
}

TEST(TimeScale, PositiveWaitsShrinkButNeverToZero) {
    EXPECT_EQ(scale_ns(5'000'000'000, 100), 50'000'000);
    EXPECT_EQ(scale_ns(120'000'000'000, 1000), 120'000'000);
    // 1 / 1000 would round down to 0 and turn a wait into none, so 1 is the least result.
    EXPECT_EQ(scale_ns(1, 1000), 1);
    EXPECT_EQ(scale_ns(0, 1000), 0);
    EXPECT_EQ(scale_ns(-3, 1000), -3);
    EXPECT_EQ(scale_ns(1'000, 0.5), 2'000);
    EXPECT_EQ(scale_ms(5000, 100), 50);
    EXPECT_EQ(scale_ms(1, 1000), 1);
    EXPECT_EQ(scale_ms(0, 1000), 0);
    // For poll, 0 means do not wait and a negative value means no time-out, so neither may be
    // scaled.
    EXPECT_EQ(scale_ms(-1, 1000), -1);
    // The quotient is 2,000,000,000,000, which is held at the largest int because poll takes its
    // time-out as one.
    EXPECT_EQ(scale_ms(2'000'000'000, 0.001), 2'147'483'647);
    EXPECT_EQ(xcu::testbed::time_fake::unscale_ns(50'000'000, 100), 5'000'000'000);
}

std::string trace_of(const std::vector<std::string> &argv, const char *scale,
                     int *status = nullptr) {
    const std::string trace = xcu::test::temp_path("clocktrace");
    std::map<std::string, std::string> env{{"LD_PRELOAD", XCU_CLOCK_PRELOAD},
                                           {"XCU_CLOCK_TRACE", trace}};
    // Without a scale the variable is really absent, since run() drops inherited XCU_ settings.
    if (scale) {
        env["XCU_TIME_SCALE"] = scale;
    }
    auto r = xcu::test::run(argv, env);
    // The dynamic loader reports a library it cannot preload on standard error and carries on,
    // which would otherwise look like an empty trace.
    EXPECT_EQ(r.err, "");
    if (status) {
        *status = r.status;
    }
    std::string text = xcu::test::slurp(trace);
    // The name is the same for every call in this process, so the next run must not find old
    // lines.
    std::remove(trace.c_str());
    return text;
}

TEST(ClockPreload, EveryWaitIsDividedByTheScale) {
    int status = -1;
    EXPECT_EQ(trace_of({XCU_CLOCK_PROBE, "long"}, "1000", &status),
              "sleep 2000000000 2000000\n"
              "usleep 300000000 300000\n"
              "nanosleep 1000000000 1000000\n"
              "clock_nanosleep 500000000 500000\n"
              "poll 5000 5\n"
              "select 1000000000 1000000\n"
              "ppoll 2000000000 2000000\n");
    EXPECT_EQ(status, 0);
}

TEST(ClockPreload, NoOrInvalidScaleChangesNothing) {
    // These waits run at full length, hence the short probe. Nothing is shortened, so no line is
    // traced.
    for (const char *scale : {static_cast<const char *>(nullptr), "abc", "0", "1"}) {
        SCOPED_TRACE(scale ? scale : "(absent)");
        int status = -1;
        EXPECT_EQ(trace_of({XCU_CLOCK_PROBE, "short"}, scale, &status), "");
        EXPECT_EQ(status, 0);
    }
}

TEST(ClockPreload, ShortensTheWaitsOfAnUnsanitizedSystemProgram) {
    int status = -1;
    const std::string t = trace_of({"/bin/sleep", "3"}, "1000", &status);
    EXPECT_EQ(status, 0);
    // Which of the two calls sleep uses depends on the system, so both are accepted.
    EXPECT_TRUE(t == "nanosleep 3000000000 3000000\n" ||
                t == "clock_nanosleep 3000000000 3000000\n")
        << t;
}

// Only the interposed functions are exported, so that the preload's own
// code never takes the place of a program's. time() is not among them.
std::set<std::string> exported(const char *lib) {
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only ") + lib;
    FILE *p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        auto sp = s.find_last_of(' ');
        // Cuts the name out between the last blank and the newline: "0000 T poll\n" has 12
        // characters with the blank at 6, so 4 are taken from 7.
        names.insert(s.substr(sp + 1, s.size() - sp - 2));
    }
    if (p) {
        pclose(p);
    }
    return names;
}

TEST(ClockPreload, ExportsExactlyTheInterposedFunctions) {
    EXPECT_EQ(exported(XCU_CLOCK_PRELOAD),
              (std::set<std::string>{"sleep", "usleep", "nanosleep", "clock_nanosleep", "poll",
                                     "ppoll", "select"}));
}

}  // namespace
