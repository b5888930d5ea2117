/*
 * Checks three pure translations in the provider: request options and update arguments into flags,
 * a transfer return value into a status code, and a job text into a job outcome. Each test walks a
 * table of inputs with expected results and calls the function once per row. The rows share no
 * state, so one can be added or moved without affecting the others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tovaprovider/request_options.h"
#include "tovaprovider/transfer.h"
#include "tovaprovider/vmware_update.h"

namespace {

using xcu::provider::request_options_of;

TEST(RequestOptions, EachRequestStandsAlone) {
    using Values = std::optional<std::vector<uint16_t>>;
    using Args = std::optional<std::string>;
    // Value 32768 sets sync. Async is set by 32769, and also when neither value is present, so {1,
    // 2}, an empty list and no list at all give async alone. The argument text is searched for
    // substrings: "x--backupy" sets backup and "--no-rebooting" sets noreboot, but "--no_reboot"
    // does not match.
    const struct {
        Values options;
        Args args;
        bool sync, async, backup, noreboot;
    } cases[] = {
        {std::nullopt, std::nullopt, false, true, false, false},
        {Values{{32768}}, std::nullopt, true, false, false, false},
        {Values{{32769}}, std::nullopt, false, true, false, false},
        // Both: the synchronous path, with the asynchronous flag set too.
        {Values{{32769, 32768}}, std::nullopt, true, true, false, false},
        {Values{{1, 2}}, std::nullopt, false, true, false, false},
        {Values{std::vector<uint16_t>{}}, Args{"--backup --no-reboot"}, false, true, true, true},
        {std::nullopt, Args{"x--backupy"}, false, true, true, false},
        {std::nullopt, Args{"--no_reboot"}, false, true, false, false},
        {std::nullopt, Args{"--no-rebooting"}, false, true, false, true},
        {std::nullopt, Args{""}, false, true, false, false},
    };
    for (const auto &c : cases) {
        // The optional is rebuilt as a view so that an absent list stays distinct from an empty
        // one. The view points into the row, which outlives the call.
        std::optional<std::span<const uint16_t>> values;
        if (c.options) {
            values = std::span<const uint16_t>(*c.options);
        }
        std::optional<std::string_view> args;
        if (c.args) {
            args = *c.args;
        }
        const auto o = request_options_of(values, args);
        const std::string what = c.args.value_or("(no UpdateArgs)");
        EXPECT_EQ(o.sync, c.sync) << what;
        EXPECT_EQ(o.async, c.async) << what;
        EXPECT_EQ(o.backup, c.backup) << what;
        EXPECT_EQ(o.noreboot, c.noreboot) << what;
    }
}

TEST(TftpOutcome, EveryReturnValue) {
    // Values 0 to 5 map to the value plus 10, so 3 gives 13. Anything from 6 up gives 17, and 16
    // is not produced by these rows. Only 0 and 5 count as not failed.
    const struct {
        uint32_t rc;
        int code;
        std::string message;
        bool failed;
    } cases[] = {
        {0, 10, "Package download completed and the update process is running.", false},
        {1, 11, "Package download failed.", true},
        {2, 12, "TFTP file transfer timeout.", true},
        {3, 13, "Invalid input parameter in TFTP file transfer.", true},
        {4, 14, "Not enough space on VMWare ESXi storage.", true},
        {5, 15, "Asynchronous TFTP transfer", false},
        {6, 17, "Unknown Error when package downloading", true},
        {4096, 17, "Unknown Error when package downloading", true},
    };
    for (const auto &c : cases) {
        const auto o = xcu::provider::tftp_outcome_of(c.rc);
        EXPECT_EQ(o.code, c.code) << c.rc;
        EXPECT_EQ(o.message, c.message) << c.rc;
        EXPECT_EQ(o.failed, c.failed) << c.rc;
    }
}

TEST(VmwareJobOutcome, EveryJobText) {
    // Kept without its full stop so that the table can use it both ways: with the stop it gives
    // code 50, without it 57.
    const std::string done =
        "The update completed successfully, but the system needs to be rebooted for the changes to "
        "be effective";
    const struct {
        std::optional<std::string> text;
        int code;
        bool ended;
        int result;
    } cases[] = {
        {done + ".", 50, true, 1},
        // Without its full stop the text is not known.
        {done, 57, true, 0},
        {"Updates at supplied URI are obsolete or already installed", 59, true, 1},
        {"Scanning URI for installable packages", 60, false, 0},
        {"Scan of URI Complete and installable packages found. Starting Update.", 61, false, 0},
        {"Scanning URI for installable packages.", 57, true, 0},
        {std::nullopt, 57, true, 0},
    };
    // Texts must match to the last character, so "Scanning URI for installable packages" gives 60
    // while the same text with a full stop gives 57. Unknown and absent texts both end the job
    // with result 0.
    for (const auto &c : cases) {
        std::optional<std::string_view> text;
        if (c.text) {
            text = *c.text;
        }
        const auto o = xcu::provider::vmware_job_outcome(text);
        EXPECT_EQ(o.code, c.code) << c.text.value_or("(none)");
        EXPECT_EQ(o.ended, c.ended) << c.text.value_or("(none)");
        EXPECT_EQ(o.result, c.result) << c.text.value_or("(none)");
    }
    EXPECT_STREQ(xcu::provider::vmware_job_outcome(std::nullopt).message,
                 "Package installation error happened.");
    EXPECT_STREQ(xcu::provider::vmware_job_outcome(
                     "Updates at supplied URI are obsolete or already installed")
                     .message,
                 "The Updates are obsolete or already installed.");
}

}  // namespace
