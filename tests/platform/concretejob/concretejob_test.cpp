// The job library in-process: create_job_instance and the ZAV_ConcreteJob
// function table against the CIM server's broker, with the ownership checks
// of its request arena, jobs following the fake status library, and time on
// the virtual clock.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cimom/broker.h"
#include "cimom/logger.h"
#include "cimom/request_arena.h"
#include "concretejob/concretejob.h"
#include "time_fake.h"
#include "xcunative/objects.h"
#include "xcunative/support.h"

namespace {

using xcu::native::Owned;
using xcu::native::text_of;
namespace time_fake = xcu::testbed::time_fake;

// Job states used in both directions: told to the fake status library and expected back in the
// JobState property.
constexpr int kCompleted = 7;
constexpr int kRunning = 4;
constexpr int kException = 10;

// The controls of the fake status library, reached as the job library
// reaches its functions.
struct FakeStatus {
    // Opening a library that is already loaded gives the same copy, so what is told here is what
    // the job library's status function sees. The member defaults of nullptr are applied before
    // this body runs and do not overwrite the looked-up functions.
    FakeStatus() : handle(dlopen(XCU_FAKE_STATUS_LIBRARY, RTLD_NOW)) {
        tell = reinterpret_cast<decltype(tell)>(dlsym(handle, "fake_status_tell"));
        asked = reinterpret_cast<decltype(asked)>(dlsym(handle, "fake_status_asked"));
        cleaned = reinterpret_cast<decltype(cleaned)>(dlsym(handle, "fake_status_cleaned"));
    }
    // Gives back only this reference; the library stays loaded while others hold it.
    ~FakeStatus() { dlclose(handle); }
    void *handle;
    void (*tell)(const char *id, int state, const char *text) = nullptr;
    int (*asked)(const char *id) = nullptr;
    int (*cleaned)(const char *id) = nullptr;
};

// Builds a valid descriptor by default, so a test overrides just the field it wants to be
// different. snprintf cuts an overlong text and always terminates it.
JobDescriptor descriptor(const char *prefix = "TOVA", const char *library = XCU_FAKE_STATUS_LIBRARY,
                         const char *status = "getTOVAStatus",
                         const char *cleanup = "TOVAStatusCleanup") {
    JobDescriptor d{};
    std::snprintf(d.prefix, sizeof d.prefix, "%s", prefix);
    std::snprintf(d.libraryPath, sizeof d.libraryPath, "%s", library);
    std::snprintf(d.statusFunction, sizeof d.statusFunction, "%s", status);
    std::snprintf(d.cleanupFunction, sizeof d.cleanupFunction, "%s", cleanup);
    return d;
}

// The answer of one provider call: its status (message owned) and what it returned.
struct Answer {
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    Owned<CMPIResult> result;
    // Counts and values are read from the result that this Answer owns, so strings and objects
    // obtained through at() must not be used after the Answer is gone.
    CMPICount count() const { return native_result_count(result.get()); }
    CMPIData at(CMPICount i) const { return native_result_at(result.get(), i); }
};

// Drives the provider through its function table as a server would. The job table belongs to the
// process and not to the fixture, so jobs outlive a test unless TearDown removes them, and job
// numbers go on counting from one test to the next.
class ConcreteJob : public ::testing::Test {
   protected:
    void SetUp() override {
        // The clock is reset before the provider is created, so nothing in the test sees time left
        // over from the previous one.
        time_fake::reset();
        ASSERT_NE(fake_.tell, nullptr);
        CMPIStatus st{};
        mi_ = ZAV_ConcreteJobProvider_Create_InstanceMI(broker_.cmpi(), ctx_.get(), &st);
        ASSERT_NE(mi_, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
    }
    // Every job is finished and deleted, so that each test starts without any.
    void TearDown() override {
        // A job that is still running cannot be deleted, so all are told to be complete first. The
        // deleting loop walks a copied list of names, which removal does not disturb.
        for (const std::string &id : ids()) fake_.tell(id.c_str(), kCompleted, "done");
        for (const std::string &id : ids()) EXPECT_EQ(remove(id).rc, CMPI_RC_OK) << id;
        ::unsetenv("XCU_CONCRETEJOB_MODE");
    }

    // Returns the new job's name, or an empty string after a recorded failure when the library
    // refuses.
    std::string create(const JobDescriptor &d = descriptor()) {
        char id[40] = "";
        EXPECT_EQ(create_job_instance(id, sizeof id, &d), 0);
        return id;
    }

    Owned<CMPIObjectPath> path(const std::string &id) const {
        Owned<CMPIObjectPath> op(
            native_new_CMPIObjectPath("tova/cimv2", "ZAV_ConcreteJob", nullptr));
        // An empty id gives a path without a key, as used for enumerating and for a lookup that
        // must not find anything. For CMPI_chars the character pointer itself is passed as the
        // value, not the address of a CMPIValue that holds it.
        if (!id.empty())
            op->ft->addKey(op.get(), "InstanceID", reinterpret_cast<const CMPIValue *>(id.c_str()),
                           CMPI_chars);
        return op;
    }

    // Runs one provider function inside a ProviderCall, as the server does. The result must exist
    // before the ProviderCall that is told about it, and the status goes through checked() before
    // it is used. The message is then owned here and its text kept in the Answer.
    template <class F>
    Answer call(F &&f) {
        Answer a;
        a.result.reset(native_new_CMPIResult(nullptr));
        xcu::cimom::RequestArena::ProviderCall provider_call("ZAV_ConcreteJobProvider",
                                                             a.result.get());
        CMPIStatus st = provider_call.checked(f(a.result.get()));
        Owned<CMPIString> msg(st.msg);
        a.rc = st.rc;
        a.message = text_of(msg.get());
        return a;
    }

    Answer get(const std::string &id) {
        return call([&](const CMPIResult *r) {
            // The temporary path lives until the end of the full expression, so it stays valid
            // throughout the provider call.
            return mi_->ft->getInstance(mi_, ctx_.get(), r, path(id).get(), nullptr);
        });
    }
    Answer remove(const std::string &id) {
        return call([&](const CMPIResult *r) {
            return mi_->ft->deleteInstance(mi_, ctx_.get(), r, path(id).get());
        });
    }
    // The InstanceIDs EnumInstanceNames lists.
    std::vector<std::string> ids() {
        Answer a = call([&](const CMPIResult *r) {
            return mi_->ft->enumerateInstanceNames(mi_, ctx_.get(), r, path("").get());
        });
        EXPECT_EQ(a.rc, CMPI_RC_OK);
        std::vector<std::string> out;
        // Namespace and class are checked on every listing, so each test that calls ids() tests
        // them too. The keys are copied into strings because the result ends with this function.
        for (CMPICount i = 0; i < a.count(); ++i) {
            CMPIObjectPath *op = a.at(i).value.ref;
            EXPECT_EQ(text_of(op->ft->getNameSpace(op, nullptr)), "tova/cimv2");
            EXPECT_EQ(text_of(op->ft->getClassName(op, nullptr)), "ZAV_ConcreteJob");
            out.emplace_back(text_of(op->ft->getKey(op, "InstanceID", nullptr).value.string));
        }
        return out;
    }

    // Reads the first instance only, so the caller must know that there is one. What it returns
    // still belongs to the Answer.
    static CMPIData property(const Answer &a, const char *name) {
        const CMPIInstance *inst = a.at(0).value.inst;
        return inst->ft->getProperty(inst, name, nullptr);
    }
    static std::string text(const Answer &a, const char *name) {
        return std::string(text_of(property(a, name).value.string));
    }
    // Gives microseconds: since the epoch for a point in time, the length for an interval.
    static CMPIUint64 usecs(const Answer &a, const char *name) {
        CMPIDateTime *t = property(a, name).value.dateTime;
        return t->ft->getBinaryFormat(t, nullptr);
    }

    FakeStatus fake_;
    // Declared before the broker, which is built with a reference to it and is destroyed first.
    xcu::cimom::Logger log_;
    xcu::cimom::Broker broker_{log_};
    Owned<CMPIContext> ctx_{native_new_CMPIContext(nullptr)};
    CMPIInstanceMI *mi_ = nullptr;
};

// Runs first: the numbers count from 1 in the process, one per job kept.
TEST_F(ConcreteJob, NamesJobsAfterThePrefixWithNumbersFromOne) {
    EXPECT_EQ(create(), "TOVA-1");
    EXPECT_EQ(create(descriptor("OTHER")), "OTHER-2");
    EXPECT_EQ(ids(), (std::vector<std::string>{"TOVA-1", "OTHER-2"}));
    // A name that just fits its buffer is taken.
    char id[7] = "";
    // "TOVA-3" has six characters and needs a seventh byte for the terminator, exactly the size of
    // id.
    JobDescriptor d = descriptor();
    EXPECT_EQ(create_job_instance(id, sizeof id, &d), 0);
    EXPECT_STREQ(id, "TOVA-3");
}

TEST_F(ConcreteJob, RefusesWithoutKeepingAJobOrUsingANumber) {
    const std::string before = create();
    // Skips the five characters of "TOVA-" to get the number: "TOVA-4" gives 4.
    const long n = std::strtol(before.c_str() + 5, nullptr, 10);
    JobDescriptor unterminated = descriptor();
    // Fills the whole array, leaving no zero byte in it, so the library has to find the end by the
    // size of the field.
    std::memset(unterminated.prefix, 'A', sizeof unterminated.prefix);
    struct Case {
        const char *what;
        JobDescriptor d;
        // The size told to the library, which may be smaller than the real 40-byte buffer. In the
        // first case it equals the length of a present name, leaving no room for the terminator of
        // the next one, whose number has at least as many digits.
        int size;
    } cases[] = {
        {"name one byte too long", descriptor(), static_cast<int>(before.size())},
        {"size 0", descriptor(), 0},
        {"prefix without its terminator", unterminated, 40},
        {"empty prefix", descriptor(""), 40},
        {"no library at libraryPath", descriptor("TOVA", "/nonexistent/libnothing.so"), 40},
        {"no status function", descriptor("TOVA", XCU_FAKE_STATUS_LIBRARY, "getNoStatus"), 40},
        {"no cleanup function",
         descriptor("TOVA", XCU_FAKE_STATUS_LIBRARY, "getTOVAStatus", "NoCleanup"), 40},
    };
    for (const Case &c : cases) {
        char id[40] = "untouched";
        EXPECT_NE(create_job_instance(id, c.size, &c.d), 0) << c.what;
        // A refusal must leave the caller's buffer as it was, not even emptied.
        EXPECT_STREQ(id, "untouched") << c.what;
    }
    JobDescriptor d = descriptor();
    char id[40] = "untouched";
    EXPECT_NE(create_job_instance(nullptr, 40, &d), 0);
    EXPECT_NE(create_job_instance(id, 40, nullptr), 0);
    ::setenv("XCU_CONCRETEJOB_MODE", "refuse", 1);
    // The descriptor is a valid one, so the refusal comes from the mode variable alone. With
    // another value in it, the next create succeeds.
    EXPECT_NE(create_job_instance(id, 40, &d), 0);
    EXPECT_STREQ(id, "untouched");
    ::setenv("XCU_CONCRETEJOB_MODE", "other", 1);
    // The number directly after the first job's shows that none of the refusals in between used
    // one up.
    EXPECT_EQ(create(), "TOVA-" + std::to_string(n + 1));
    EXPECT_EQ(ids().size(), 2u);
}

TEST_F(ConcreteJob, InstancesShowWhatTheStatusFunctionTells) {
    // Taken before the job is made; the virtual clock moves only when told to, so the submission
    // time can be compared for equality.
    const time_t made = time_fake::now();
    const std::string id = create();
    Answer a = get(id);
    ASSERT_EQ(a.rc, CMPI_RC_OK);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_TRUE(native_result_done(a.result.get()));
    // Nothing told yet: a new job without a status text or share done.
    EXPECT_EQ(property(a, "JobState").value.uint16, 2);
    // The state is a set of flags, so the bad-value bit is masked out before comparing.
    EXPECT_EQ(property(a, "JobStatus").state & CMPI_badValue, CMPI_badValue);
    EXPECT_EQ(property(a, "PercentComplete").state & CMPI_badValue, CMPI_badValue);
    EXPECT_EQ(text(a, "InstanceID"), id);
    EXPECT_EQ(text(a, "Name"), id);
    EXPECT_EQ(text(a, "ElementName"), "TOVA job");
    EXPECT_EQ(usecs(a, "TimeSubmitted"), static_cast<CMPIUint64>(made) * 1000000);
    EXPECT_EQ(usecs(a, "StartTime"), static_cast<CMPIUint64>(made) * 1000000);
    EXPECT_EQ(property(a, "DeleteOnCompletion").value.boolean, 0);
    CMPIDateTime *removal = property(a, "TimeBeforeRemoval").value.dateTime;
    EXPECT_TRUE(removal->ft->isInterval(removal, nullptr));
    // The default time before removal is 300 seconds, here 300000000 microseconds.
    EXPECT_EQ(removal->ft->getBinaryFormat(removal, nullptr), 300u * 1000000);

    // Moves the virtual clock on by ten seconds, which separates the time of the state change from
    // the time of submission.
    sleep(10);
    const std::string line = "0|fwA: 62: Updating and Package installation is running.|";
    fake_.tell(id.c_str(), kRunning, line.c_str());
    a = get(id);
    EXPECT_EQ(property(a, "JobState").value.uint16, kRunning);
    EXPECT_EQ(text(a, "JobStatus"), line);
    EXPECT_EQ(usecs(a, "TimeOfLastStateChange"), static_cast<CMPIUint64>(made + 10) * 1000000);
    EXPECT_EQ(property(a, "PercentComplete").state & CMPI_badValue, CMPI_badValue);

    fake_.tell(id.c_str(), kException, "1|fwA: 57: Package installation error happened.|");
    a = call([&](const CMPIResult *r) {
        return mi_->ft->enumerateInstances(mi_, ctx_.get(), r, path("").get(), nullptr);
    });
    ASSERT_EQ(a.rc, CMPI_RC_OK);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_EQ(property(a, "JobState").value.uint16, kException);
    // A failed job is finished too, so it shows 100 percent, while the running one showed no
    // value.
    EXPECT_EQ(property(a, "PercentComplete").value.uint16, 100);
    // The two lookups and the enumeration each asked the status function at least once.
    EXPECT_GE(fake_.asked(id.c_str()), 3);

    a = get("TOVA-999999");
    EXPECT_EQ(a.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(a.count(), 0u);
    // A path without the InstanceID key is reported like an unknown job.
    EXPECT_EQ(get("").rc, CMPI_RC_ERR_NOT_FOUND);
}

TEST_F(ConcreteJob, OnlyAFinishedJobIsDeletedAndItsCallerToldOnce) {
    const std::string id = create();
    fake_.tell(id.c_str(), kRunning,
               "0|fwA: 10: Package download completed and the update process is running.|");
    Answer a = remove(id);
    EXPECT_EQ(a.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(a.message.find("still running"), std::string::npos) << a.message;
    EXPECT_EQ(ids(), std::vector<std::string>{id});
    // A refused deletion must not call the cleanup function, because the job goes on needing its
    // status.
    EXPECT_EQ(fake_.cleaned(id.c_str()), 0);

    fake_.tell(id.c_str(), kCompleted, "1|fwA: 50: Package installation successfully.|");
    a = remove(id);
    EXPECT_EQ(a.rc, CMPI_RC_OK);
    EXPECT_TRUE(native_result_done(a.result.get()));
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(fake_.cleaned(id.c_str()), 1);
    EXPECT_EQ(remove(id).rc, CMPI_RC_ERR_NOT_FOUND);
    // Still 1: deleting a job that is gone does not clean up a second time.
    EXPECT_EQ(fake_.cleaned(id.c_str()), 1);
}

TEST_F(ConcreteJob, AFinishedJobExpiresAfterItsTimeBeforeRemoval) {
    const std::string finished = create();
    const std::string running = create();
    fake_.tell(running.c_str(), kRunning, "running");
    fake_.tell(finished.c_str(), kCompleted, "done");
    // The status is only learned when a call asks for it, so this listing starts the 300 seconds
    // of the finished job.
    EXPECT_EQ(ids().size(), 2u);  // seen finished now
    sleep(299);
    EXPECT_EQ(get(finished).rc, CMPI_RC_OK);
    EXPECT_EQ(fake_.cleaned(finished.c_str()), 0);
    // Completes the 300 seconds. At 299 the job was still there, and looking at it then did not
    // extend its time.
    sleep(1);
    // Any call into the library removes it, a refused create too.
    char id[40];
    JobDescriptor none = descriptor("");
    EXPECT_NE(create_job_instance(id, sizeof id, &none), 0);
    EXPECT_EQ(fake_.cleaned(finished.c_str()), 1);
    EXPECT_EQ(get(finished).rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(ids(), std::vector<std::string>{running});
    // Finished is final: later news is not asked for, the time runs on.
    fake_.tell(running.c_str(), kCompleted, "done");
    // Called for its effect: the library now learns that the job is finished, so the count taken
    // next includes that last question.
    ids();
    const int asked = fake_.asked(running.c_str());
    fake_.tell(running.c_str(), kRunning, "0|next: 0: Package Initialization finished|");
    // Stops one second short of expiry, where the job must still show its final state and text
    // although the status function would now say running.
    sleep(299);
    Answer a = get(running);
    ASSERT_EQ(a.rc, CMPI_RC_OK);
    EXPECT_EQ(property(a, "JobState").value.uint16, kCompleted);
    EXPECT_EQ(text(a, "JobStatus"), "done");
    EXPECT_EQ(fake_.asked(running.c_str()), asked);
    sleep(1);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(fake_.cleaned(running.c_str()), 1);
}

// Readers and makers of jobs at once (ThreadSanitizer checks the table).
TEST_F(ConcreteJob, ServesReadersWhileJobsAreMade) {
    constexpr int kMakers = 4;
    constexpr int kJobsEach = 25;
    // One list for each maker, sized before the threads start, so no two threads write to the same
    // list and no lock is needed.
    std::vector<std::vector<std::string>> made(kMakers);
    std::atomic<bool> stop{false};
    std::atomic<int> read_failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                for (const std::string &id : ids()) {
                    // No job is deleted or finished while the threads run, so each listed name
                    // must also be found.
                    if (get(id).rc != CMPI_RC_OK)
                        ++read_failures;
                }
            }
        });
    }
    std::vector<std::thread> makers;
    for (int m = 0; m < kMakers; ++m) {
        makers.emplace_back([&, m] {
            for (int j = 0; j < kJobsEach; ++j) made[m].push_back(create());
        });
    }
    // The makers are joined before the readers are stopped, so reading goes on for as long as jobs
    // are being made. After the last join the lists can be read without synchronisation.
    for (auto &t : makers) t.join();
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(read_failures, 0);
    std::vector<std::string> all;
    for (const auto &v : made) all.insert(all.end(), v.begin(), v.end());
    // Sorting puts equal names side by side, which is where adjacent_find looks; a number given
    // out twice would show up here.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Four makers with 25 jobs each leave 100 in the table, so none was lost.
    EXPECT_EQ(ids().size(), static_cast<size_t>(kMakers * kJobsEach));
}

}  // namespace
