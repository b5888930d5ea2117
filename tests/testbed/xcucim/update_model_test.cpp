/*
 * Checks the simulated update without a server or a clock. parse_update turns the scenario's
 * section into an UpdateConfig, from which install_job and transfer_job build a Job with its
 * phases laid out in advance. phase_at then picks the phase for a given second, so the tests can
 * ask about any moment without waiting. The remaining tests cover what surrounds a job: its JSON
 * form, the file name and source behind a URI, the kind and version of a package, and the scaling
 * of real time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xcucim/update_model.h"

namespace xcu::test {
namespace {

using nlohmann::json;
using namespace xcu::testbed::xcucim;

// "update" is the prefix under which the error messages name a field.
UpdateConfig config(const char *text) { return parse_update(json::parse(text), "update"); }

// One expected reading of a job: its text and state at a number of seconds after its start.
struct Seen {
    double at;
    std::string status;
    int state;
};

// Reports each moment that is wrong, not just the first; the trace adds the second at which it
// happened.
void expect_timeline(const Job &job, const std::vector<Seen> &seen) {
    for (const Seen &s : seen) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(phase_at(job, s.at).status, s.status);
        EXPECT_EQ(phase_at(job, s.at).state, s.state);
    }
}

// A null section, as when the scenario has none, is accepted and gives the defaults.
TEST(UpdateConfig, DefaultsMakeAPlainScenarioWork) {
    const UpdateConfig c = parse_update(nullptr, "update");
    EXPECT_EQ(c.tftp_return, 0u);
    EXPECT_EQ(c.url_return, kUrlJobStarted);
    EXPECT_EQ(c.install_return, kInstallJobStarted);
    ASSERT_EQ(c.install_steps.size(), 3u);
    EXPECT_EQ(c.install_steps[1].text, "Transfering file to XCU");
    // Shorter than the host's three missed 10-second polls.
    EXPECT_LT(c.reboot_seconds, 20);
}

// The messages are searched for a part, since some rows give just the beginning of the text.
// Entries inside sources and tftp_return are named by their own key, such as update.sources.a.bin.
TEST(UpdateConfig, ErrorsNameTheField) {
    const std::pair<const char *, const char *> cases[] = {
        {R"([])", "update: not an object"},
        {R"({"sources": {"a.bin": 3}})", "update.sources.a.bin: not a file path"},
        {R"({"tftp_return": -1})", "update.tftp_return: not a number >= 0"},
        {R"({"tftp_return": {"a.bin": "x"}})", "update.tftp_return.a.bin: not a number >= 0"},
        {R"({"url": {"never_ends": 1}})", "update.url.never_ends: not true or false"},
        {R"({"install": {"steps": []}})", "update.install.steps: not a non-empty array"},
        {R"({"install": {"steps": [{"seconds": 3}]}})", "update.install.steps: each step needs"},
        {R"({"install": {"detail": "16"}})", "update.install.detail: not \"0x\""},
        {R"({"install": {"detail": "0xZZ"}})", "update.install.detail: not \"0x\""},
        {R"({"install": {"end_text": 5}})", "update.install.end_text: not a string"},
    };
    for (const auto &[text, error] : cases) {
        SCOPED_TRACE(text);
        try {
            config(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
        }
    }
}

// "two.bin" is listed both by whole URI and by name: the exact URI gives 2, the same name on
// another host gives 4. A URI that matches neither way gives 0, the default.
TEST(UpdateConfig, TftpReturnBySourceWholeUriFirstThenFileName) {
    const UpdateConfig c =
        config(R"({"tftp_return": {"tftp://h/a/two.bin": 2, "two.bin": 4, "x.bin": 9}})");
    EXPECT_EQ(tftp_return(c, "tftp://h/a/two.bin"), 2u);
    EXPECT_EQ(tftp_return(c, "tftp://other/two.bin"), 4u);
    EXPECT_EQ(tftp_return(c, "tftp://h/x.bin"), 9u);
    EXPECT_EQ(tftp_return(c, "tftp://h/unknown.bin"), 0u);
}

// The running texts fill the first 90 seconds, and the flash happens when they end. The XCU goes
// down 10 seconds later, at 100, and stays away for the 15 seconds of the scenario, so the job
// completes at 115. The readings at 114 and 115 pin down that boundary.
TEST(InstallJob, WalksTheRunningTextsFlashesRebootsAndEnds) {
    const UpdateConfig c = config(R"({"reboot_seconds": 15})");
    const Job job = install_job(c, {"XCU", "ZAVX01B-1.10"}, "ZAV:fw:xcu:backup", true);
    expect_timeline(job, {{0, "Initialization", kJobRunning},
                          {25, "Transfering file to XCU", kJobRunning},
                          {89, "updating firmware", kJobRunning},
                          {95, "XCU rebooting", kJobRunning},
                          {114, "XCU rebooting", kJobRunning},
                          {115, "Process Completed", kJobCompleted},
                          {1e9, "Process Completed", kJobCompleted}});
    EXPECT_EQ(job.flash_id, "ZAV:fw:xcu:backup");
    EXPECT_EQ(job.flash_version, "ZAVX01B-1.10");
    EXPECT_EQ(job.flash_at, 90);
    EXPECT_EQ(job.down_from, 100);
    EXPECT_EQ(job.down_seconds, 15);
}

// The same 90 seconds without a restart: the job completes at the moment of the flash, and
// kForever in down_from means the XCU does not go down.
TEST(InstallJob, WithoutRebootEndsAfterTheFlash) {
    const Job job = install_job(config("{}"), {"UEFI", "E"}, "ZAV:fw:uefi", false);
    expect_timeline(
        job, {{89, "updating firmware", kJobRunning}, {90, "Process Completed", kJobCompleted}});
    EXPECT_EQ(job.down_from, kForever);
}

// State and flash go together: a job that ends in an exception has flashed nothing. A detail code
// is put before the text with a bar, and 0x0 and 0x43 complete while 0x10 and 0x42 fail. An end
// text must match exactly, so "Process Completed." with a full stop is a failure.
TEST(InstallJob, EndsAsTheScenarioSays) {
    struct Case {
        const char *install;
        std::string kind;
        std::string status;
        int state;
        bool flashed;
    };
    const Case cases[] = {
        {R"({})", "FPGA", "Completed, need restart system to active FPGA.", kJobCompleted, true},
        {R"({"detail": "0x0"})", "XCU", "0x0|Process Completed", kJobCompleted, true},
        {R"({"detail": "0x10"})", "XCU", "0x10|Process Completed", kJobException, false},
        {R"({"detail": "0x42"})", "XCU", "0x42|Process Completed", kJobException, false},
        {R"({"detail": "0x43"})", "XCU", "0x43|Process Completed", kJobCompleted, true},
        {R"({"end_text": "Get active lock failed"})", "XCU", "Get active lock failed",
         kJobException, false},
        {R"({"end_text": "Process Completed."})", "XCU", "Process Completed.", kJobException,
         false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.install);
        // The double braces make an object with the one member "install", holding the parsed row.
        const UpdateConfig c = parse_update(json{{"install", json::parse(k.install)}}, "update");
        // A restart is asked for in every row, so where down_from stays kForever it is the failure
        // that prevented it.
        const Job job = install_job(c, {k.kind, "V"}, "ID", true);
        EXPECT_EQ(job.phases.back().status, k.status);
        EXPECT_EQ(job.phases.back().state, k.state);
        EXPECT_EQ(!job.flash_id.empty(), k.flashed);
        // A failed update does not restart the XCU.
        EXPECT_EQ(job.down_from != kForever, k.flashed);
    }
}

// The last step may leave out its seconds here, as it has no end. Since the job does not get to
// its end, it neither flashes nor restarts.
TEST(InstallJob, ThatNeverEndsStaysInItsLastRunningText) {
    const UpdateConfig c = config(
        R"({"install": {"never_ends": true, "steps": [{"text": "Initialization", "seconds": 5},
                                                      {"text": "updating firmware"}]}})");
    const Job job = install_job(c, {"XCU", "V"}, "ID", true);
    expect_timeline(job,
                    {{4, "Initialization", kJobRunning}, {1e12, "updating firmware", kJobRunning}});
    EXPECT_TRUE(job.flash_id.empty());
    EXPECT_EQ(job.down_from, kForever);
}

// The flag tells whether the transfer works. It decides the end at second 30, unless the scenario
// sets job_state: then even a working transfer ends as "Failed" with that state, here 9.
TEST(TransferJob, RunsThenCompletesFailsOrNeverEnds) {
    const UpdateConfig c = config(R"({"url": {"seconds": 30}})");
    expect_timeline(transfer_job(c, true),
                    {{29, "Transferring", kJobRunning}, {30, "Completed", kJobCompleted}});
    expect_timeline(transfer_job(c, false), {{30, "Failed", kJobException}});
    expect_timeline(transfer_job(config(R"({"url": {"job_state": 9}})"), true),
                    {{1e6, "Failed", 9}});
    expect_timeline(transfer_job(config(R"({"url": {"never_ends": true}})"), true),
                    {{1e12, "Transferring", kJobRunning}});
}

// The job goes through real text, by dump and parse, as it would when stored.
TEST(Job, OutlivesTheProviderThroughItsJson) {
    const Job job = install_job(config("{}"), {"XCU", "V1"}, "ZAV:fw:xcu:primary", true);
    const Job back = job_from_json(json::parse(to_json(job).dump()));
    EXPECT_EQ(to_json(back), to_json(job));
    // Checked on the Job itself, because two different values could be written as the same JSON
    // and the comparison above would not notice.
    EXPECT_EQ(back.phases.back().until, kForever);
}

// The name is what follows the last slash once a query or fragment is cut off, so
// "x.bin?f=../../etc/passwd" gives "x.bin". Empty names, a leading dot, spaces and backslashes are
// refused, which keeps the result a single file name inside the store.
TEST(StoreName, TakesOnlyAPlainLastElement) {
    const std::pair<const char *, const char *> cases[] = {
        {"tftp://10.0.0.1/pkgs/xcu_x01b.bin", "xcu_x01b.bin"},
        {"sftp://u@h/a/b/uefi-e05c+1.bin", "uefi-e05c+1.bin"},
        {"plain.bin", "plain.bin"},
        {"tftp://h/pkgs/", nullptr},
        {"tftp://h/..", nullptr},
        {"tftp://h/.hidden", nullptr},
        {"tftp://h/a b.bin", nullptr},
        {"tftp://h/a\\..\\b", nullptr},
        {"tftp://h/x.bin?f=../../etc/passwd", "x.bin"},
        {"tftp://h/x.bin#/../y", "x.bin"},
        {"", nullptr},
    };
    for (const auto &[uri, name] : cases) {
        SCOPED_TRACE(uri);
        const auto got = store_name(uri);
        // A null name in the table means that the URI must be refused.
        if (name)
            EXPECT_EQ(got, std::optional<std::string>(name));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    // The characters are fine, but 129 of them are too many.
    EXPECT_EQ(store_name("tftp://h/" + std::string(129, 'a')), std::nullopt);
}

// The first URI matches both entries, and the whole URI wins over the file name. An absolute path
// is kept as it is, a relative one is joined to the base, and an unlisted file gives nothing.
TEST(SourceFile, ByWholeUriThenFileNameRelativeToBase) {
    const UpdateConfig c = config(R"({"sources": {"sftp://h/special/x.bin": "/abs/special.bin",
                                                  "x.bin": "testbed/x.bin"}})");
    EXPECT_EQ(source_file(c, "sftp://h/special/x.bin", "/src"), "/abs/special.bin");
    EXPECT_EQ(source_file(c, "tftp://other/x.bin", "/src"), "/src/testbed/x.bin");
    EXPECT_EQ(source_file(c, "tftp://other/y.bin", "/src"), std::nullopt);
}

// Lines in the content come first, even against a file name that starts with another kind. Blanks
// around key and value are dropped, and the first version line counts, so "later" is ignored.
TEST(ReadPackage, ContentThenFileNameThenScenario) {
    const UpdateConfig plain = config("{}");
    Package p = read_package("image\n kind = UEFI \nversion=ZAVE05C-2.20\nversion=later\n",
                             "xcu_named.bin", plain);
    EXPECT_EQ(p.kind, "UEFI");
    EXPECT_EQ(p.version, "ZAVE05C-2.20");
    // Without such lines the file name gives the kind, and the name without its extension serves
    // as the version.
    p = read_package("no lines of ours", "Diags_d04.bin", plain);
    EXPECT_EQ(p.kind, "Diagnostics");
    EXPECT_EQ(p.version, "Diags_d04");
    // Neither content nor name tells the kind, so it stays empty.
    p = read_package("", "other.img", plain);
    EXPECT_EQ(p.kind, "");
    // Values set in the scenario override even what the content says.
    p = read_package("kind=XCU\nversion=A\n", "x.bin",
                     config(R"({"install": {"kind": "FPGA", "version": "B"}})"));
    EXPECT_EQ(p.kind, "FPGA");
    EXPECT_EQ(p.version, "B");
}

// The times are in nanoseconds and the last argument is the speed: half a real second at speed 100
// makes 50 simulated seconds.
TEST(Elapsed, ScalesRealTimeToSimulatedSeconds) {
    EXPECT_DOUBLE_EQ(elapsed_since(1'000'000'000, 1'500'000'000, 100), 50);
    EXPECT_DOUBLE_EQ(elapsed_since(0, 2'000'000'000, 1), 2);
}

}  // namespace
}  // namespace xcu::test
