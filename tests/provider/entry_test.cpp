/*
 * Calls the provider through its CMPI function tables, as a CIM server would. The fixture creates
 * the method and the instance table on a scripted broker; a helper builds the request objects,
 * invokes a method and copies status, return value and job name out before it releases them.
 * Requests share process-wide state: the worker count, the package count, the backup flag and the
 * job library at a fixed path, which the fixture removes before a test. A request that starts a
 * worker has to be waited for before its log and status file are read. The context clone function
 * at the end is one the provider looks up in this process.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "provider_test_util.h"
#include "scripted_broker.h"
#include "time_fake.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/provider_entry.h"
#include "xcu/cmpi_util.h"
#include "xcunative/objects.h"

namespace {

namespace fs = std::filesystem;
namespace time_fake = xcu::testbed::time_fake;
using xcu::test::ScriptedBroker;
using xcu::test::take_debug_log;
using xcu::test::text_key;

// Plain copies, so that nothing here points into a released CMPI object. An empty value means that
// the provider returned no data at all, which differs from a returned 0; an empty job means that
// there was no usable Job output argument.
struct Outcome {
    CMPIrc rc;
    std::string message;
    std::optional<CMPIUint32> value;
    std::string job;
};

class Entry : public ::testing::Test {
   protected:
    void SetUp() override {
        time_fake::reset();
        method_ = ZAV_VMWarePackageInstallationProvider_Create_MethodMI(broker_.broker(), nullptr,
                                                                        nullptr);
        instance_ = ZAV_VMWarePackageInstallationProvider_Create_InstanceMI(broker_.broker(),
                                                                            nullptr, nullptr);
        // A count left above zero would make InstallFromURI answer "An installation process is
        // running" in the next test.
        Tovachild_thread_num = 0;
        // Absent is the starting state for the job library: one test relies on the failure this
        // gives, another copies the library in itself. Removing a file that isn't there is no
        // error.
        fs::remove(XCU_CONCRETE_JOB_LIBRARY_PATH);
        take_debug_log();
    }

    // Takes over the input arguments and releases them, so the caller must not touch them
    // afterwards; null stands for a call without arguments. The other request objects live only
    // for the length of the call.
    Outcome invoke(const char *class_name, const char *method, CMPIArgs *in) {
        CMPIObjectPath *ref = native_new_CMPIObjectPath("tova/cimv2", class_name, nullptr);
        CMPIResult *result = native_new_CMPIResult(nullptr);
        CMPIArgs *out = native_new_CMPIArgs(nullptr);
        CMPIContext *ctx = native_new_CMPIContext(nullptr);
        const CMPIStatus status =
            method_->ft->invokeMethod(method_, ctx, result, ref, method, in, out);
        // The message text is copied here, because the string object behind it is released just
        // below.
        Outcome outcome{status.rc, xcu::text_of(status.msg), std::nullopt, ""};
        // A server releases what the provider made through its broker after the request.
        if (status.msg != nullptr) {
            CMRelease(status.msg);
        }
        // The synchronous path returns no data, so element 0 may be read only after this check.
        if (native_result_count(result) > 0) {
            // The union is read as a 32-bit number without a look at its type, which suits only
            // methods that return a uint32.
            outcome.value = native_result_at(result, 0).value.uint32;
        }
        // With no Job argument the type isn't CMPI_ref and the name stays empty. The key has to be
        // read before the output arguments are released further down.
        const CMPIData job = CMGetArg(out, "Job", nullptr);
        if (job.type == CMPI_ref && job.value.ref != nullptr) {
            outcome.job = text_key(job.value.ref, "InstanceID");
        }
        // CMRelease goes through the object's own function table, so it can't be given null.
        if (in != nullptr) {
            CMRelease(in);
        }
        CMRelease(ref);
        CMRelease(result);
        CMRelease(out);
        // The worker keeps its own clone: the request's context may go at once.
        CMRelease(ctx);
        return outcome;
    }

    static CMPIArgs *args(const char *uri, std::initializer_list<CMPIUint16> options = {},
                          const char *update_args = nullptr) {
        CMPIArgs *in = native_new_CMPIArgs(nullptr);
        if (uri != nullptr) {
            CMPIString *text = native_new_CMPIString(uri, nullptr);
            CMAddArg(in, "URI", &text, CMPI_string);
            CMRelease(text);
        }
        if (options.size() > 0) {
            CMPIArray *array =
                native_new_CMPIArray(static_cast<CMPICount>(options.size()), CMPI_uint16, nullptr);
            CMPICount i = 0;
            for (CMPIUint16 o : options) {
                CMSetArrayElementAt(array, i++, &o, CMPI_uint16);
            }
            CMAddArg(in, "InstallOptions", &array, CMPI_uint16A);
            CMRelease(array);
        }
        if (update_args != nullptr) {
            CMPIString *text = native_new_CMPIString(update_args, nullptr);
            CMAddArg(in, "UpdateArgs", &text, CMPI_string);
            CMRelease(text);
        }
        return in;
    }

    // Gives up silently after 30 seconds of real time, so that a stuck worker fails the test
    // instead of hanging it. The caller must therefore check the count itself.
    static void wait_for_worker() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The count is a plain int that the worker thread changes; the atomic_ref makes this load
        // a proper atomic access.
        while (std::atomic_ref<int>(Tovachild_thread_num).load() != 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    ScriptedBroker broker_;
    CMPIMethodMI *method_ = nullptr;
    CMPIInstanceMI *instance_ = nullptr;
};

// Class and method names match without regard to case but as a whole: one extra "X" on the class
// name is refused. InstallFromURI without arguments gets the same status code as an unknown
// method, so only the message tells them apart. Refusals still return a value, 1.
TEST_F(Entry, MethodsAndClassesThatAreNotServedAreRefused) {
    const struct {
        const char *class_name;
        const char *method;
        CMPIrc rc;
        std::string message;
        std::optional<CMPIUint32> value;
    } cases[] = {
        {"QELMA_VMpkgInstallationService", "Install", CMPI_RC_ERR_METHOD_NOT_FOUND,
         "InValid Method Name", 1},
        {"QELMA_VMpkgInstallationServiceX", "ResetCimmon", CMPI_RC_ERR_METHOD_NOT_FOUND,
         "InValid Method Name", 1},
        {"qelma_vmpkginstallationservice", "resetcimmon", CMPI_RC_OK, "", 0},
        {"QELMA_VMpkgInstallationService", "DELETETOVADEBUGLOGFILE", CMPI_RC_OK, "", 0},
        {"QELMA_VMpkgInstallationService", "installfromuri", CMPI_RC_ERR_METHOD_NOT_FOUND,
         "IN Parameter is NULL", 1},
    };
    for (const auto &c : cases) {
        const Outcome o = invoke(c.class_name, c.method, nullptr);
        EXPECT_EQ(o.rc, c.rc) << c.class_name << "." << c.method;
        EXPECT_EQ(o.message, c.message) << c.class_name << "." << c.method;
        EXPECT_EQ(o.value, c.value) << c.class_name << "." << c.method;
    }
}

TEST_F(Entry, InstallFromUriRefusals) {
    CMPIArgs *bad_uri = native_new_CMPIArgs(nullptr);
    const CMPIUint16 number = 7;
    // The argument is present but holds a number, so it is the type of URI that is refused here,
    // not its absence.
    CMAddArg(bad_uri, "URI", &number, CMPI_uint16);
    Outcome o = invoke("QELMA_VMpkgInstallationService", "InstallFromURI", bad_uri);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.message, "Invalid parameter URI.");
    EXPECT_EQ(o.value, 3u);

    // Plays a running worker by its count alone. No thread exists that would lower it again, so
    // the test sets it back by hand.
    Tovachild_thread_num = 1;
    o = invoke("QELMA_VMpkgInstallationService", "InstallFromURI", args("file:///x/a.xml"));
    EXPECT_EQ(o.message, "An installation process is running");
    EXPECT_EQ(o.value, 1u);
    Tovachild_thread_num = 0;
}

// The job library is absent here, and without it an asynchronous request fails; an OK status thus
// also shows that this path needs no job. The bar separates the list entries, so two URIs give a
// pkgnum of 2.
TEST_F(Entry, BothInstallOptionsSelectTheSynchronousPath) {
    const Outcome o = invoke("QELMA_VMpkgInstallationService", "InstallFromURI",
                             args("file:///x/a.xml|file:///x/b.xml", {32769, 32768}, "--backup"));
    EXPECT_EQ(o.rc, CMPI_RC_OK);
    // Tests that the optional is empty, not that the number is zero: a returned 0 would fail this
    // line.
    EXPECT_FALSE(o.value);
    EXPECT_EQ(pkgnum, 2);
    EXPECT_EQ(g_is_backup_update, 1);
    EXPECT_EQ(Tovachild_thread_num, 0);
    // A later request without UpdateArgs keeps nothing of it.
    invoke("QELMA_VMpkgInstallationService", "InstallFromURI", args("file:///x/a.xml", {32768}));
    EXPECT_EQ(g_is_backup_update, 0);
}

// The minute is counted by the fake clock and not really spent. The worker count must be back at 0
// after the failure, or later requests would be refused as if an installation were running.
TEST_F(Entry, WithoutTheJobLibraryTheRequestFailsAfterFiveAttempts) {
    const Outcome o =
        invoke("QELMA_VMpkgInstallationService", "InstallFromURI", args("sftp://h/a.xml"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.message, "Fail to create job instance");
    EXPECT_EQ(o.value, 1u);
    EXPECT_EQ(time_fake::waited_ms(), 60000);
    EXPECT_EQ(Tovachild_thread_num, 0);
}

TEST_F(Entry, AStartedRequestReturnsTheJobAndTheWorkerRunsTheList) {
    // copy_file creates no directories and by default refuses an existing target, so the directory
    // is made first and the fixture has already removed any old library.
    fs::create_directories(fs::path(XCU_CONCRETE_JOB_LIBRARY_PATH).parent_path());
    fs::copy_file(XCU_TEST_JOB_LIBRARY, XCU_CONCRETE_JOB_LIBRARY_PATH);
    const Outcome o = invoke("QELMA_VMpkgInstallationService", "InstallFromURI",
                             args("file:///var/tmp/none/a.xml"));
    EXPECT_EQ(o.rc, CMPI_RC_OK);
    EXPECT_EQ(o.value, 4096u);
    // The name comes from the test's job library, which gives it to every job it accepts.
    EXPECT_EQ(o.job, "TOVA-12");
    // The request returned while the worker could still be running, so the status file and the log
    // may be read only after this wait.
    wait_for_worker();
    EXPECT_EQ(Tovachild_thread_num, 0);
    // The descriptor can't be opened: its status is final, and the job's file has it.
    EXPECT_EQ(xcu::test::read_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-12.txt"),
              "1|a: 12: Pakcage XML can't be opened.|");
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] TOVA is called by QELMA client.\n"), std::string::npos);
    EXPECT_NE(log.find("] asyncInstallAllPkgs finish.\n"), std::string::npos);
    CMPIStatus status = method_->ft->cleanup(method_, nullptr, false);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    fs::remove(XCU_CONCRETE_JOB_LIBRARY_PATH);
}

// What a provider returns through a result is the host's, which frees it when
// the request ends: the test does that part of the host.
std::vector<CMPIValue> handed_over;

// Keeps the pointers of paths and instances for a later release. Plain numbers own nothing and are
// passed over. Only the union is copied, not the object behind it.
void keep_handed_over(const CMPIResult *, const CMPIValue *value, CMPIType type, const char *) {
    if (type == CMPI_instance || type == CMPI_ref) {
        handed_over.push_back(*value);
    }
}

// The path's Name key has "ZAV_" after the colon, the instance's Name property doesn't. Clients
// can see both, so the two spellings must not be unified.
TEST_F(Entry, TheFixedInstanceHasTwoNames) {
    // Has to be set before the first provider call, or the returned path would be missed and never
    // released.
    native_set_result_watch(keep_handed_over);
    CMPIObjectPath *ref =
        native_new_CMPIObjectPath("tova/cimv2", "QELMA_VMpkgInstallationService", nullptr);
    CMPIResult *names = native_new_CMPIResult(nullptr);
    EXPECT_EQ(instance_->ft->enumerateInstanceNames(instance_, nullptr, names, ref).rc, CMPI_RC_OK);
    ASSERT_EQ(native_result_count(names), 1u);
    const CMPIObjectPath *path = native_result_at(names, 0).value.ref;
    EXPECT_EQ(text_key(path, "Name"), "ZAV:ZAV_PackageInstallationBroker");
    EXPECT_EQ(text_key(path, "CreationClassName"), "ZAV_PackageInstallationBroker");
    CMPIResult *instances = native_new_CMPIResult(nullptr);
    EXPECT_EQ(instance_->ft->getInstance(instance_, nullptr, instances, ref, nullptr).rc,
              CMPI_RC_OK);
    ASSERT_EQ(native_result_count(instances), 1u);
    const CMPIInstance *inst = native_result_at(instances, 0).value.inst;
    EXPECT_STREQ(xcu::chars_of(CMGetProperty(inst, "Name", nullptr)),
                 "ZAV:PackageInstallationBroker");
    EXPECT_STREQ(xcu::chars_of(CMGetProperty(inst, "SystemCreationClassName", nullptr)),
                 "CIM_ComputerSystem");
    EXPECT_EQ(instance_->ft->createInstance(instance_, nullptr, instances, ref, nullptr).rc,
              CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(instance_->ft->execQuery(instance_, nullptr, instances, ref, "", "").rc,
              CMPI_RC_ERR_NOT_SUPPORTED);
    // The instance side asks never to be unloaded, while cleanup on the method side answers plain
    // OK.
    EXPECT_EQ(instance_->ft->cleanup(instance_, nullptr, false).rc, CMPI_RC_NEVER_UNLOAD);
    EXPECT_STREQ(method_->ft->miName, "methodZAV_VMWarePackageInstallationProvider");
    EXPECT_STREQ(instance_->ft->miName, "instanceZAV_VMWarePackageInstallationProvider");
    CMRelease(names);
    CMRelease(instances);
    CMRelease(ref);
    native_set_result_watch(nullptr);
    // The order is that of the calls: first the path from the enumeration, then the instance from
    // getInstance. The refused operations hand over nothing. The assert guards the two indexes
    // below.
    ASSERT_EQ(handed_over.size(), 2u);
    CMRelease(handed_over[0].ref);
    CMRelease(handed_over[1].inst);
}

}  // namespace

// The host CIM server's export, as the provider finds it in the server's process.
extern "C" CMPIContext *native_clone_CMPIContext(const CMPIContext *ctx) {
    // Null is passed through, because CMClone needs the object's function table. The clone isn't
    // tied to the request, so a worker can use it after the request's own context is released.
    return ctx != nullptr ? CMClone(ctx, nullptr) : nullptr;
}
