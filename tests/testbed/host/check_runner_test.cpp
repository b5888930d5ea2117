// The scenario checker: running commands, comparing texts and files, and the
// report. Runs in a simulated host, as it writes files under /tmp.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "check_runner.h"

namespace xcu::testbed {
namespace {

using nlohmann::json;

// same says whether the two texts should count as equal under the given mode.
struct TextCase {
    const char *expected;
    bool regex;
    const char *actual;
    bool same;
};

class CompareText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CompareText, ExactOrWholeRegex) {
    // compare_text returns a report of the difference and nothing when the texts agree, hence the
    // negation.
    const TextCase &c = GetParam();
    EXPECT_EQ(!compare_text(c.expected, c.regex, c.actual).has_value(), c.same)
        << c.expected << " vs " << c.actual;
}

// In the row with [\\s\\S]*, the class takes line feeds too and so covers all remaining lines. The
// last row compares "(" with itself and still expects a difference, so an invalid pattern must not
// fall back to an exact comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareText,
    ::testing::Values(TextCase{"a\nb\n", false, "a\nb\n", true},
                      TextCase{"a\nb\n", false, "a\nb", false},  // the line feed counts
                      TextCase{"", false, "", true}, TextCase{"a", false, "A", false},
                      TextCase{"a.c\n", true, "abc\n", true},
                      TextCase{"b", true, "abc", false},  // over the whole text
                      TextCase{"[0-9]+ x\n[\\s\\S]*", true, "12 x\nmore\nlines\n", true},
                      TextCase{"(", true, "(", false}));  // a bad regex never matches

TEST(CompareText, ReportShowsBothTextsAndTheLine) {
    auto diff = compare_text("one\ntwo\n", false, "one\nTWO\n");
    ASSERT_TRUE(diff);
    EXPECT_NE(diff->find("| two"), std::string::npos);
    EXPECT_NE(diff->find("| TWO"), std::string::npos);
    EXPECT_NE(diff->find("first difference in line 2"), std::string::npos);
    // Printed side by side, "x\n" and "x" look alike, so the report has to put the missing line
    // feed into words.
    EXPECT_NE(compare_text("x\n", false, "x")->find("no line feed at the end"), std::string::npos);
}

TEST(RunCommand, CapturesStdoutAndStatus) {
    // The word sent to standard error must not turn up in stdout_text.
    RunResult r = run_command({"sh", "-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.stdout_text, "out\n");
    r = run_command({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(r.started);
    // $$ is the shell's own process id, so it ends itself by SIGTERM. A process ended that way has
    // no exit status, and the field stays empty instead of holding a made-up number.
    EXPECT_FALSE(r.exit.has_value());
    EXPECT_EQ(r.signal, 15);
    // The whole process group goes at the time-out, also what holds standard output open.
    r = run_command({"sh", "-c", "echo started; sleep 30 & sleep 30"}, 0.3);
    // The background sleep inherits standard output. If only the shell were killed, reading to the
    // end would last the full 30 seconds. What was written before the time-out is still kept.
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, 9);
    EXPECT_EQ(r.stdout_text, "started\n");
    r = run_command({"no-such-program-xcu"});
    // started tells a program that can't be run from one that ran and failed.
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("can't run no-such-program-xcu"), std::string::npos);
}

TEST(JudgeCheck, OnlyWhatIsGivenIsCompared) {
    Check c;
    c.run = {"x"};
    RunResult r;
    r.started = true;
    r.exit = 1;
    r.stdout_text = "anything";
    // Nothing is expected yet, so even exit status 1 is no fault.
    EXPECT_TRUE(judge_check(c, r).empty());
    c.exit_status = 0;
    c.stdout_text = "anything";
    auto faults = judge_check(c, r);
    // Two expectations are now set but the output matches, which leaves the exit status as the
    // single fault.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "  exit status: expected 0, got 1\n");
    // Brings the result into the form run_command gives for a killed process: no exit status, only
    // a signal. The check still expects 0.
    r.exit.reset();
    r.signal = 9;
    EXPECT_NE(judge_check(c, r).at(0).find("got killed by signal 9"), std::string::npos);
}

TEST(JudgeFile, ExactRegexAndAbsent) {
    const std::string path = "/tmp/check_runner_test_file";
    // The unnamed stream closes at the end of the statement, so the text is in the file before
    // judge_file opens it.
    std::ofstream(path) << "0 1\n";
    EXPECT_TRUE(judge_file(path, FileCheck{std::string("0 1\n"), false}).empty());
    EXPECT_TRUE(judge_file(path, FileCheck{std::string("[0-9] [0-9]\n"), true}).empty());
    EXPECT_FALSE(judge_file(path, FileCheck{std::string("0 1"), false}).empty());
    // A FileCheck without a text means the file must not exist.
    EXPECT_EQ(judge_file(path, FileCheck{}),
              std::vector<std::string>{"  expected no file, but it exists\n"});
    std::remove(path.c_str());
    EXPECT_TRUE(judge_file(path, FileCheck{}).empty());
    // An empty text is not the same as no text: it asks for a file that exists and is empty, so a
    // missing file is a fault.
    EXPECT_EQ(judge_file(path, FileCheck{std::string(""), false}),
              std::vector<std::string>{"  expected a file, but it does not exist\n"});
}

TEST(CheckScenario, RunsInOrderAndCounts) {
    // Check 2 reads the file that check 1 writes, so it passes only when they run in order. Its
    // output is given as a list of lines, where ["made"] stands for "made\n".
    Scenario s = parse_scenario(json::parse(R"({
      "checks": [
        {"run": ["sh", "-c", "echo made > /tmp/check_runner_test_order"], "exit": 0, "stdout": ""},
        {"run": ["cat", "/tmp/check_runner_test_order"], "stdout": ["made"]},
        {"run": ["false"], "exit": 0}
      ],
      "files": {"/tmp/check_runner_test_order": {"regex": "ma.e\n"}, "/tmp/check_runner_test_none": null}
    })"));
    Report rep = check_scenario(s);
    // Three checks and two files make five results. The failing third check doesn't keep the files
    // from being judged, so two checks and two files pass.
    EXPECT_EQ(rep.passed, 4);
    EXPECT_EQ(rep.failed, 1);
    // The files are reported in name order, "none" before "order", although the scenario lists
    // them the other way round: nlohmann::json keeps object keys sorted.
    EXPECT_EQ(rep.text,
              "ok     check 1: sh -c echo made > /tmp/check_runner_test_order\n"
              "ok     check 2: cat /tmp/check_runner_test_order\n"
              "FAILED check 3: false\n"
              "  exit status: expected 0, got 1\n"
              "ok     file /tmp/check_runner_test_none\n"
              "ok     file /tmp/check_runner_test_order\n"
              "4 passed, 1 failed\n");
    std::remove("/tmp/check_runner_test_order");
}

}  // namespace
}  // namespace xcu::testbed
