// The hypervisor's providers as the CIM server loads them from their host
// CIM part: InstallFromURI's checks of the service path and its arguments,
// and the job a call that passes them leaves behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cimom/config.h"
#include "cimom/context.h"
#include "cimom/server.h"
#include "xcunative/support.h"

namespace {

namespace fs = std::filesystem;
using xcu::native::Owned;
using xcu::native::text_of;

// Must agree with the folder root/cimv2 that SetUp makes below mofs.
constexpr char kNs[] = "root/cimv2";

// Runs a real CIM server inside the test process, with a temporary folder of its own for each
// test. The calls go through the server's broker, not over HTTP, and so reach the providers that
// the server loads from XCU_LIBRARY_DIR.
class VmwareProvider : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the final name into the array, so it must be modifiable and not a string
        // literal.
        char tmpl[] = "/tmp/vmwarecim_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // "esx01" is the default in service() and host() below, so the three must change together.
        // The return value 7 differs from the model's default of 4096, which proves that the
        // scenario was read.
        std::ofstream(dir_ / "scenario.json")
            << R"({"host_cim": {"vmware": {"system_name": "esx01", "return_value": 7}}})";
        // Set before the server starts, so the providers find it no matter when they are loaded.
        setenv("XCU_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
        fs::create_directories(dir_ / "mofs/root/cimv2");
        // The includes are in order of need: qualifiers first, then the core classes, then the
        // host and vmware classes built on them. The stream is a temporary, so the file is closed
        // and complete at the end of the statement.
        std::ofstream(dir_ / "mofs/root/cimv2/all.mof")
            << "#pragma include (\"" XCU_SCHEMA_DIR "/qualifiers.mof\")\n"
            << "#pragma include (\"" XCU_SCHEMA_DIR "/core.mof\")\n"
            << "#pragma include (\"" XCU_HOST_MOF "\")\n"
            << "#pragma include (\"" XCU_HOSTCIM_PART "/mofs/root/cimv2/vmware.mof\")\n";
        // The content is no real archive; the tests need just a file at this path.
        std::ofstream(dir_ / "metadata.zip") << "bundle";
        // Port 0 lets the system choose a free port, so test runs side by side do not collide.
        const std::string text =
            "http = 127.0.0.1:0\nrepository = " + (dir_ / "mofs").string() +
            "\nregistrations = " XCU_HOSTCIM_PART "/regs/vmware.reg" +
            "\nprovider_dir = " XCU_LIBRARY_DIR "\nlog_file = " + (dir_ / "cimom.log").string() +
            "\n";
        std::string error;
        auto config = xcu::cimom::parse_config(text, error);
        ASSERT_TRUE(config) << error;
        server_ = std::make_unique<xcu::cimom::Server>(std::move(*config));
        ASSERT_TRUE(server_->start(error)) << error;
        // Borrowed from the server: the fixture does not release it and must not use it once
        // server_ is reset.
        mb_ = server_->broker();
    }
    // Runs even when an ASSERT ended SetUp early, hence the check for a server. The server stops
    // first because its log, its repository and the scenario lie in the folder that is removed
    // last.
    void TearDown() override {
        if (server_)
            server_->stop();
        server_.reset();
        unsetenv("XCU_SCENARIO");
        fs::remove_all(dir_);
    }

    // Builds a path in kNs whose keys are all strings. For CMPI_chars the value argument is the
    // character pointer itself, cast, and not the address of a CMPIValue that holds it.
    Owned<CMPIObjectPath> path(const char *cls,
                               std::initializer_list<std::pair<const char *, std::string>> keys) {
        Owned<CMPIObjectPath> op(mb_->eft->newObjectPath(mb_, kNs, cls, nullptr));
        for (const auto &[name, value] : keys) {
            op->ft->addKey(op.get(), name, reinterpret_cast<const CMPIValue *>(value.c_str()),
                           CMPI_chars);
        }
        return op;
    }
    // Without an argument this names the service of the scenario's own system; another system name
    // gives a well-formed path to a service that does not exist.
    Owned<CMPIObjectPath> service(const std::string &system = "esx01") {
        return path("VMware_SoftwareInstallationService",
                    {{"CreationClassName", "VMware_SoftwareInstallationService"},
                     {"SystemName", system},
                     {"Name", "SoftwareInstallationService"},
                     {"SystemCreationClassName", "OMC_UnitaryComputerSystem"}});
    }
    // The Target that InstallFromURI accepts, as long as the name is the scenario's system_name.
    Owned<CMPIObjectPath> host(const std::string &name = "esx01") {
        return path("OMC_UnitaryComputerSystem",
                    {{"CreationClassName", "OMC_UnitaryComputerSystem"}, {"Name", name}});
    }

