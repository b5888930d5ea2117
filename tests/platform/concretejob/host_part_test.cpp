// The job library's host CIM part in the CIM server stand-in: its class and
// registration from the build tree, its library from the build's lib folder,
// reached through the broker's up-calls as a CIM client's request reaches it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cimom/config.h"
#include "cimom/context.h"
#include "cimom/server.h"
#include "concretejob/concretejob.h"
#include "xcunative/support.h"

namespace {

namespace fs = std::filesystem;
using xcu::native::Owned;
using xcu::native::text_of;

// Fixture that gives a test a running CIM server on its own temporary directory and a separate
// handle on the job library. A failed ASSERT in SetUp skips the test body, but gtest still runs
// TearDown, so the cleanup there has to cope with members that were never filled.
class HostPart : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X's, so the template has to be a writable
        // array, not a string literal.
        char tmpl[] = "/tmp/concretejob_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The namespace gets the standard classes before the part's own.
        fs::create_directories(dir_ / "mofs/tova/cimv2");
        std::ofstream(dir_ / "mofs/tova/cimv2/all.mof")
            << "#pragma include (\"" XCU_SCHEMA_DIR "/qualifiers.mof\")\n"
            << "#pragma include (\"" XCU_SCHEMA_DIR "/core.mof\")\n"
            << "#pragma include (\"" XCU_HOSTCIM_PART "/mofs/tova/cimv2/zav_concretejob.mof\")\n";
        std::string error;
        const std::string mofs = (dir_ / "mofs").string();
        const std::string log = (dir_ / "cimom.log").string();
        // By socket convention port 0 asks the system for any free port, so a run need not find a
        // fixed one unused.
        const std::string text = "http = 127.0.0.1:0\nrepository = " + mofs +
                                 "\nregistrations = " XCU_HOSTCIM_PART "/regs/concretejob.reg" +
                                 "\nprovider_dir = " XCU_LIBRARY_DIR "\nlog_file = " + log + "\n";
        auto config = xcu::cimom::parse_config(text, error);
        ASSERT_TRUE(config) << error;
        server_ = std::make_unique<xcu::cimom::Server>(std::move(*config));
        ASSERT_TRUE(server_->start(error)) << error;
        // The broker is borrowed from server_: it must not be used once TearDown has reset that
        // pointer.
        mb_ = server_->broker();
        // The library the server loads, as the package provider opens it.
        library_ = dlopen(XCU_LIBRARY_DIR "/libconcretejob.so", RTLD_LAZY);
        // dlopen counts its references: opening a file that is already loaded returns the same
        // library, with the same static data, so create_ and the provider work on one set of jobs.
        ASSERT_NE(library_, nullptr) << dlerror();
        create_ = reinterpret_cast<decltype(create_)>(dlsym(library_, "create_job_instance"));
        ASSERT_NE(create_, nullptr);
    }
    void TearDown() override {
        // The server goes first: its repository and log file lie in dir_, which is removed last,
        // and it may still use the library until it is stopped.
        if (server_)
            server_->stop();
        server_.reset();
        if (library_)
            dlclose(library_);
        fs::remove_all(dir_);
    }

    // Without an id the path names just the class, which is what an enumeration takes; with an id
    // it gets the InstanceID key and names one job. For CMPI_chars the value argument is the text
    // pointer itself, hence the cast.
    Owned<CMPIObjectPath> path(const char *id = nullptr) {
        Owned<CMPIObjectPath> op(
            mb_->eft->newObjectPath(mb_, "tova/cimv2", "ZAV_ConcreteJob", nullptr));
        if (id != nullptr)
            op->ft->addKey(op.get(), "InstanceID", reinterpret_cast<const CMPIValue *>(id),
                           CMPI_chars);
        return op;
    }

    fs::path dir_;
    std::unique_ptr<xcu::cimom::Server> server_;
    const CMPIBroker *mb_ = nullptr;
    Owned<CMPIContext> ctx_ = xcu::cimom::make_request_context("root", 0);
    void *library_ = nullptr;
    // The type is written out by hand because dlsym returns an untyped pointer; it must match the
    // library's own signature.
    int (*create_)(char *, int, const JobDescriptor *) = nullptr;
};

TEST_F(HostPart, TheServerServesTheJobsTheLibraryMade) {
    JobDescriptor d{};
    std::snprintf(d.prefix, sizeof d.prefix, "TOVA");
    std::snprintf(d.libraryPath, sizeof d.libraryPath, "%s", XCU_FAKE_STATUS_LIBRARY);
    std::snprintf(d.statusFunction, sizeof d.statusFunction, "getTOVAStatus");
    std::snprintf(d.cleanupFunction, sizeof d.cleanupFunction, "TOVAStatusCleanup");
    char id[40] = "";
    ASSERT_EQ(create_(id, sizeof id, &d), 0);
    // Closed after every job, as its callers do: the jobs stay.
    ASSERT_EQ(dlclose(library_), 0);
    // TearDown closes whatever is still set here, so clearing it prevents a second dlclose for one
    // dlopen.
    library_ = nullptr;

    CMPIStatus st{};
    Owned<CMPIEnumeration> e(
        mb_->bft->enumerateInstances(mb_, ctx_.get(), path().get(), nullptr, &st));
    ASSERT_EQ(st.rc, CMPI_RC_OK) << text_of(st.msg);
    ASSERT_TRUE(e->ft->hasNext(e.get(), nullptr));
    CMPIInstance *inst = e->ft->getNext(e.get(), nullptr).value.inst;
    EXPECT_EQ(text_of(inst->ft->getProperty(inst, "InstanceID", nullptr).value.string), id);
    // The fake status library was told nothing about this id and leaves the state argument
    // untouched in that case, so the 2 cannot come from it.
    EXPECT_EQ(inst->ft->getProperty(inst, "JobState", nullptr).value.uint16, 2);
    EXPECT_FALSE(e->ft->hasNext(e.get(), nullptr));

    Owned<CMPIInstance> got(mb_->bft->getInstance(mb_, ctx_.get(), path(id).get(), nullptr, &st));
    ASSERT_EQ(st.rc, CMPI_RC_OK) << text_of(st.msg);
    CMPIData removal = got->ft->getProperty(got.get(), "TimeBeforeRemoval", nullptr);
    ASSERT_EQ(removal.type, CMPI_dateTime);

    // A job that has not ended refuses deletion, and the reason reaches the client in the status
    // message, which the test then owns.
    st = mb_->bft->deleteInstance(mb_, ctx_.get(), path(id).get());
    Owned<CMPIString> message(st.msg);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(std::string(text_of(message.get())).find("still running"), std::string::npos);
}

}  // namespace
