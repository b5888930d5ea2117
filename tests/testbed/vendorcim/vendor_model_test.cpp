// The scenario section, the order of answers and job steps, and what a
// package flashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "vendor_model.h"

namespace {

using namespace xcu::testbed::vendorcim;
using nlohmann::json;

// Checks the model behind the fake vendor CIM providers: how a scenario section is parsed, which
// answer a service gives next, how a job moves through its steps, and which firmware version a
// package puts on which adapter. This helper wraps a section under host_cim.vendors, where
// parse_vendors looks for it. Services and jobs keep a position that each take() or look()
// advances, so the order of calls in those tests matters. The package tests work on real files
// below fixed directories, which they create and remove themselves.
Vendors vendors(const json &section) {
    return parse_vendors({{"host_cim", {{"vendors", section}}}});
}

TEST(VendorScenario, AbsentSectionGivesDefaults) {
    Vendors v = parse_vendors(json::object());
    EXPECT_TRUE(v.brocade.empty());
    EXPECT_TRUE(v.qlogic.empty());
    ASSERT_EQ(v.brocade_hba.system_names.size(), 1u);
    EXPECT_EQ(v.brocade_hba.system_names[0], "esxhost");
    ASSERT_EQ(v.qlogic_nic.job.size(), 2u);
    EXPECT_EQ(v.qlogic_nic.job[0].value, 4u);
    EXPECT_EQ(v.qlogic_nic.job[1].value, 7u);
    ASSERT_EQ(v.brcmfwup_service.job.size(), 2u);
    EXPECT_EQ(v.brcmfwup_service.job[1].value, 0u);
    // A service with no answers listed replies automatically from the first call on.
    EXPECT_TRUE(v.ilfu_service.take().automatic);
}

// Optional fields have two empty-looking cases. A null model comes out empty, while the firmware
// key, absent here, takes its default "1.0.0".
TEST(VendorScenario, NullLeavesAPropertyOutAndAbsentKeepsTheDefault) {
    Vendors v =
        vendors({{"brocade",
                  {{"adapters",
                    {{{"model", nullptr},
                      {"serial", "BR1"},
                      {"ports", {{{"device_id", "p0"}}, {{"name", nullptr}}, {{"name", "x"}}}}}}},
                   {"service", {{"system_names", {"h", nullptr}}}}}}});
    ASSERT_EQ(v.brocade.size(), 1u);
    const Adapter &a = v.brocade[0];
    EXPECT_FALSE(a.model);
    EXPECT_EQ(a.serial, "BR1");
    EXPECT_EQ(a.firmware, "1.0.0");
    ASSERT_EQ(a.ports.size(), 3u);
    // A port's name needs a separate flag, because an empty optional alone could not tell a
    // missing key from an explicit null.
    EXPECT_FALSE(a.ports[0].name_given);
    EXPECT_TRUE(a.ports[1].name_given);
    EXPECT_FALSE(a.ports[1].name);
    EXPECT_EQ(a.ports[2].name, "x");
    // Unlike the firmware, a device_id that is not given has no default and stays empty.
    EXPECT_FALSE(a.ports[1].device_id);
    ASSERT_EQ(v.brocade_hba.system_names.size(), 2u);
    EXPECT_FALSE(v.brocade_hba.system_names[1]);
}

TEST(VendorScenario, AnswersComeInOrderThenAutomatic) {
    Vendors v = vendors({{"qlogic",
                          {{"nic_service",
                            {{"answers",
                              {"auto",
                               4097,
                               {{"error", "NOT_FOUND"}, {"message", "gone"}},
                               {{"return", 4096},
                                {"job", {4, nullptr, {{"error", 1}}}},
                                {"job_ref", false}}}}}}}}});
    // Must be a reference to the parsed service, with the checks in list order, since each take()
    // consumes one answer.
    Service &s = v.qlogic_nic;
    EXPECT_TRUE(s.take().automatic);
    Answer fixed = s.take();
    EXPECT_FALSE(fixed.automatic);
    EXPECT_EQ(fixed.reply.ret, 4097u);
    Answer error = s.take();
    // The scenario's name NOT_FOUND becomes the numeric CIM status 6.
    EXPECT_EQ(error.reply.error, 6);
    EXPECT_EQ(error.reply.message, "gone");
    Answer job = s.take();
    EXPECT_EQ(job.reply.ret, 4096u);
    EXPECT_FALSE(job.job_ref);
    ASSERT_TRUE(job.job);
    ASSERT_EQ(job.job->size(), 3u);
    // A null step counts as a step of its own, one that reports no value.
    EXPECT_FALSE((*job.job)[1].value);
    EXPECT_EQ((*job.job)[2].error, 1);
    // All four listed answers are used up, so the service falls back to automatic replies.
    EXPECT_TRUE(s.take().automatic);
}

TEST(VendorScenario, WrongTypesNameTheField) {
    // Each row breaks one field. 4294967296 is 2^32, one more than 32 bits can hold, and -1 and
    // 1.5 are numbers but not valid return codes. An empty job list is refused as well, so a
    // configured job has at least one step. A bad system name is reported by the list's path,
    // without an index.
    const struct {
        json section;
        const char *field;
    } cases[] = {
        {{{"brocade", {{"adapters", {{{"model", 5}}}}}}}, "brocade.adapters[0].model"},
        {{{"brocade", {{"adapters", {{{"ports", {{{"connector", "yes"}}}}}}}}}},
         "brocade.adapters[0].ports[0].connector"},
        {{{"emulex", {{"fc_service", {{"answers", {"maybe"}}}}}}}, "emulex.fc_service.answers[0]"},
        {{{"ilfu", {{"service", {{"answers", {{{"error", "BOGUS"}}}}}}}}},
         "ilfu.service.answers[0].error"},
        {{{"qlogic", {{"fc_service", {{"job", json::array()}}}}}}, "qlogic.fc_service.job"},
        {{{"brcmfwup", {{"service", {{"answers", {-1}}}}}}}, "brcmfwup.service.answers[0]"},
        {{{"brcmfwup", {{"service", {{"answers", {4294967296}}}}}}}, "brcmfwup.service.answers[0]"},
        {{{"ilfu", {{"service", {{"answers", {1.5}}}}}}}, "ilfu.service.answers[0]"},
        {{{"brocade", {{"service", {{"system_names", {3}}}}}}}, "brocade.service.system_names"},
        {{{"qlogic", 1}}, "qlogic"},
    };
    for (const auto &c : cases) {
        try {
            vendors(c.section);
            ADD_FAILURE() << "accepted " << c.section.dump();
        } catch (const std::runtime_error &e) {
            // The colon after the path makes the match exact at its end, so an error naming only a
            // deeper field would not pass.
            EXPECT_NE(std::string(e.what()).find(std::string("host_cim.vendors.") + c.field + ":"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(VendorJob, StepsAdvancePerLookAndTheLastRepeats) {
    std::vector<Adapter> adapters(1);
    adapters[0].firmware = "1.0";
    Reply running, error, done;
    running.value = 4;
    error.error = 1;
    done.value = 7;
    // The job starts at step 0 and would put version "2.0" on adapter 0. It holds a pointer to the
    // vector, which therefore has to outlive it.
    Job job{"J", {running, error, done}, 0, {{&adapters, 0, "2.0"}}, false};
    EXPECT_EQ(job.look(7).value, 4u);
    EXPECT_EQ(job.look(7).error, 1);
    // Neither the running step nor the error step flashes; the version changes only with the look
    // that returns 7, the value passed in as completed.
    EXPECT_EQ(adapters[0].firmware, "1.0");
    EXPECT_EQ(job.look(7).value, 7u);
    EXPECT_EQ(adapters[0].firmware, "2.0");
    // A completed job flashes once: a later change of the adapter stays.
    adapters[0].firmware = "3.0";
    // A fourth look is past the three steps, so the last one is returned again.
    EXPECT_EQ(job.look(7).value, 7u);
    EXPECT_EQ(adapters[0].firmware, "3.0");
}

TEST(VendorPackages, OnlyPathsInsideTheWorkDirectory) {
    const struct {
        const char *uri;
        const char *path;  // nullptr: refused
    } cases[] = {
        {"file:///var/tmp/ZAV/Qelma/Package/image/a.bin", "/var/tmp/ZAV/Qelma/Package/image/a.bin"},
        {"/var/tmp/ZAV/Qelma/Package/", "/var/tmp/ZAV/Qelma/Package/"},
        {"file:///var/tmp/ZAV/Qelma/Package/../../../../etc/shadow", nullptr},
        {"/var/tmp/ZAV/Qelma/Package/image/..", nullptr},
        {"file:///etc/passwd", nullptr},
        {"/var/tmp/ZAV/Qelma/PackageX/a.bin", nullptr},
        {"http://host/var/tmp/ZAV/Qelma/Package/a.bin", nullptr},
        {"/var/tmp/ZAV/Qelma/Package/a..b", "/var/tmp/ZAV/Qelma/Package/a..b"},
    };
    for (const auto &c : cases) {
        std::optional<std::string> p = package_path(c.uri);
        // The null case needs its own branch, because comparing a string with a null char pointer
        // is undefined.
        if (c.path)
            EXPECT_EQ(p, c.path) << c.uri;
        else
            EXPECT_FALSE(p) << c.uri;
    }
}

TEST(VendorPackages, VersionsCompareByNumberPerPart) {
    // Parts compare as numbers where they are numbers: 10 is above 9, and 07 equals 7. When one
    // version runs out of parts first it is the lower one, so "2.0" is below "2.0.0" and the empty
    // string below "0".
    const struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.10", "1.9", 1},        {"1.9", "1.10", -1}, {"2.0", "2.0", 0},
        {"2.0", "2.0.0", -1},      {"07.1", "7.1", 0},  {"2.02a4", "2.02a5", -1},
        {"23.34.0.19", "23.0", 1}, {"", "0", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(VendorPackages, PayloadConfigurationIsReadLineByLine) {
    // The applicability line before the first payload belongs to none and is dropped, as the
    // line-wise reading has no payload open yet. Blanks around 825 are trimmed.
    std::vector<PayloadEntry> p = parse_payload_config(
        "<?xml version=\"1.0\"?>\n<updateConfiguration>\n"
        "<applicability type=\"DFN\">stray</applicability>\n"
        "<payload order=\"2\">image/a.bin\n"
        "  <applicability type=\"DFN\">425</applicability>\n"
        "  <applicability type=\"DFN\"> 825 </applicability>\n"
        "</payload>\n"
        "<payload>image/b.bin</payload>\n"
        "<applicability type=\"DFN\">after</applicability>\n"
        "</updateConfiguration>\n");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].file, "image/a.bin");
    EXPECT_EQ(p[0].dfns, (std::vector<std::string>{"425", "825"}));
    // As the drivers read it, a closing tag on the payload's own line does
    // not end the payload: the next applicability line still counts.
    EXPECT_EQ(p[1].file, "image/b.bin");
    EXPECT_EQ(p[1].dfns, std::vector<std::string>{"after"});
}

class FacadeFolder : public ::testing::Test {
   protected:
    void SetUp() override {
        // Leftovers of an interrupted run would otherwise count as package content. The directory
        // is a fixed path, so tests using it must not run at the same time.
        std::filesystem::remove_all(kPackageDir);
        std::filesystem::create_directories(std::string(kPackageDir) + "image");
    }
    void TearDown() override { std::filesystem::remove_all(kPackageDir); }
    static void write(const std::string &name, const std::string &text) {
        std::ofstream(std::string(kPackageDir) + name) << text;
    }
};

TEST_F(FacadeFolder, EveryControllerAPayloadFitsGetsItsVersion) {
    // Three payloads, one usable: a.bin exists and fits the first controller, missing.bin is never
    // written, and ../escaped.bin points out of the package directory. Both of the latter name
    // BCM57840, so the second controller must get no flash.
    write("image/payload.xml",
          "<payload order=\"1\">image/a.bin\n<applicability type=\"DFN\">BCM57810</applicability>\n"
          "</payload>\n<payload order=\"1\">image/missing.bin\n"
          "<applicability type=\"DFN\">BCM57840</applicability>\n</payload>\n"
          "<payload order=\"1\">../escaped.bin\n<applicability "
          "type=\"DFN\">BCM57840</applicability>\n"
          "</payload>\n");
    // The version is the first line without its surrounding blanks; the rest of the image is
    // ignored.
    write("image/a.bin", "  7.14.11 \nimage\n");
    // Outside the work directory: never read, though it is there.
    std::ofstream("/var/tmp/ZAV/Qelma/escaped.bin") << "6.6.6\n";
    std::vector<Adapter> controllers(3);
    // The blanks and the tab check that a controller's model is trimmed before it is compared with
    // the payload's entry.
    controllers[0].model = " BCM57810\t";
    controllers[1].model = "BCM57840";
    std::optional<std::vector<Flash>> f = facade_flashes(controllers, kPackageDir);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].index, 0u);
    EXPECT_EQ((*f)[0].version, "7.14.11");
    // The configuration lies at image/payload.xml below the package directory, so naming image/
    // itself yields no list at all, which is different from an empty list.
    EXPECT_FALSE(facade_flashes(controllers, std::string(kPackageDir) + "image/"));
    std::filesystem::remove("/var/tmp/ZAV/Qelma/escaped.bin");
}

TEST(VendorPackages, PayloadVersionIsTheFirstLineCut) {
    std::string dir = "/tmp/vendorcim_test";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the line is on disk before it is
    // read. Of the 100 digits 64 are kept.
    std::ofstream(dir + "/long") << std::string(100, '9') << "\n";
    EXPECT_EQ(payload_version(dir + "/long"), std::string(64, '9'));
    // Constructing the stream is enough to create an empty file. An empty file and a missing one
    // both give no version.
    std::ofstream(dir + "/empty");
    EXPECT_FALSE(payload_version(dir + "/empty"));
    EXPECT_FALSE(payload_version(dir + "/none"));
    std::filesystem::remove_all(dir);
}

}  // namespace