    // Holds copies of what a call gave back, so the CMPI objects can be released before a test
    // looks at it.
    struct Call {
        CMPIrc rc;
        std::string message;
        // The method's own return value, apart from rc, which tells whether the CMPI call as such
        // went through.
        CMPIUint32 value = 0;
        std::string job;  // InstanceID of the Job reference, if one came
    };
    // A null uri or target leaves the argument out altogether, which is how the tests produce a
    // call with a missing argument.
    Call install(const CMPIObjectPath *svc, const char *uri, const CMPIObjectPath *target) {
        Owned<CMPIArgs> in(mb_->eft->newArgs(mb_, nullptr));
        Owned<CMPIArgs> out(mb_->eft->newArgs(mb_, nullptr));
        if (uri != nullptr) {
            in->ft->addArg(in.get(), "URI", reinterpret_cast<const CMPIValue *>(uri), CMPI_chars);
        }
        if (target != nullptr) {
            CMPIValue v{};
            // CMPIValue has no const reference member, hence the cast. Unlike CMPI_chars above,
            // CMPI_ref takes the address of the CMPIValue.
            v.ref = const_cast<CMPIObjectPath *>(target);
            in->ft->addArg(in.get(), "Target", &v, CMPI_ref);
        }
        CMPIStatus st{};
        const CMPIData ret = mb_->bft->invokeMethod(mb_, ctx_.get(), svc, "InstallFromURI",
                                                    in.get(), out.get(), &st);
        // Takes over the status message so that it is released on return; its text is copied into
        // the Call before that.
        Owned<CMPIString> message(st.msg);
        Call call{st.rc, std::string(text_of(message.get())), ret.value.uint32, ""};
        const CMPIData job = out->ft->getArg(out.get(), "Job", nullptr);
        // Without a Job argument the type is not CMPI_ref and call.job stays empty, which the
        // tests read as "no job was made".
        if (job.type == CMPI_ref && job.value.ref != nullptr) {
            CMPIData id = job.value.ref->ft->getKey(job.value.ref, "InstanceID", nullptr);
            call.job = text_of(id.value.string);
        }
        return call;
    }

    fs::path dir_;
    std::unique_ptr<xcu::cimom::Server> server_;
    // Null until SetUp has started the server.
    const CMPIBroker *mb_ = nullptr;
    Owned<CMPIContext> ctx_ = xcu::cimom::make_request_context("root", 0);
};

