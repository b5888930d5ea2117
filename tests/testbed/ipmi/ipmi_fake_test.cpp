// The IPMI fake behaves as the Linux IPMI driver does towards its users.
#include "ipmi_fake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipmi_driver.h"

// Fortified entry points of the C library, declared only under _FORTIFY_SOURCE.
extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);

namespace {

using xcu::test::fetch;
using xcu::test::submit;
using xcu::testbed::ipmi_fake::Request;
using xcu::testbed::ipmi_fake::Response;

// A path that exists nowhere: the fake must never reach the file system.
const std::string kPath = "/dev/ipmi-fake-test0";

// A timeout of 0 makes poll report the present state without waiting, so a false result means that
// nothing is queued right now.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Registers one fake device per test and clears the registry afterwards. Tests script answers
// through dev, then act as a driver user through open, ioctl, poll and close on the same path, and
// finally compare what the device recorded. Descriptors gathered in fds are closed by the fixture;
// a test that calls open itself closes its own.
class IpmiFake : public ::testing::Test {
   protected:
    void SetUp() override { dev = xcu::testbed::ipmi_fake::add_device(kPath); }
    void TearDown() override {
        // Descriptors have to be closed here because reset() does not end them: one opened earlier
        // goes on working with its device. Without this loop the count below would not come down
        // to zero.
        for (int fd : fds) {
            close(fd);
        }
        xcu::testbed::ipmi_fake::reset();
        EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0);
    }
    int open_dev() {
        int fd = open(kPath.c_str(), O_RDWR);
        EXPECT_GE(fd, 0) << strerror(errno);
        fds.push_back(fd);
        return fd;
    }
    // Shared ownership keeps the device usable after reset() has dropped its registration, which
    // ResetAndReRegistration relies on.
    std::shared_ptr<xcu::testbed::ipmi_fake::Device> dev;
    std::vector<int> fds;
};

TEST_F(IpmiFake, EveryOpenVariantServesTheRegisteredPathOnly) {
    // Each entry point is called by name inside its own lambda, since a program may reach the
    // device through any of them. The variadic ones could not be compared as plain functions of
    // one signature. The two fortified forms take no mode argument, so they suit only opens that
    // create no file.
    const std::vector<std::pair<const char *, std::function<int(const char *)>>> openers = {
        {"open", [](const char *p) { return open(p, O_RDWR); }},
        {"open64", [](const char *p) { return open64(p, O_RDWR | O_CLOEXEC); }},
        {"openat", [](const char *p) { return openat(AT_FDCWD, p, O_RDWR); }},
        {"__open_2", [](const char *p) { return __open_2(p, O_RDWR); }},
        {"__open64_2", [](const char *p) { return __open64_2(p, O_RDWR); }},
    };
    for (const auto &[name, opener] : openers) {
        SCOPED_TRACE(name);
        int fd = opener(kPath.c_str());
        ASSERT_GE(fd, 0) << strerror(errno);
        // The count goes from 0 to 1 and back within each round, so a variant that is served but
        // not tracked, or not released by close, fails under its own name.
        EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 1);
        EXPECT_FALSE(readable(fd));
        EXPECT_EQ(close(fd), 0);
        EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0);
        // Another path, even one differing only at its end, is the real one.
        errno = 0;
        EXPECT_EQ(opener((kPath + "x").c_str()), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST_F(IpmiFake, AnswerCarriesTheRequestsAddressMsgidNetfnAndCommand) {
    dev->script(Response{{0x00, 0x20}});
    int fd = open_dev();
    ASSERT_EQ(submit(fd, 0x3A, 0xC1, {}, 1234), 0);
    EXPECT_TRUE(readable(fd));

    auto f = fetch(fd);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.recv.recv_type, IPMI_RESPONSE_RECV_TYPE);
    EXPECT_EQ(f.recv.msgid, 1234);
    // A response carries the request's network function plus one: 0x3A is answered as 0x3B.
    EXPECT_EQ(f.recv.msg.netfn, 0x3B);
    EXPECT_EQ(f.recv.msg.cmd, 0xC1);
    EXPECT_EQ(f.data, (std::vector<uint8_t>{0x00, 0x20}));
    // The caller offered room for a full ipmi_addr; the fetch reduces the length to that of the
    // address actually stored.
    EXPECT_EQ(f.recv.addr_len, sizeof(ipmi_system_interface_addr));
    EXPECT_EQ(f.addr.addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(f.addr.channel, IPMI_BMC_CHANNEL);
    EXPECT_FALSE(readable(fd));

    // The queue is empty now.
    EXPECT_EQ(fetch(fd).rc, EAGAIN);
    // Failed fetches count too: one delivered the answer and one found the queue empty.
    EXPECT_EQ(dev->fetch_attempts(), 2);

    auto got = dev->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].netfn, 0x3A);
    EXPECT_EQ(got[0].cmd, 0xC1);
    EXPECT_TRUE(got[0].data.empty());
    EXPECT_EQ(got[0].msgid, 1234);
    EXPECT_EQ(got[0].addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(got[0].channel, IPMI_BMC_CHANNEL);
    EXPECT_EQ(got[0].lun, 0u);
    EXPECT_EQ(got[0].addr_len, sizeof(ipmi_system_interface_addr));
}

