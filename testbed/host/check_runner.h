// What xcucheck does with one scenario: run its checks in order, then compare
// its files, and describe every mismatch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace xcu::testbed {

// How a command ended.
struct RunResult {
    bool started = false;
    std::string error;        // why it could not be started
    std::optional<int> exit;  // exit status; none when a signal ended it
    int signal = 0;
    bool timed_out = false;  // killed after its time-out
    std::string stdout_text;
};

// Runs argv (argv[0] looked up on PATH) in a process group of its own, with
// standard output captured and standard error passed through. After `timeout`
// real seconds the group is killed.
RunResult run_command(const std::vector<std::string> &argv, double timeout = 120.0);

// Null when `actual` is what `expected` asks for: the same text, or, for a
// regex, text that the ECMAScript regex matches as a whole. Otherwise a report
// of the difference.
std::optional<std::string> compare_text(const std::string &expected, bool regex,
                                        const std::string &actual);

// The mismatches of one check against its result (empty: passed).
std::vector<std::string> judge_check(const Check &check, const RunResult &result);

// The mismatches of one file (empty: passed).
std::vector<std::string> judge_file(const std::string &path, const FileCheck &expected);

struct Report {
    int passed = 0;
    int failed = 0;
    std::string text;  // one block per check and file, then "N passed, N failed"
};

// Runs all checks of the scenario in order, then judges its files.
Report check_scenario(const Scenario &s);

}  // namespace xcu::testbed
