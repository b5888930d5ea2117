// The virtual clock of unit tests.
#include "time_fake.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks a clock that takes the place of the waiting calls in the test process: a wait returns at
// once and the time asked for is added to what time() reports. The clock, the counters and the
// hook are shared by the whole process, so the fixture resets them before and after each test.
// Tests make ordinary system calls, then compare waits(), waited_ms() and now() with the sums they
// expect.
class VirtualClock : public ::testing::Test {
   protected:
    void SetUp() override { xcu::testbed::time_fake::reset(); }
    void TearDown() override { xcu::testbed::time_fake::reset(); }
};

TEST_F(VirtualClock, EveryKindOfWaitReturnsAtOnceAndMovesTheClock) {
    ASSERT_EQ(time(nullptr), 1'700'000'000);
    EXPECT_EQ(sleep(12), 0u);
    EXPECT_EQ(usleep(500'000), 0);
    EXPECT_EQ(usleep(500'000), 0);
    timespec ns{2, 250'000'000};
    EXPECT_EQ(nanosleep(&ns, nullptr), 0);
    timespec rel{1, 750'000'000};
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &rel, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 6);
    // The parts add up to 20,000 ms, hence the 20 seconds below. Fractions must be kept between
    // waits: 2.25 s and 1.75 s give 4 s, not 3.
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 12'000 + 1'000 + 2'250 + 1'750 + 3'000);
    time_t out = 0;
    EXPECT_EQ(time(&out), 1'700'000'020);
    EXPECT_EQ(out, 1'700'000'020);
    EXPECT_EQ(xcu::testbed::time_fake::now(), 1'700'000'020);
}

TEST_F(VirtualClock, AbsoluteWakeUpIsMeasuredOnTheRealClock) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += 30;
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr), 0);
    // Some real time passes between reading the clock and the call, so slightly less than 30 s is
    // left to wait; the range allows for that.
    EXPECT_GT(xcu::testbed::time_fake::waited_ms(), 29'000);
    EXPECT_LE(xcu::testbed::time_fake::waited_ms(), 30'000);
    // A wake-up time already past does not move the clock.
    t.tv_sec -= 60;
    // The wake-up time is now 30 s before the first reading (+30 - 60).
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr), 0);
    EXPECT_LE(xcu::testbed::time_fake::waited_ms(), 30'000);
}

TEST_F(VirtualClock, InvalidWaitsFailWithoutMovingTheClock) {
    // Nanoseconds must stay below 1,000,000,000, so this value is just out of range.
    timespec bad{1, 1'000'000'000};
    errno = 0;
    EXPECT_EQ(nanosleep(&bad, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // clock_nanosleep returns the error number itself, unlike nanosleep, which returns -1 and sets
    // errno.
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &bad, nullptr), EINVAL);
    timespec ok{1, 0};
    EXPECT_EQ(clock_nanosleep(clockid_t(-77), 0, &ok, nullptr), EINVAL);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
    EXPECT_EQ(time(nullptr), 1'700'000'000);
}

TEST_F(VirtualClock, PollWaitsOnlyWhenNothingIsReady) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pollfd in{p[0], POLLIN, 0};
    EXPECT_EQ(poll(&in, 1, 5000), 0);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1);
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 5000);
    EXPECT_EQ(time(nullptr), 1'700'000'005);

    // The byte is never read, so the pipe stays ready for all the polls that follow. The one with
    // -1 depends on it, as it would otherwise block for good.
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(poll(&in, 1, 5000), 1);
    EXPECT_TRUE(in.revents & POLLIN);
    EXPECT_EQ(poll(&in, 1, -1), 1);  // no time-out: the real poll
    EXPECT_EQ(poll(&in, 1, 0), 1);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1);
    EXPECT_EQ(time(nullptr), 1'700'000'005);
    close(p[0]);
    close(p[1]);
}

TEST_F(VirtualClock, HookActsLaterAndIsNotReentered) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::vector<time_t> seen;
    xcu::testbed::time_fake::use_virtual_time(1000);
    // Something happens 12 seconds into the run; the hook's own wait moves
    // the clock but does not call the hook again.
    xcu::testbed::time_fake::on_wait([&](time_t t) {
        seen.push_back(t);
        if (t == 1012) {
            sleep(1);
            ASSERT_EQ(write(p[1], "x", 1), 1);
        }
    });
    pollfd in{p[0], POLLIN, 0};
    int rounds = 0;
    while (poll(&in, 1, 3000) == 0) {
        ++rounds;
    }
    // The write happens inside the fourth poll, which still reports its time-out; the fifth finds
    // the byte and does not wait.
    EXPECT_EQ(rounds, 4);  // the fourth time-out is when it happens
    EXPECT_EQ(seen, (std::vector<time_t>{1003, 1006, 1009, 1012}));
    EXPECT_EQ(xcu::testbed::time_fake::now(), 1013);
    // Four timed-out polls and the hook's own sleep, which also explains 1013: 1000 + 4 * 3 + 1.
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 5);

    // Also removes the hook, so the next sleep adds nothing to seen.
    xcu::testbed::time_fake::reset();
    sleep(1);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(xcu::testbed::time_fake::now(), 1'700'000'001);
    close(p[0]);
    close(p[1]);
}

TEST_F(VirtualClock, ChildOfAForkKeepsTheVirtualClock) {
    sleep(5);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);  // a child stuck on the clock's lock is ended, not waited for
        sleep(10);
        // The child starts from the parent's 5 seconds and adds 10. _exit keeps it from running
        // the rest of the test program, and the parent's clock stays at 5.
        _exit(xcu::testbed::time_fake::now() == 1'700'000'015 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(xcu::testbed::time_fake::now(), 1'700'000'005);
}

TEST_F(VirtualClock, WaitsFromManyThreadsAllCount) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) {
                usleep(4'000);
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    // 4 threads * 250 waits of 4 ms make 4,000 ms; an update lost between threads would lower one
    // of the totals.
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1000);
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 4'000);
    EXPECT_EQ(xcu::testbed::time_fake::now(), 1'700'000'004);
}

}  // namespace