TEST_F(IpmiFake, RequestNumbersOfBothRecordSizesAreServed) {
    dev->set_responder([](const Request &r) { return Response{{0x00, r.cmd}}; });
    int fd = open_dev();
    // The IPMICTL_ macros encode the record size of this build, while kSend is fixed to the 32-bit
    // size. On a 64-bit build these are different numbers for the same operation, and both must
    // reach the fake. The responder echoes the command, so 0x72 and 0x73 show which request each
    // answer belongs to.
    ASSERT_EQ(submit(fd, 0x30, 0x72, {}, 1, IPMICTL_SEND_COMMAND), 0);
    ASSERT_EQ(submit(fd, 0x30, 0x73, {}, 2, xcu::test::kSend), 0);
    auto a = fetch(fd, 10, IPMICTL_RECEIVE_MSG_TRUNC);
    auto b = fetch(fd, 10, IPMICTL_RECEIVE_MSG);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{0x00, 0x72}));
    EXPECT_EQ(b.data, (std::vector<uint8_t>{0x00, 0x73}));
}

TEST_F(IpmiFake, ScriptComesFirstInOrderThenTheResponder) {
    dev->script(Response{{0x01}});
    dev->script(std::nullopt);  // the second request stays unanswered
    dev->script(Response{{0x03}});
    dev->set_responder([](const Request &r) { return Response{{0x00, r.data.at(0)}}; });
    int fd = open_dev();
    std::vector<std::vector<uint8_t>> answers;
    // Requests 1 to 3 use up the script, with nullopt taking a turn of its own: {0x01}, no answer,
    // {0x03}. Request 4 finds the script empty and falls through to the responder, which returns
    // {0x00, 4}.
    for (uint8_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(submit(fd, 0x06, 0x01, {i}), 0);
        auto f = fetch(fd);
        answers.push_back(f.rc == 0 ? f.data : std::vector<uint8_t>{});
        EXPECT_EQ(f.rc, i == 2 ? EAGAIN : 0);
    }
    EXPECT_EQ(answers, (std::vector<std::vector<uint8_t>>{{0x01}, {}, {0x03}, {0x00, 4}}));
    // The request that got no answer is recorded like the others.
    EXPECT_EQ(dev->received().size(), 4u);
}

TEST_F(IpmiFake, NoResponderLeavesRequestsUnanswered) {
    int fd = open_dev();
    // Submission succeeds even though no answer will follow; a user notices only by waiting in
    // vain.
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(fetch(fd).rc, EAGAIN);
}

