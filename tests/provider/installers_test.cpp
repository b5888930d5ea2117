/*
 * Follows packages from download to final status on a scripted broker: SFTP and TFTP transfers,
 * the XCU and hypervisor installers, and whole runs over a list. The broker takes method answers
 * and job instances from queues in the order of the calls, so a script must match the driver's
 * sequence exactly. Results land in the global package records as a status text, a local file and
 * an order flag. Time is faked, and polling limits are checked by counting waits. The fixtures
 * build on one another: the base resets records and broker, the derived ones add hypervisor
 * objects or descriptor files.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "provider_test_util.h"
#include "scripted_broker.h"
#include "time_fake.h"
#include "tovaprovider/esw_update.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/transfer.h"
#include "tovaprovider/vmware_update.h"
#include "xcu/strcopy.h"
#include "xcunative/objects.h"

namespace {

namespace time_fake = xcu::testbed::time_fake;
using xcu::test::MethodAnswer;
using xcu::test::ScriptedBroker;
using xcu::test::take_debug_log;
using xcu::test::text_arg;
using xcu::test::text_key;

// An out-argument filler: DestinationURI (null: none) and a Job reference.
std::function<void(CMPIArgs *)> out_args(const char *destination, bool with_job = true) {
    // The destination is captured as a bare pointer, so it must outlive the broker call; the tests
    // pass string literals. The Job reference carries the InstanceID "XCU-1", by which a driver
    // then looks the job up.
    return [destination, with_job](CMPIArgs *out) {
        if (destination != nullptr) {
            CMAddArg(out, "DestinationURI", destination, CMPI_chars);
        }
        if (with_job) {
            CMPIObjectPath *job =
                native_new_CMPIObjectPath("zav/cimv2", "ZAV_ConcreteJob", nullptr);
            CMAddKey(job, "InstanceID", "XCU-1", CMPI_chars);
            CMAddArg(out, "Job", &job, CMPI_ref);
            CMRelease(job);
        }
    };
}

// Holds the broker and one package record, number 0, on which the single-driver tests work.
class Installers : public ::testing::Test {
   protected:
    // Also called by hand between table rows, so it has to restore everything a row can change:
    // the script, the records, the request flags and the log.
    void SetUp() override {
        time_fake::reset();
        broker_.reset();
        // The drivers reach the broker through this global. TearDown sets it to null again,
        // because the broker it points to ends with the fixture.
        ZAV_VMWarePackageInstallationBroker = broker_.broker();
        std::memset(pkgInstance, 0, sizeof pkgInstance);
        pkgnum = 1;
        is_async_install = 0;
        g_is_backup_update = 0;
        g_is_noreboot_update = 0;
        // The base name of this URI, "fw", is the prefix expected in the status texts.
        xcu_strcopy(pkgInstance[0].xmlURI, TOVA_TEXT_SIZE, "sftp://h/d/fw.xml");
        // A recognizable old value: the tests can tell whether a driver replaced the local file or
        // left it alone.
        xcu_strcopy(pkgInstance[0].localFile, TOVA_TEXT_SIZE, "/var/tmp/filestore/old");
        // A middle value that differs from 1000, so that the tests see which failures raise the
        // flag to 1000 and which leave it.
        pkgInstance[0].orderFlag = 350;
        take_debug_log();
    }
    void TearDown() override { ZAV_VMWarePackageInstallationBroker = nullptr; }

    // Queues one poll answer for each entry, in order. The state is the same for all of them,
    // since the XCU installer is driven by the job's text.
    void jobs(const std::vector<std::optional<std::string>> &statuses, CMPIUint16 state = 4) {
        for (const auto &s : statuses) {
            broker_.instances.push_back(ScriptedBroker::job(s, state));
        }
    }
    static std::string status() { return pkgInstance[0].status; }

    ScriptedBroker broker_;
};

// Return value 6 starts the transfer job here. State 4 keeps the poll going and state 7 completes
// it, whatever the status text says. The lookup that finds no job in between is tolerated.
TEST_F(Installers, SftpFollowsTheTransferJob) {
    broker_.methods.push_back({CMPI_RC_OK, "", 6, out_args("/var/tmp/filestore/fw.xml")});
    broker_.instances.push_back(ScriptedBroker::job("running", 4));
    broker_.instances.push_back(nullptr);
    broker_.instances.push_back(ScriptedBroker::job("done", 7));
    EXPECT_EQ(downloadFileViaSFTP("sftp://h/d/fw.xml", 0, nullptr), 1);
    EXPECT_EQ(status(), "fw: 10: Package download completed and the update process is running.");
    EXPECT_STREQ(pkgInstance[0].localFile, "/var/tmp/filestore/fw.xml");
    const auto &call = broker_.calls.at(0);
    EXPECT_EQ(call.ns, "zav/cimv2");
    EXPECT_EQ(call.class_name, "ZAV_FileTransferService");
    EXPECT_EQ(call.method, "TransferViaURL");
    EXPECT_EQ(text_arg(call.in, "SourceURI"), "sftp://h/d/fw.xml");
    const CMPIData options = CMGetArg(call.in, "TransferOptions", nullptr);
    // The type has to be right before the array member of the union may be read.
    ASSERT_EQ(options.type, CMPI_uint16A);
    EXPECT_EQ(CMGetArrayCount(options.value.array, nullptr), 1u);
    EXPECT_EQ(CMGetArrayElementAt(options.value.array, 0, nullptr).value.uint16, 1);
    EXPECT_EQ(CMGetArg(call.in, "BlockSize", nullptr).value.uint16, 2048);
    EXPECT_EQ(text_key(broker_.calls.at(1).path, "InstanceID"), "XCU-1");
    // The first wait, then one per running poll and one per miss.
    EXPECT_EQ(time_fake::waits(), 3);
}

TEST_F(Installers, SftpMissesAreNotRestoredByRunningPolls) {
    broker_.methods.push_back({CMPI_RC_OK, "", 6, out_args("/var/tmp/filestore/fw.xml")});
    // Three misses end the transfer even with a good poll in between: the count goes 1, stays 1 at
    // the running job, then 2 and 3. The XCU installer differs and forgets its misses after a good
    // poll.
    broker_.instances = {nullptr, ScriptedBroker::job("r", 4), nullptr, nullptr};
    EXPECT_EQ(downloadFileViaSFTP("sftp://h/d/fw.xml", 0, nullptr), 0);
    EXPECT_EQ(status(), "fw: 11: Package download failed.");
    EXPECT_EQ(pkgInstance[0].orderFlag, 350);
}

// Any return value other than 6 gives code 17, even 4096, which starts a job elsewhere; the
// destination has by then been stored as the local file. A failed call without a destination gives
// code 18 and keeps the old file.
TEST_F(Installers, SftpRefusalsAndBadDestinations) {
    const struct {
        MethodAnswer answer;
        std::string status;
        int flag;
        const char *local;
    } cases[] = {
        {{CMPI_RC_OK, "", 0, out_args("/var/tmp/filestore/a")},
         "fw: 17: Unknown Error when package downloading",
         1000,
         "/var/tmp/filestore/a"},
        {{CMPI_RC_OK, "", 4096, out_args("/var/tmp/filestore/a")},
         "fw: 17: Unknown Error when package downloading",
         1000,
         "/var/tmp/filestore/a"},
        {{CMPI_RC_ERR_FAILED, "no", 6, out_args(nullptr)},
         "fw: 18: Invalid Destination URI from SFTP file transfer",
         1000,
         "/var/tmp/filestore/old"},
    };
    for (const auto &c : cases) {
        SetUp();
        broker_.methods.push_back(c.answer);
        EXPECT_EQ(downloadFileViaSFTP("sftp://h/d/fw.xml", 0, nullptr), 0) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(pkgInstance[0].orderFlag, c.flag) << c.status;
        EXPECT_STREQ(pkgInstance[0].localFile, c.local) << c.status;
    }
    // A completed job without a destination: status 18, the record keeps its file.
    SetUp();
    // Here the job itself completes, so the missing destination is what turns the transfer into a
    // failure.
    broker_.methods.push_back({CMPI_RC_OK, "", 6, out_args(nullptr)});
    broker_.instances.push_back(ScriptedBroker::job("done", 7));
    EXPECT_EQ(downloadFileViaSFTP("sftp://h/d/fw.xml", 0, nullptr), 0);
    EXPECT_EQ(status(), "fw: 18: Invalid Destination URI from SFTP file transfer");
    EXPECT_STREQ(pkgInstance[0].localFile, "/var/tmp/filestore/old");
}

// The number of waits is one more than the number of polls, because a wait comes before the first
// poll. The five spare answers make sure that the limit ends the loop and not an empty queue.
TEST_F(Installers, ATransferJobThatNeverEndsIsGivenUp) {
    broker_.methods.push_back({CMPI_RC_OK, "", 6, out_args("/var/tmp/filestore/fw.xml")});
    const int polls = XCU_TOVA_POLL_LIMIT_SECONDS / 10;
    for (int i = 0; i < polls + 5; ++i) {
        broker_.instances.push_back(ScriptedBroker::job("running", 4));
    }
    EXPECT_EQ(downloadFileViaSFTP("sftp://h/d/fw.xml", 0, nullptr), 0);
    EXPECT_EQ(status(), "fw: 11: Package download failed.");
    EXPECT_EQ(time_fake::waits(), polls + 1);
    EXPECT_NE(take_debug_log().find("] The wait for the sftp transfer job timed out.\n"),
              std::string::npos);
}

// Return values 0 and 5 let the package go on, with result 1 and the flag unchanged; the other
// ones stop it and raise the flag to 1000. A failed status code is looked at before the value, so
// a 0 doesn't help there. A success without a destination is the exception: result 0, but the flag
// stays at 350.
TEST_F(Installers, TftpEveryReturnValue) {
    const struct {
        MethodAnswer answer;
        int result;
        std::string status;
        int flag;
    } cases[] = {
        {{CMPI_RC_OK, "", 0, out_args("/f/a", false)},
         1,
         "fw: 10: Package download completed and the update process is running.",
         350},
        {{CMPI_RC_OK, "", 1, out_args("/f/a", false)}, 0, "fw: 11: Package download failed.", 1000},
        {{CMPI_RC_OK, "", 2, out_args("/f/a", false)},
         0,
         "fw: 12: TFTP file transfer timeout.",
         1000},
        {{CMPI_RC_OK, "", 3, out_args("/f/a", false)},
         0,
         "fw: 13: Invalid input parameter in TFTP file transfer.",
         1000},
        {{CMPI_RC_OK, "", 4, out_args("/f/a", false)},
         0,
         "fw: 14: Not enough space on VMWare ESXi storage.",
         1000},
        {{CMPI_RC_OK, "", 5, out_args("/f/a", false)},
         1,
         "fw: 15: Asynchronous TFTP transfer",
         350},
        {{CMPI_RC_OK, "", 9, out_args("/f/a", false)},
         0,
         "fw: 17: Unknown Error when package downloading",
         1000},
        {{CMPI_RC_ERR_FAILED, "link down", 0, out_args("/f/a", false)},
         0,
         "fw: 16: Package download error message: link down",
         1000},
        {{CMPI_RC_OK, "", 0, out_args(nullptr, false)},
         0,
         "fw: 18: Invalid Destination URI from TFTP file transfer",
         350},
    };
    for (const auto &c : cases) {
        SetUp();
        broker_.methods.push_back(c.answer);
        EXPECT_EQ(downloadFileViaTFTP("tftp://h/d/fw.xml", 0, nullptr), c.result) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(pkgInstance[0].orderFlag, c.flag) << c.status;
        EXPECT_EQ(text_arg(broker_.calls.at(0).in, "SourceURI"), "tftp://h/d/fw.xml");
    }
    SetUp();
    // With no path for the service the driver gives up before any call is made.
    broker_.refuse_path_of = "ZAV_FileTransferService";
    EXPECT_EQ(downloadFileViaTFTP("tftp://h/d/fw.xml", 0, nullptr), 0);
    EXPECT_TRUE(broker_.calls.empty());
}

// The function returns nothing, so a failed deletion can't stop an installation; the log line is
// the one trace of it.
TEST_F(Installers, DeleteTransferredFileOnlyLogs) {
    broker_.methods.push_back({CMPI_RC_ERR_NOT_FOUND, "gone", std::nullopt, nullptr});
    deleteTransferedFile("/var/tmp/filestore/fw.bin", nullptr);
    EXPECT_EQ(broker_.calls.at(0).method, "DeleteTransferredFile");
    EXPECT_EQ(text_arg(broker_.calls.at(0).in, "FileURI"), "/var/tmp/filestore/fw.bin");
    EXPECT_NE(take_debug_log().find("] deleteTransferedFile failed.\n"), std::string::npos);
}

// The first row has three misses in all but never more than two in a row, and succeeds; the row
// with three in a row fails with 57. So a poll that brings a text clears the count of misses. The
// result is 0 for success and 1 for failure.
TEST_F(Installers, EswFollowsTheXcuJobToItsEndText) {
    const struct {
        std::vector<std::optional<std::string>> texts;
        int result;
        std::string status;
    } cases[] = {
        {{"0x0|Initialization", "Transfering file to XCU", std::nullopt, "0x0|updating firmware",
          std::nullopt, std::nullopt, "0x0|XCU rebooting", "0x0|Process Completed"},
         0,
         "fw: 50: Package installation successfully."},
        {{"0x10|Process Completed"}, 1, "fw: 53: Need download FFDC File from ESXi."},
        {{"0x43|Process Completed"}, 0, "fw: 50: Package installation successfully."},
        {{"0x0|Process Completed."}, 1, "fw: 57: Package installation error happened."},
        {{"0x0|Initialization", std::nullopt, std::nullopt, std::nullopt},
         1,
         "fw: 57: Package installation error happened."},
        {{"0x0|Get active lock failed"}, 1, "fw: 53: Get active lock failed."},
    };
    for (const auto &c : cases) {
        SetUp();
        // 4096 is the answer that starts the job; the polls then take the queued texts one after
        // the other.
        broker_.methods.push_back({CMPI_RC_OK, "", 4096, out_args(nullptr)});
        jobs(c.texts);
        EXPECT_EQ(installESWPkg(0, nullptr), c.result) << c.status;
        EXPECT_EQ(status(), c.status);
    }
}

// Update_Operation follows the backup flag, while reboot_option is the reverse of the no-reboot
// flag: 1 there gives 0 here. The last row shows that the two are set independently.
TEST_F(Installers, EswAsksForTheBankAndRebootOfTheRequest) {
    const struct {
        int backup, noreboot;
        CMPIUint8 operation, reboot;
    } cases[] = {{0, 0, 0, 1}, {1, 1, 1, 0}, {1, 0, 1, 1}};
    for (const auto &c : cases) {
        SetUp();
        g_is_backup_update = c.backup;
        g_is_noreboot_update = c.noreboot;
        broker_.methods.push_back({CMPI_RC_OK, "", 4096, out_args(nullptr)});
        jobs({"0x0|Process Completed"});
        EXPECT_EQ(installESWPkg(0, nullptr), 0);
        const auto &call = broker_.calls.at(0);
        EXPECT_EQ(call.method, "InstallFromURI");
        EXPECT_EQ(call.class_name, "ZAV_SoftwareInstallationService");
        EXPECT_EQ(text_key(call.path, "Name"), "XCUSoftwareInstallatiIonService");
        // The installer is given the record's local file, not the URI of its descriptor.
        EXPECT_EQ(text_arg(call.in, "URI"), "/var/tmp/filestore/old");
        EXPECT_EQ(CMGetArg(call.in, "Update_Operation", nullptr).value.uint8, c.operation);
        EXPECT_EQ(CMGetArg(call.in, "reboot_option", nullptr).value.uint8, c.reboot);
    }
}

TEST_F(Installers, EswRefusedCallsAndEndlessJobs) {
    // An OK status with return value 0 is still a refusal, as no job was started. The message is
    // empty because the broker gave none.
    broker_.methods.push_back({CMPI_RC_OK, "", 0, out_args(nullptr)});
    EXPECT_EQ(installESWPkg(0, nullptr), 1);
    EXPECT_EQ(status(), "fw: 56: Package installation error message: ");
    EXPECT_EQ(pkgInstance[0].orderFlag, 1000);

    SetUp();
    // The failed status code decides, although the return value alone would mean a started job.
    broker_.methods.push_back({CMPI_RC_ERR_FAILED, "busy", 4096, out_args(nullptr)});
    EXPECT_EQ(installESWPkg(0, nullptr), 1);
    EXPECT_EQ(status(), "fw: 56: Package installation error message: busy");

    SetUp();
    broker_.methods.push_back({CMPI_RC_OK, "", 4096, out_args(nullptr)});
    // Five texts beyond the poll limit, all of them "still running", so that only the limit can
    // end the loop.
    jobs(std::vector<std::optional<std::string>>(XCU_TOVA_POLL_LIMIT_SECONDS / 10 + 5,
                                                 "0x0|updating firmware"));
    EXPECT_EQ(installESWPkg(0, nullptr), 1);
    EXPECT_EQ(status(), "fw: 57: Package installation error happened.");
    EXPECT_NE(take_debug_log().find("] The wait for the XCU update job timed out.\n"),
              std::string::npos);

    SetUp();
    broker_.refuse_path_of = "ZAV_SoftwareInstallationService";
    EXPECT_EQ(installESWPkg(0, nullptr), 1);
    // Without the service's path the installer returns 1 before it writes any status, so the text
    // is still the empty one from SetUp.
    EXPECT_STREQ(pkgInstance[0].status, "");
}

// Adds the objects a hypervisor update enumerates: the installation services, one for each host,
// and the jobs. The driver finds its job by enumeration and not by a reference from the install
// call.
class Hypervisor : public Installers {
   protected:
    void SetUp() override {
        // Has to come first: it clears the records, which would wipe out the payload URI set on
        // the next line, and it resets the broker, whose enumeration is set further down.
        Installers::SetUp();
        xcu_strcopy(pkgInstance[0].TFTPPayloadPkgURIs, TOVA_TEXT_SIZE, "ftp://h/bundle/");
        job_texts_.clear();
        hosts_ = {"esx-a", "esx-b"};
        // Reads the host and job lists at the time of the call, so a test can still change them
        // after SetUp.
        broker_.enumerate = [this](const std::string &class_name) {
            std::vector<CMPIInstance *> out;
            if (class_name == "VMware_SoftwareInstallationService") {
                for (const auto &h : hosts_) {
                    out.push_back(ScriptedBroker::with_key("root/cimv2", class_name.c_str(),
                                                           "SystemName", h.c_str()));
                }
            } else if (class_name == "VMware_ConcreteJob" && !job_texts_.empty()) {
                // An older job stands before the current one, so a driver that took the first job
                // of the list would read the wrong text.
                out.push_back(ScriptedBroker::job("older", 4));
                out.push_back(ScriptedBroker::job(job_texts_.front(), 4));
                // Each enumeration of the jobs uses up one text. Once none is left the list is
                // empty, as if the job had gone.
                job_texts_.erase(job_texts_.begin());
            }
            return out;
        };
    }
    std::vector<std::string> job_texts_;
    std::vector<std::string> hosts_;
};

// Of the two hosts the last one, "esx-b", is used, both for the service and for the target.
// "metadata.zip" is appended to the bundle's directory, and the record keeps the longer URI. An
// obsolete update counts as handled: the result is 1, and 1 is success here, the reverse of the
// XCU installer.
TEST_F(Hypervisor, InstallsFromTheBundlesMetadataOnTheLastHost) {
    broker_.methods.push_back({CMPI_RC_OK, "", 1, nullptr});
    job_texts_ = {"Scanning URI for installable packages",
                  "Scan of URI Complete and installable packages found. Starting Update.",
                  "Updates at supplied URI are obsolete or already installed"};
    EXPECT_EQ(installVMPkg(0, nullptr), 1);
    EXPECT_EQ(status(), "fw: 59: The Updates are obsolete or already installed.");
    EXPECT_STREQ(pkgInstance[0].TFTPPayloadPkgURIs, "ftp://h/bundle/metadata.zip");
    // The recorded calls are not only method calls: the install comes second although it takes the
    // first scripted answer.
    const auto &call = broker_.calls.at(1);
    EXPECT_EQ(call.method, "InstallFromURI");
    EXPECT_EQ(call.ns, "root/cimv2");
    EXPECT_EQ(text_key(call.path, "SystemName"), "esx-b");
    EXPECT_EQ(text_key(call.path, "SystemCreationClassName"), "OMC_UnitaryComputerSystem");
    EXPECT_EQ(text_arg(call.in, "URI"), "ftp://h/bundle/metadata.zip");
    const CMPIData target = CMGetArg(call.in, "Target", nullptr);
    ASSERT_EQ(target.type, CMPI_ref);
    EXPECT_EQ(text_key(target.value.ref, "Name"), "esx-b");
    // Two waits for three texts: the last text ends the polling at once.
    EXPECT_EQ(time_fake::waits(), 2);
}

// Job texts are compared as a whole, so a missing final full stop turns success into the general
// error. The install's return value doesn't decide: 4 is accepted here just as 1 is in the test
// above.
TEST_F(Hypervisor, JobTextsOutsideTheTableFail) {
    const struct {
        std::vector<std::string> texts;
        int result;
        std::string status;
    } cases[] = {
        {{"The update completed successfully, but the system needs to be rebooted for the changes "
          "to be effective."},
         1,
         "fw: 50: Package installation successfully."},
        {{"The update completed successfully, but the system needs to be rebooted for the changes "
          "to be effective"},
         0,
         "fw: 57: Package installation error happened."},
        {{}, 0, "fw: 57: Package installation error happened."},
    };
    for (const auto &c : cases) {
        SetUp();
        // Without any host the install is still sent, with an empty SystemName.
        hosts_.clear();
        broker_.methods.push_back({CMPI_RC_OK, "", 4, nullptr});
        job_texts_ = c.texts;
        EXPECT_EQ(installVMPkg(0, nullptr), c.result) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(text_key(broker_.calls.at(1).path, "SystemName"), "");
    }
}

TEST_F(Hypervisor, ARefusedCallIsReportedWithItsMessage) {
    broker_.methods.push_back({CMPI_RC_ERR_FAILED, "bad bundle", std::nullopt, nullptr});
    EXPECT_EQ(installVMPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "fw: 56: Package installation error message: bad bundle");
    EXPECT_EQ(pkgInstance[0].orderFlag, 1000);
    SetUp();
    // The target's path is refused here, not the service's. This gives code 56 with a text of its
    // own instead of a broker message.
    broker_.refuse_path_of = "OMC_UnitaryComputerSystem";
    EXPECT_EQ(installVMPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "fw: 56: Create OMC_UnitaryComputerSystem failed.");
}

std::string descriptor(const char *type, const char *category, const char *payload,
                       const char *id) {
    auto prop = [](const std::string &name, const std::string &value) {
        return "  <PROPERTY NAME=\"" + name + "\" TYPE=\"string\">\n    <VALUE>" + value +
               "</VALUE>\n  </PROPERTY>\n";
    };
    // The type property is written out by hand because it is declared as uint16, while the helper
    // declares strings. The id serves as both Name and identificationCode.
    return "<INSTANCE>\n" + prop("Name", id) +
           "  <PROPERTY NAME=\"type\" TYPE=\"uint16\">\n    <VALUE>" + type +
           "</VALUE>\n  </PROPERTY>\n" + prop("category", category) + prop("payload", payload) +
           prop("identificationCode", id) + "</INSTANCE>\n";
}

// Runs whole package lists, from the parsing of the URI list to the final statuses, with real
// descriptor files in a directory of its own.
class Run : public Installers {
   protected:
    void SetUp() override {
        Installers::SetUp();
        std::filesystem::create_directories("/var/tmp/run");
        invoke_client = 1;
    }
    void TearDown() override {
        std::filesystem::remove_all("/var/tmp/run");
        Installers::TearDown();
    }
    // Filters the install calls out of the record, which also holds deletions and job lookups.
    // Their order is kept, so the result shows the order of installation.
    std::vector<std::string> installs() const {
        std::vector<std::string> uris;
        for (const auto &call : broker_.calls) {
            if (call.method == "InstallFromURI") {
                uris.push_back(text_arg(call.in, "URI"));
            }
        }
        return uris;
    }
};

// The list names XCU first, yet the UEFI package is installed first: the category decides the
// order. The records stay where the list put them, so index 0 is still XCU. The descriptor of type
// "2" gets status 80 and is never installed.
TEST_F(Run, FileListInstallsByCategoryAndRefusesUnsupportedTypes) {
    xcu::test::write_file("/var/tmp/run/xcu.xml", descriptor("1", "XCU", "xcu.bin", "abc_xcu"));
    xcu::test::write_file("/var/tmp/run/uefi.xml", descriptor("1", "UEFI", "uefi.bin", "abc_uefi"));
    xcu::test::write_file("/var/tmp/run/odd.xml", descriptor("2", "XCU", "odd.bin", "abc_odd"));
    initPkgInstall(
        "file:///var/tmp/run/xcu.xml|file:///var/tmp/run/uefi.xml|file:///var/tmp/run/odd.xml");
    const MethodAnswer deleted{CMPI_RC_OK, "", 0, nullptr};
    const MethodAnswer started{CMPI_RC_OK, "", 4096, out_args(nullptr)};
    // The order is fixed by the run: three deletions before the first install, then one deletion
    // after each of the two installs. A run that made one call more or less would take the wrong
    // answers.
    broker_.methods = {deleted, deleted, deleted, started, deleted, started, deleted};
    // Two jobs are enough, because the refused third package never starts one.
    jobs({"0x0|Process Completed", "0x0|Process Completed"});
    EXPECT_EQ(syncInstallAllPkgs(nullptr), 0);
    EXPECT_EQ(installs(), (std::vector<std::string>{"file:///var/tmp/run/uefi.bin",
                                                    "file:///var/tmp/run/xcu.bin"}));
    EXPECT_STREQ(pkgInstance[0].status, "xcu: 50: Package installation successfully.");
    EXPECT_STREQ(pkgInstance[2].status,
                 "odd: 80: This package is not supported by current TOVA provider.");
    EXPECT_EQ(totalstatus, 1);
    // A file:// run leaves the marker.
    EXPECT_TRUE(std::filesystem::exists(XCU_TOVA_LOCK_FILE_PATH));
}

// The last part of the first URI is replaced, so ".../bundle/esx.zip" becomes
// ".../bundle/metadata.zip". The second record keeps its initial status 0, which shows that it
// wasn't touched.
TEST_F(Run, FtpListInstallsOnlyItsFirstRecordAsABundle) {
    initPkgInstall("ftp://h/bundle/esx.zip|ftp://h/other/esx.zip");
    broker_.enumerate = [](const std::string &class_name) {
        std::vector<CMPIInstance *> out;
        if (class_name == "VMware_ConcreteJob") {
            out.push_back(ScriptedBroker::job(
                "Updates at supplied URI are obsolete or already installed", 7));
        }
        return out;
    };
    broker_.methods = {{CMPI_RC_OK, "", 0, nullptr}};
    EXPECT_EQ(syncInstallAllPkgs(nullptr), 1);
    EXPECT_EQ(installs(), (std::vector<std::string>{"ftp://h/bundle/metadata.zip"}));
    EXPECT_STREQ(pkgInstance[0].status, "esx: 59: The Updates are obsolete or already installed.");
    EXPECT_STREQ(pkgInstance[1].status, "esx: 0: Package Initialization finished");
}

// The download fails, since return value 0 isn't the 6 that starts a transfer, and the cleanup
// must follow all the same.
TEST_F(Run, AnUmRunEndsWithTheCleanup) {
    initPkgInstall("sftp://h/d/a.xml");
    invoke_client = 0;
    // Created beforehand, so that its absence after the run shows that the cleanup removed it and
    // not that it never existed.
    std::filesystem::create_directories(XCU_TOVA_FILESTORE_DIR);
    broker_.methods = {{CMPI_RC_OK, "", 0, out_args("/var/tmp/filestore/a.xml")}};
    EXPECT_EQ(syncInstallAllPkgs(nullptr), 1);
    EXPECT_STREQ(pkgInstance[0].status, "a: 17: Unknown Error when package downloading");
    EXPECT_FALSE(std::filesystem::exists(XCU_TOVA_FILESTORE_DIR));
    EXPECT_FALSE(std::filesystem::exists(XCU_TOVA_LOCK_FILE_PATH));
}

}  // namespace