// Each row spoils one thing and keeps the rest valid, so the expected message shows which check
// refused the call. At the end no job may exist.
TEST_F(VmwareProvider, CallsThatAreRefusedMakeNoJob) {
    const std::string bundle = "file://" + (dir_ / "metadata.zip").string();
    const std::string missing = "file://" + (dir_ / "none/metadata.zip").string();
    const std::string relative = "metadata.zip";
    // No file has this name either, so the message about the control character shows that this
    // check comes before the search for the bundle.
    const std::string broken = bundle + "\nforged line";
    // The rows below keep raw pointers to these paths and to the strings above, so they all have
    // to live until the loop is done.
    const auto good_host = host();
    const auto other_host = host("esx02");
    // Right system but wrong class: a check of the system name alone would let it through.
    const auto not_a_host = service();
    const struct {
        const char *what;
        Owned<CMPIObjectPath> svc;
        const char *uri;
        const CMPIObjectPath *target;
        CMPIrc rc;
        const char *message;
    } cases[] = {
        {"service of another system", service("esx02"), bundle.c_str(), good_host.get(),
         CMPI_RC_ERR_NOT_FOUND, "no such VMware_SoftwareInstallationService"},
        {"no URI", service(), nullptr, good_host.get(), CMPI_RC_ERR_INVALID_PARAMETER,
         "URI is missing or not a string"},
        {"URI with a line feed", service(), broken.c_str(), good_host.get(),
         CMPI_RC_ERR_INVALID_PARAMETER, "URI holds a control character"},
        {"no Target", service(), bundle.c_str(), nullptr, CMPI_RC_ERR_INVALID_PARAMETER,
         "Target is missing or not a reference"},
        {"Target another system", service(), bundle.c_str(), other_host.get(),
         CMPI_RC_ERR_INVALID_PARAMETER, "Target is not this host's OMC_UnitaryComputerSystem"},
        {"Target of another class", service(), bundle.c_str(), not_a_host.get(),
         CMPI_RC_ERR_INVALID_PARAMETER, "Target is not this host's OMC_UnitaryComputerSystem"},
        {"no bundle there", service(), missing.c_str(), good_host.get(),
         CMPI_RC_ERR_INVALID_PARAMETER, nullptr},
        {"relative path", service(), relative.c_str(), good_host.get(),
         CMPI_RC_ERR_INVALID_PARAMETER, "no bundle at metadata.zip"},
    };
    for (const auto &c : cases) {
        const Call call = install(c.svc.get(), c.uri, c.target);
        EXPECT_EQ(call.rc, c.rc) << c.what << ": " << call.message;
        EXPECT_EQ(call.message, c.message ? c.message : "no bundle at " + missing) << c.what;
        EXPECT_EQ(call.job, "") << c.what;
    }
    CMPIStatus st{};
    Owned<CMPIEnumeration> jobs(mb_->bft->enumerateInstances(
        mb_, ctx_.get(), path("VMware_ConcreteJob", {}).get(), nullptr, &st));
    // Checked first, so that a failed enumeration is not taken for an empty one.
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_FALSE(jobs->ft->hasNext(jobs.get(), nullptr));
}

// Goes the way of a client: call the method, take the InstanceID from the Job reference and fetch
// that instance.
TEST_F(VmwareProvider, AnAcceptedCallStartsAJobThatCanBeFetched) {
    const std::string bundle = "file://" + (dir_ / "metadata.zip").string();
    const Call first = install(service().get(), bundle.c_str(), host().get());
    ASSERT_EQ(first.rc, CMPI_RC_OK) << first.message;
    EXPECT_EQ(first.value, 7u);
    // An empty ID would make the comparison and the lookup below meaningless, so the test stops
    // here.
    ASSERT_NE(first.job, "");
    // A plain path names the bundle as well; every call gets a job of its own.
    const Call second = install(service().get(), (dir_ / "metadata.zip").c_str(), host().get());
    ASSERT_EQ(second.rc, CMPI_RC_OK) << second.message;
    ASSERT_NE(second.job, first.job);

    CMPIStatus st{};
    // The first job is fetched after the second was made, which shows that a new call does not
    // replace an earlier job.
    Owned<CMPIInstance> job(mb_->bft->getInstance(
        mb_, ctx_.get(), path("VMware_ConcreteJob", {{"InstanceID", first.job}}).get(), nullptr,
        &st));
    ASSERT_EQ(st.rc, CMPI_RC_OK) << text_of(st.msg);
    // The scenario has no job_texts, so right after the call the job shows the first default text.
    EXPECT_EQ(text_of(job->ft->getProperty(job.get(), "JobStatus", nullptr).value.string),
              "Scanning URI for installable packages");
    EXPECT_EQ(text_of(job->ft->getProperty(job.get(), "ElementName", nullptr).value.string),
              (dir_ / "metadata.zip").string());
    EXPECT_EQ(job->ft->getProperty(job.get(), "JobState", nullptr).value.uint16, 4);
}

}  // namespace