TEST_F(IpmiFake, LongMessageIsCutConsumedAndReportedAsEmsgsize) {
    dev->script(Response{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
    dev->script(Response{{0, 1, 2, 3, 4, 5}});
    int fd = open_dev();
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    // Ten bytes meet a four-byte buffer. The truncating fetch stores the first four, sets data_len
    // to 4, returns EMSGSIZE and still removes the message, so the remaining six bytes are lost.
    auto f = fetch(fd, 4);
    EXPECT_EQ(f.rc, EMSGSIZE);
    EXPECT_EQ(f.recv.msg.data_len, 4);
    EXPECT_EQ(f.data, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(f.recv.msg.cmd, 0x64);  // the rest of the record is filled in
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(fetch(fd).rc, EAGAIN);

    // Without truncation the message stays for a larger buffer.
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    // The plain receive fails with the same errno but removes nothing, so a second try with room
    // for all six bytes gets the message whole.
    EXPECT_EQ(fetch(fd, 4, IPMICTL_RECEIVE_MSG).rc, EMSGSIZE);
    EXPECT_TRUE(readable(fd));
    auto whole = fetch(fd, 6, IPMICTL_RECEIVE_MSG);
    EXPECT_EQ(whole.rc, 0);
    EXPECT_EQ(whole.data.size(), 6u);
}

TEST_F(IpmiFake, AddressAreaTooSmallLeavesTheMessageQueued) {
    dev->script(Response{{0x00}});
    int fd = open_dev();
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    // Four bytes can't hold a system interface address. The data area has the full message size,
    // so the address length alone causes the EINVAL.
    EXPECT_EQ(fetch(fd, 272, xcu::test::kFetchTrunc, 4).rc, EINVAL);
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(fetch(fd).rc, 0);
}

TEST_F(IpmiFake, LateMessageWaitsBeforeTheFirstRequest) {
    // An answer to an earlier, timed-out request of another command.
    dev->queue_now(Response{{0x00, 0x11}}, Request{0x30, 0x72, {}, 99});
    dev->script(Response{{0x00, 0x20}});
    int fd = open_dev();
    // The message was queued before any descriptor existed, so the device has to hold it and hand
    // it over when the first one opens.
    EXPECT_TRUE(readable(fd));
    ASSERT_EQ(submit(fd, 0x3A, 0xC1), 0);

    // Delivery follows arrival, not the latest request: the stale answer comes out first, with its
    // own msgid 99 and command 0x72. A user has to compare these fields before taking a message as
    // its answer.
    auto late = fetch(fd);
    ASSERT_EQ(late.rc, 0);
    EXPECT_EQ(late.recv.msg.netfn, 0x31);
    EXPECT_EQ(late.recv.msg.cmd, 0x72);
    EXPECT_EQ(late.recv.msgid, 99);
    EXPECT_EQ(late.addr.addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(late.data, (std::vector<uint8_t>{0x00, 0x11}));
    auto own = fetch(fd);
    ASSERT_EQ(own.rc, 0);
    EXPECT_EQ(own.recv.msg.cmd, 0xC1);
}

TEST_F(IpmiFake, ForeignMessageGoesToTheNewestOpenDescriptor) {
    int older = open_dev();
    int newer = open_dev();
    // Here the response sets its own receive type, network function and command. They replace what
    // would be derived from the request, so 0x05 arrives unchanged.
    Response event{{0x42}, 2 /* IPMI_ASYNC_EVENT_RECV_TYPE */, 0x05, 0x99};
    dev->queue_now(event, Request{});
    EXPECT_FALSE(readable(older));
    ASSERT_TRUE(readable(newer));
    auto f = fetch(newer);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.recv.recv_type, 2);
    EXPECT_EQ(f.recv.msg.netfn, 0x05);
    EXPECT_EQ(f.recv.msg.cmd, 0x99);
    EXPECT_EQ(f.addr.channel, IPMI_BMC_CHANNEL);
}

TEST_F(IpmiFake, ResponsesQueuePerDescriptor) {
    dev->set_responder([](const Request &r) { return Response{{0x00, r.data.at(0)}}; });
    int a = open_dev();
    int b = open_dev();
    ASSERT_EQ(submit(a, 0x06, 0x01, {0xAA}), 0);
    ASSERT_EQ(submit(b, 0x06, 0x01, {0xBB}), 0);
    // The second request on a is sent after the one on b, so a single shared queue would deliver
    // the answers in the wrong places. Descriptor a must still give 0xAA before 0xAC.
    ASSERT_EQ(submit(a, 0x06, 0x01, {0xAC}), 0);
    EXPECT_EQ(fetch(b).data, (std::vector<uint8_t>{0x00, 0xBB}));
    EXPECT_FALSE(readable(b));
    EXPECT_EQ(fetch(a).data, (std::vector<uint8_t>{0x00, 0xAA}));
    EXPECT_TRUE(readable(a));
    EXPECT_EQ(fetch(a).data, (std::vector<uint8_t>{0x00, 0xAC}));
    EXPECT_FALSE(readable(a));
}

TEST_F(IpmiFake, RefusedSubmissionsFailWithEioAndAreRecorded) {
    dev->set_responder([](const Request &) { return Response{{0x00}}; });
    dev->refuse_sends(2);
    int fd = open_dev();
    EXPECT_EQ(submit(fd, 0x3A, 0x64), EIO);
    EXPECT_EQ(submit(fd, 0x3A, 0x64), EIO);
    EXPECT_FALSE(readable(fd));
    EXPECT_EQ(submit(fd, 0x3A, 0x64), 0);
    EXPECT_TRUE(readable(fd));
    // Two refused submissions and one accepted make three: a refusal is recorded, unlike an
    // invalid request, which leaves no trace.
    EXPECT_EQ(dev->received().size(), 3u);
}

TEST_F(IpmiFake, RefusedFetchesFailWithEagainAndLeaveTheMessage) {
    dev->script(Response{{0x00}});
    dev->refuse_fetches(2);
    int fd = open_dev();
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    // EAGAIN normally means an empty queue, but here the message is waiting and poll continues to
    // say so. The third fetch gets it.
    EXPECT_EQ(fetch(fd).rc, EAGAIN);
    EXPECT_EQ(fetch(fd).rc, EAGAIN);
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(fetch(fd).rc, 0);
    EXPECT_EQ(dev->fetch_attempts(), 3);

    dev->script(Response{{0x00}});
    // A count of -1 does not run out: all 50 fetches below are refused, which brings the attempts
    // from 3 to 53.
    dev->refuse_fetches(-1);
    ASSERT_EQ(submit(fd, 0x3A, 0x64), 0);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(fetch(fd).rc, EAGAIN);
    }
    EXPECT_TRUE(readable(fd));
    EXPECT_EQ(dev->fetch_attempts(), 53);
}

TEST_F(IpmiFake, InvalidSubmissionsAreRejectedAsTheDriverDoes) {
    dev->set_responder([](const Request &) { return Response{{0x00}}; });
    int fd = open_dev();
    std::vector<uint8_t> big(IPMI_MAX_MSG_LENGTH + 1);
    std::vector<uint8_t> no_room(IPMI_MAX_MSG_LENGTH - 1);  // with netfn and command: 273 bytes
    ipmi_system_interface_addr addr{IPMI_SYSTEM_INTERFACE_ADDR_TYPE, IPMI_BMC_CHANNEL, 0};
    // Each row breaks one rule and keeps the other values valid, so the errno can be put down to
    // that rule. Address faults give EINVAL and length faults EMSGSIZE.
    struct Case {
        const char *what;
        unsigned addr_len;
        short channel;
        unsigned char lun;
        std::vector<uint8_t> *data;
        int err;
    } cases[] = {
        {"address too short", 4, IPMI_BMC_CHANNEL, 0, nullptr, EINVAL},
        {"address too long", sizeof(ipmi_addr) + 1, IPMI_BMC_CHANNEL, 0, nullptr, EINVAL},
        {"system interface on another channel", sizeof addr, 0, 0, nullptr, EINVAL},
        {"LUN above 3", sizeof addr, IPMI_BMC_CHANNEL, 4, nullptr, EINVAL},
        {"message too long", sizeof addr, IPMI_BMC_CHANNEL, 0, &big, EMSGSIZE},
        {"no room for netfn and command", sizeof addr, IPMI_BMC_CHANNEL, 0, &no_room, EMSGSIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The address is copied into a full-size ipmi_addr, so the pointer always refers to a
        // complete record while addr_len alone claims a wrong size.
        ipmi_addr whole{};
        addr.channel = c.channel;
        addr.lun = c.lun;
        std::memcpy(&whole, &addr, sizeof addr);
        ipmi_req req{};
        req.addr = reinterpret_cast<unsigned char *>(&whole);
        req.addr_len = c.addr_len;
        req.msg.netfn = 0x06;
        req.msg.cmd = 0x01;
        if (c.data) {
            req.msg.data = c.data->data();
            req.msg.data_len = static_cast<unsigned short>(c.data->size());
        }
        errno = 0;
        EXPECT_EQ(ioctl(fd, xcu::test::kSend, &req), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_FALSE(readable(fd));
    // Checks come before recording and before the responder: none of the six requests was noted or
    // answered.
    EXPECT_TRUE(dev->received().empty());

    // The largest message that fits, on LUN 3, goes through.
    std::vector<uint8_t> fits(IPMI_MAX_MSG_LENGTH - 2);
    // The payload is 270 bytes, and with network function and command it comes to exactly 272, the
    // limit. LUN 3 is likewise the highest one accepted.
    addr = {IPMI_SYSTEM_INTERFACE_ADDR_TYPE, IPMI_BMC_CHANNEL, 3};
    ipmi_req req{};
    req.addr = reinterpret_cast<unsigned char *>(&addr);
    req.addr_len = sizeof addr;
    req.msg.data = fits.data();
    req.msg.data_len = static_cast<unsigned short>(fits.size());
    EXPECT_EQ(ioctl(fd, xcu::test::kSend, &req), 0);
    ASSERT_EQ(dev->received().size(), 1u);
    EXPECT_EQ(dev->received()[0].lun, 3u);
    EXPECT_EQ(dev->received()[0].data.size(), fits.size());
    // In the generic ipmi_addr the first data byte lies where the system interface address has its
    // lun.
    EXPECT_EQ(fetch(fd).addr.data[0], 3);  // the answer comes from the same LUN
}

TEST_F(IpmiFake, ClosedOrReusedDescriptorsAreNoLongerServed) {
    dev->set_responder([](const Request &) { return Response{{0x00}}; });
    // Opened directly and not through open_dev, because the descriptor is closed here and the
    // fixture would otherwise close the same number again.
    int fd = open(kPath.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(close(fd), 0);
    EXPECT_EQ(submit(fd, 0x06, 0x01), EBADF);

    // A descriptor number taken over by another file (dup2 does not go
    // through close) reaches the real driver call of that file.
    fd = open_dev();
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    // dup2 closes the old descriptor inside the kernel, so the fake gets no close call for it. It
    // has to notice by itself that the number now belongs to a pipe, whose real ioctl answers
    // ENOTTY, and drop it from the count.
    ASSERT_EQ(dup2(pipes[0], fd), fd);
    EXPECT_EQ(submit(fd, 0x06, 0x01), ENOTTY);
    EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0);
    close(pipes[0]);
    close(pipes[1]);
    EXPECT_TRUE(dev->received().empty());
}

TEST_F(IpmiFake, OtherRequestsOnAFakeDescriptorGoToTheRealCall) {
    int fd = open_dev();
    int bytes = 0;
    EXPECT_EQ(ioctl(fd, FIONREAD, &bytes), -1);  // an eventfd has no FIONREAD
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(IpmiFake, ResetAndReRegistration) {
    int kept = open_dev();
    xcu::testbed::ipmi_fake::reset();
    errno = 0;
    EXPECT_EQ(open(kPath.c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // A descriptor opened before keeps its device.
    EXPECT_EQ(submit(kept, 0x06, 0x01), 0);
    EXPECT_EQ(dev->received().size(), 1u);

    // The same path now leads to a new device, while dev still points to the old one. Each ends
    // with exactly one request, so nothing leaks between them through the shared path.
    auto fresh = xcu::testbed::ipmi_fake::add_device(kPath);
    int fd = open_dev();
    EXPECT_EQ(submit(fd, 0x06, 0x01), 0);
    EXPECT_EQ(fresh->received().size(), 1u);
    EXPECT_EQ(dev->received().size(), 1u);
    xcu::testbed::ipmi_fake::remove_device(kPath);
    EXPECT_EQ(open(kPath.c_str(), O_RDWR), -1);
}

TEST_F(IpmiFake, ChildOfAForkUsesTheFakeAsItsParentDoes) {
    dev->set_responder([](const Request &) { return Response{{0x00, 0x01}}; });
    int fd = open_dev();
    // Submitted before the fork, so the answer is already pending when the child gets its copy of
    // the fake's state.
    ASSERT_EQ(submit(fd, 0x06, 0x01), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);  // a child stuck on the fake's lock is ended, not waited for
        // The child can't use the test macros, as failures noted in its memory would never reach
        // the parent. It folds its checks into the exit status instead, and _exit leaves without
        // running the parent's cleanup a second time.
        const bool ok = fetch(fd).data == std::vector<uint8_t>{0x00, 0x01} && close(fd) == 0 &&
                        xcu::testbed::ipmi_fake::open_descriptors() == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If the alarm ends the child, it has not exited normally, and this line reports the signal
    // before the exit status is read.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IpmiFake, ExchangesOnManyThreadsKeepTheirOwnAnswers) {
    dev->set_responder([](const Request &r) {
        return Response{{0x00, r.data.at(0), r.data.at(1)}};
    });
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed, and a
    // failure shows which thread saw it.
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread opens and closes its own descriptor; open_dev would change the fixture's
            // fds vector from several threads at once.
            int fd = open(kPath.c_str(), O_RDWR);
            for (int i = 0; i < kRounds; ++i) {
                const auto round = static_cast<uint8_t>(i);
                submit(fd, 0x06, 0x01, {uint8_t(t), round});
                pollfd p{fd, POLLIN, 0};
                auto f = fetch(fd);
                // The poll runs after the fetch and must find nothing, which proves that no other
                // thread's answer landed in this queue. The data must hold this thread's number
                // and round; 200 rounds fit in a byte without wrapping.
                if (poll(&p, 1, 0) != 0 || f.rc != 0 ||
                    f.data != std::vector<uint8_t>{0x00, uint8_t(t), round}) {
                    ++wrong[t];
                }
            }
            close(fd);
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    // Four threads of 200 rounds make 800 records; fewer would mean that simultaneous submissions
    // overwrote each other.
    EXPECT_EQ(dev->received().size(), size_t(kThreads * kRounds));
}

}  // namespace
