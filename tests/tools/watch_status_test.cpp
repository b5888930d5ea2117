#include <gtest/gtest.h>

#include "job_source.h"
#include "progress.h"
#include "status_line.h"

namespace {

using xcu::watch::Clock;
using xcu::watch::PackageState;
using xcu::watch::parse_status_line;
using xcu::watch::Progress;

// The parsed line as text, one "id/code/text" per package, to compare in one go.
std::string parsed(std::string_view line) {
    const auto status = parse_status_line(line);
    if (!status) {
        return "(none)";
    }
    std::string text = status->final_flag ? "1" : "0";
    for (const auto &p : status->packages) {
        text += " [" + p.id + "/" + (p.code ? std::to_string(*p.code) : "-") + "/" + p.text + "]";
    }
    return text;
}

TEST(StatusLine, SplitsFlagAndPackagesWhateverTheTextsHold) {
    const struct {
        std::string_view line;
        const char *out;
    } cases[] = {
        {"0|uefi: 62: Updating and Package installation is running.|xcu: 0: Package "
         "Initialization finished|",
         "0 [uefi/62/Updating and Package installation is running.] [xcu/0/Package "
         "Initialization finished]"},
        {"1|vmware: 50: Package installation successfully.|",
         "1 [vmware/50/Package installation successfully.]"},
        // a broker's message with "|" and ": " stays with its package
        {"1|a: 16: Package download error message: x|y: z|b: 59: The Updates are obsolete or "
         "already installed.|",
         "1 [a/16/Package download error message: x|y: z] [b/59/The Updates are obsolete or "
         "already installed.]"},
        // cut by the provider: the last field has no "|"
        {"0|a: 50: ok|b: 62: Transfering fi", "0 [a/50/ok] [b/62/Transfering fi]"},
        {"0|a: 0: x||", "0 [a/0/x|]"},
        {"0|", "0"},
        {"1", "1"},
        // no "id: code: " head: shown as it is, with no state
        {"0|garbage|", "0 [garbage/-/]"},
        {"0|a: -5: t|", "0 [a: -5: t/-/]"},
        {"0|a: 5x: t|", "0 [a: 5x: t/-/]"},
        {"0|a: 5|", "0 [a: 5/-/]"},
        {"", "(none)"},
        {"|a: 0: t|", "(none)"},
        {"01|a: 0: t|", "(none)"},
        {"yes|a: 0: t|", "(none)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parsed(c.line), c.out) << c.line;
    }
}

TEST(StatusLine, StateFollowsTheCode) {
    const struct {
        std::optional<int> code;
        PackageState state;
    } cases[] = {
        {0, PackageState::Waiting},  {10, PackageState::Running},
        {15, PackageState::Running}, {60, PackageState::Running},
        {61, PackageState::Running}, {62, PackageState::Running},
        {50, PackageState::Done},    {59, PackageState::Done},
        {11, PackageState::Failed},  {12, PackageState::Failed},
        {18, PackageState::Failed},  {53, PackageState::Failed},
        {57, PackageState::Failed},  {80, PackageState::Failed},
        {99, PackageState::Failed},  {std::nullopt, PackageState::Unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::watch::state_of(c.code), c.state) << c.code.value_or(-1);
    }
    EXPECT_FALSE(xcu::watch::job_finished(4));
    EXPECT_TRUE(xcu::watch::job_finished(7));
    EXPECT_TRUE(xcu::watch::job_finished(10));
    EXPECT_FALSE(xcu::watch::job_finished(11));
}

TEST(Progress, TimesRunFromTheStartTheWatcherSawToTheEnd) {
    Progress p("TOVA-3");
    const Clock::time_point t0{};
    using std::chrono::seconds;
    EXPECT_TRUE(p.update(2, std::nullopt, t0).empty());
    EXPECT_TRUE(p.job_changed());
    EXPECT_EQ(p.update(4,
                       "0|a: 62: Initialization and Package installation is running.|b: 0: "
                       "Package Initialization finished|",
                       t0 + seconds(1)),
              (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(p.job_changed());
    // the same line again: nothing changed
    EXPECT_TRUE(p.update(4,
                         "0|a: 62: Initialization and Package installation is running.|b: 0: "
                         "Package Initialization finished|",
                         t0 + seconds(2))
                    .empty());
    EXPECT_FALSE(p.job_changed());
    // b ran and failed between two polls: no start seen, no time
    EXPECT_EQ(p.update(4,
                       "0|a: 50: Package installation successfully.|b: 57: Package "
                       "installation error happened.|",
                       t0 + seconds(11)),
              (std::vector<size_t>{0, 1}));
    EXPECT_EQ(p.plain_line(0, t0 + seconds(99)),
              "TOVA-3 [####################] 2/2  a                done      50   10 s  Package "
              "installation successfully.");
    EXPECT_EQ(p.json_package(1, t0 + seconds(99)),
              "{\"event\": \"package\", \"job\": \"TOVA-3\", \"index\": 1, \"package\": \"b\", "
              "\"state\": \"failed\", \"code\": 57, \"text\": \"Package installation error "
              "happened.\", \"elapsed_seconds\": null, \"done\": 1, \"failed\": 1, \"total\": 2}");
    EXPECT_FALSE(p.succeeded());
}

TEST(Progress, ControlCharactersOfTheServerDoNotReachTheTerminal) {
    Progress p("TOVA-1");
    p.update(10, "1|a\x1b]0;x\x07: 16: Package download error message: \x1b[2J\r\n|",
             Clock::time_point{});
    const auto frame = p.frame(Clock::time_point{});
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[1],
              "  a?]0;x?          failed    16      -  Package download error message: ?[2J??");
    EXPECT_EQ(p.summary(Clock::time_point{}, false).find('\x1b'), std::string::npos);
}

TEST(Progress, OnlyCompletedWithEveryPackageInstalledSucceeds) {
    const struct {
        int job_state;
        const char *line;
        bool succeeded;
        const char *note;
    } cases[] = {
        {7, "1|a: 50: Package installation successfully.|b: 59: already installed.|", true, ""},
        // the job library says Completed for a line with any success text
        {7, "1|a: 50: Package installation successfully.|b: 80: not supported.|", false,
         "The job reports Completed, but not every package was installed.\n"},
        {10, "1|a: 12: Pakcage XML can't be opened.|", false, ""},
        {8, "0|a: 50: Package installation successfully.|", false, ""},
    };
    for (const auto &c : cases) {
        Progress p("TOVA-1");
        p.update(c.job_state, c.line, Clock::time_point{});
        EXPECT_EQ(p.succeeded(), c.succeeded) << c.line;
        const std::string summary = p.summary(Clock::time_point{}, false);
        EXPECT_EQ(summary.substr(summary.size() - std::string_view(c.note).size()), c.note)
            << summary;
    }
}

TEST(Endpoint, HostFormsAndRefusedOnes) {
    const struct {
        const char *in;
        const char *out;  // scheme://host:port, or "" for refused
    } cases[] = {
        {"127.0.0.1:5988", "http://127.0.0.1:5988"},
        {"esx01", "http://esx01:5988"},
        {"https://esx01", "https://esx01:5989"},
        {"http://10.0.0.2:15988/", "http://10.0.0.2:15988"},
        // a password on the command line is what the password file avoids
        {"http://root:passthru@127.0.0.1:5988", ""},
        {"ftp://esx01", ""},
        {"esx01:0", ""},
        {"esx01:65536", ""},
        {"esx01:59x", ""},
        {"", ""},
        {"http://", ""},
    };
    for (const auto &c : cases) {
        const auto at = xcu::watch::parse_endpoint(c.in);
        EXPECT_EQ(at ? at->scheme + "://" + at->host + ":" + at->port : "", c.out) << c.in;
    }
}

TEST(Endpoint, JobByNameOrByReference) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"TOVA-1", "TOVA-1"},
        {"tova/cimv2:ZAV_ConcreteJob.InstanceID=\"TOVA-12\"", "TOVA-12"},
        {"tova/cimv2:ZAV_ConcreteJob.InstanceID=\"TOVA-12", ""},
        {"TOVA 1", ""},
        {"TOVA-1\"", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::watch::job_instance_id(c.in).value_or(""), c.out) << c.in;
    }
}

}  // namespace
