/*
 * Checks the pure text handling behind the XCU update job, without a broker. A job status is a
 * hexadecimal detail, a bar and a job text; it is split, the detail is turned into a number, and
 * number and text together decide the code, the message and whether polling ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "tovaprovider/esw_update.h"

namespace {

using xcu::provider::esw_job_outcome;
using xcu::provider::split_esw_job_status;

// The first two characters are skipped whatever they are, so "zz1" gives 1, and texts too short to
// hold a digit after them give 0. "0xaB" is 10 * 16 + 11 = 171.
TEST(StrHexToDec, SkipsThePrefixAndReadsDigitsOfEitherCase) {
    const struct {
        const char *text;
        unsigned int value;
    } cases[] = {
        {"0x0", 0},
        {"0x10", 16},
        {"0x42", 66},
        {"0x43", 67},
        {"0xaB", 171},
        {"0XfF", 255},
        {"zz1", 1},
        {"0x", 0},
        {"0", 0},
        {"", 0},
        // No check of the digits: "g" counts as its code less that of "0".
        {"0xg", 'g' - '0'},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(strHexToDec(c.text), c.value) << c.text;
    }
    EXPECT_EQ(strHexToDec(nullptr), 0u);
}

// Later bars stay in the job text. Without a bar the whole text is the job text and the detail is
// empty.
TEST(EswJobStatus, SplitsAtTheFirstBar) {
    auto parts = split_esw_job_status("0x10|a|b");
    EXPECT_EQ(parts.detail, "0x10");
    EXPECT_EQ(parts.job_text, "a|b");
    parts = split_esw_job_status("Process Completed");
    EXPECT_EQ(parts.detail, "");
    EXPECT_EQ(parts.job_text, "Process Completed");
    parts = split_esw_job_status("|");
    EXPECT_EQ(parts.detail, "");
    EXPECT_EQ(parts.job_text, "");
}

// Details 0x10 and 0x42 (16 and 66) ask for the FFDC file, while 0xF and 0x43 on either side leave
// the decision to the text. A running job and a successful one both have result 0, so a caller
// must look at ended before it trusts result.
TEST(EswJobStatus, EveryJobTextHasItsOutcome) {
    const struct {
        const char *status;
        int code;
        std::string message;
        bool ended;
        int result;
    } cases[] = {
        {"0x0|Initialization", 62, "Initialization and Package installation is running.", false, 0},
        {"Transfering file to XCU", 62,
         "Transfering file to XCU and Package installation is running.", false, 0},
        {"0x0|updating firmware", 62, "Updating and Package installation is running.", false, 0},
        {"0x0|XCU rebooting", 62, "XCU rebooting and Package installation is running.", false, 0},
        {"0x0|Process Completed", 50, "Package installation successfully.", true, 0},
        {"0x0|Completed, need restart system to active FPGA.", 50,
         "Package installation successfully and need restart system to active FPGA.", true, 0},
        {"0x1|Unable to ping through XCU IP address", 53, "Unable to ping through XCU IP address.",
         true, 1},
        {"Unable to connect XCU through IPMI over KCS", 53,
         "Unable to connect XCU through IPMI over KCS.", true, 1},
        {"0x0|Get active lock failed", 53, "Get active lock failed.", true, 1},
        // The FFDC range decides before the text.
        {"0x10|Process Completed", 53, "Need download FFDC File from ESXi.", true, 1},
        {"0x42|Initialization", 53, "Need download FFDC File from ESXi.", true, 1},
        {"0x43|Process Completed", 50, "Package installation successfully.", true, 0},
        {"0xF|Process Completed", 50, "Package installation successfully.", true, 0},
        // Whole-text comparison.
        {"0x0|Process Completed.", 57, "Package installation error happened.", true, 1},
        {"0x0|process completed", 57, "Package installation error happened.", true, 1},
        {"", 57, "Package installation error happened.", true, 1},
    };
    for (const auto &c : cases) {
        const auto outcome = esw_job_outcome(c.status);
        EXPECT_EQ(outcome.code, c.code) << c.status;
        EXPECT_EQ(outcome.message, c.message) << c.status;
        EXPECT_EQ(outcome.ended, c.ended) << c.status;
        EXPECT_EQ(outcome.result, c.result) << c.status;
    }
}

}  // namespace
