// The hypervisor's installation jobs: the texts a job walks through over
// simulated time, how it ends, and the scenario section that shapes them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vmwarecim/vmware_model.h"

namespace {

using namespace xcu::testbed::vmwarecim;

// Written out here rather than taken from the model, so a change to the default texts shows up as
// a failure.
constexpr char kScanning[] = "Scanning URI for installable packages";
constexpr char kStarting[] =
    "Scan of URI Complete and installable packages found. Starting Update.";

// The argument is pasted in as raw JSON, so it can be a value of any type, even a bare string.
// Malformed JSON throws nlohmann's parse_error, which is not a std::runtime_error and so would not
// pass for a field error.
Behaviour parsed(const char *vmware) {
    return parse_behaviour(
        nlohmann::json::parse(std::string("{\"host_cim\":{\"vmware\":") + vmware + "}}"));
}

// The first text lasts 10 seconds and the second 20, so the job ends at 30. Each boundary belongs
// to what follows: at 9.9 the job is still scanning, at 10 it is starting, and at 30 it has ended.
TEST(VmwareJob, DefaultWalksBothRunningTextsToTheSuccessText) {
    const Behaviour b = parse_behaviour(nlohmann::json::object());
    struct Case {
        double elapsed;
        const char *text;
        int state;
        bool installed;
    } cases[] = {
        {0, kScanning, kJobRunning, false},      {9.9, kScanning, kJobRunning, false},
        {10, kStarting, kJobRunning, false},     {29.9, kStarting, kJobRunning, false},
        {30, kSuccessText, kJobCompleted, true}, {1e6, kSuccessText, kJobCompleted, true},
    };
    for (const Case &c : cases) {
        const JobView v = job_view(b, c.elapsed);
        EXPECT_EQ(v.text, c.text) << c.elapsed;
        EXPECT_EQ(v.state, c.state) << c.elapsed;
        EXPECT_EQ(v.ended, c.state != kJobRunning) << c.elapsed;
        EXPECT_EQ(v.installed, c.installed) << c.elapsed;
    }
}

// The end text is compared as a whole. The success text completes and installs, the obsolete text
// completes without installing, and the other texts tried here end in an exception.
TEST(VmwareJob, EndTextDecidesStateAndWhetherAnythingWasInstalled) {
    struct Case {
        const char *end_text;
        int state;
        bool installed;
    } cases[] = {
        {kSuccessText, kJobCompleted, true},
        {kObsoleteText, kJobCompleted, false},
        // Without its final full stop the success text is a failure.
        {"The update completed successfully, but the system needs to be rebooted for the "
         "changes to be effective",
         kJobException, false},
        {"Could not download from depot", kJobException, false},
    };
    for (const Case &c : cases) {
        Behaviour b;
        b.end_text = c.end_text;
        // With the default steps, 30 seconds is the first moment at which the end text shows.
        const JobView v = job_view(b, 30);
        EXPECT_EQ(v.text, c.end_text);
        EXPECT_EQ(v.state, c.state) << c.end_text;
        EXPECT_EQ(v.installed, c.installed) << c.end_text;
    }
}

// "a" covers the first 5 seconds and "b" the next one, so 5.5 falls into "b". With never_ends the
// job stays in "b" long after its 6 seconds are over.
TEST(VmwareJob, ScenarioTextsNeverEndingAndImmediateEnd) {
    const Behaviour never = parsed(
        R"({"job_texts": [{"text": "a", "seconds": 5}, {"text": "b", "seconds": 1}],
            "never_ends": true})");
    EXPECT_EQ(job_view(never, 5.5).text, "b");
    const JobView late = job_view(never, 1e9);
    EXPECT_EQ(late.text, "b");
    EXPECT_FALSE(late.ended);

    // Without running texts there is nothing to wait for, so the job has ended at second 0.
    const Behaviour at_once = parsed(R"({"job_texts": [], "end_text": "x"})");
    EXPECT_TRUE(job_view(at_once, 0).ended);
    EXPECT_EQ(job_view(at_once, 0).text, "x");
}

// A host_cim without a vmware section is valid and gives the defaults.
TEST(VmwareBehaviour, FieldsAndDefaults) {
    const Behaviour d = parse_behaviour(nlohmann::json::parse(R"({"host_cim": {}})"));
    EXPECT_EQ(d.return_value, 4096u);
    EXPECT_TRUE(d.job);
    EXPECT_FALSE(d.refusal);
    EXPECT_EQ(d.steps.size(), 2u);

    const Behaviour b = parsed(R"({"system_name": "esx01", "return_value": 0,
        "refuse": "busy", "job": false})");
    EXPECT_EQ(b.system_name, "esx01");
    EXPECT_EQ(b.return_value, 0u);
    // value_or turns a missing refusal into a failed comparison instead of an exception.
    EXPECT_EQ(b.refusal.value_or(""), "busy");
    EXPECT_FALSE(b.job);
}

// 4294967296 is one more than a uint32 can hold. never_ends with an empty job_texts is refused
// because the job would have no text to stay in. A step without seconds is reported under the step
// itself, a step with a bad value under its seconds field.
TEST(VmwareBehaviour, WrongFieldsAreNamed) {
    const struct {
        const char *vmware;
        const char *field;
    } cases[] = {
        {R"("x")", "host_cim.vmware:"},
        {R"({"return_value": -1})", "host_cim.vmware.return_value:"},
        {R"({"return_value": 4294967296})", "host_cim.vmware.return_value:"},
        {R"({"refuse": 1})", "host_cim.vmware.refuse:"},
        {R"({"job": "no"})", "host_cim.vmware.job:"},
        {R"({"job_texts": [{"text": "a"}]})", "host_cim.vmware.job_texts[0]:"},
        {R"({"job_texts": [{"text": "a", "seconds": 0}]})",
         "host_cim.vmware.job_texts[0].seconds:"},
        {R"({"job_texts": [], "never_ends": true})", "host_cim.vmware.never_ends:"},
    };
    for (const auto &c : cases) {
        try {
            parsed(c.vmware);
            ADD_FAILURE() << c.vmware;
        } catch (const std::runtime_error &e) {
            // rfind with position 0 tests whether the message starts with the field. The colon at
            // the end of the field keeps a longer path from matching a shorter one.
            EXPECT_EQ(std::string(e.what()).rfind(c.field, 0), 0u) << e.what();
        }
    }
}

}  // namespace
