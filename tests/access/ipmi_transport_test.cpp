// The IPMI transport against the IPMI fake, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/fake_xcu.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/limits.h"

using namespace xcu::test;

namespace {

// Requests go through send_kcs_IPMI_command to a fake device whose answers each test scripts or
// queues beforehand. The fixture opens the device, fills the response buffer with a marker byte
// and wraps the call, so that a test can check the return value, the length, the buffer and what
// the device received. A failed call is expected to leave both buffer and length as they were.
// Time is simulated, so waits are counted instead of spent.
constexpr uint8_t kNetfn = 0x3A;
constexpr uint8_t kCmd = 0x64;
// No scripted answer contains this value, so a byte that still holds it was not written.
constexpr uint8_t kUntouched = 0xEE;

class Transport : public FakeXcuTest {
   protected:
    void SetUp() override {
        // The base is set up first and torn down last, so the descriptor is opened and closed
        // while the fake is in place.
        FakeXcuTest::SetUp();
        fd = connect_ipmi("/dev/ipmi0");
        ASSERT_GE(fd, 0);
        std::memset(resp, kUntouched, sizeof resp);
    }
    void TearDown() override {
        disconnect_ipmi(fd);
        FakeXcuTest::TearDown();
    }
    int send(uint16_t capacity = 20, const uint8_t *data = nullptr, uint16_t data_len = 0) {
        // The length goes in as the capacity and comes back as the answer's size, so it must be
        // set again before each call.
        len = capacity;
        return send_kcs_IPMI_command(fd, kCmd, data, data_len, resp, &len, kNetfn);
    }
    void expect_untouched(uint16_t capacity) {
        EXPECT_EQ(len, capacity);
        EXPECT_TRUE(
            std::all_of(resp, resp + sizeof resp, [](uint8_t b) { return b == kUntouched; }));
    }

    int fd = -1;
    // Larger than the longest answer of 272 bytes, which leaves room to see a write past its end.
    uint8_t resp[300];
    uint16_t len = 0;
};

TEST_F(Transport, RequestWithoutDataIsSentToTheBmcWithTheFixedMessageId) {
    dev->script(answer({0x00, 1, 2, 3}));
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::vector<uint8_t>(resp, resp + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(resp[4], kUntouched) << "nothing stored past the answer";
    const auto got = dev->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].netfn, kNetfn);
    EXPECT_EQ(got[0].cmd, kCmd);
    EXPECT_TRUE(got[0].data.empty());
    EXPECT_EQ(got[0].msgid, 22444);
    EXPECT_EQ(got[0].addr_type, IPMI_SYSTEM_INTERFACE_ADDR_TYPE);
    EXPECT_EQ(got[0].channel, IPMI_BMC_CHANNEL);
    EXPECT_EQ(got[0].lun, 0u);
    EXPECT_EQ(got[0].addr_len, sizeof(ipmi_system_interface_addr));
}

TEST_F(Transport, RequestDataIsSentAsGiven) {
    dev->script(answer({0x00}));
    const uint8_t data[3] = {0x01, 0x02, 0xFF};
    ASSERT_EQ(send(20, data, 3), 0);
    EXPECT_EQ(dev->received().at(0).data, (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
}

TEST_F(Transport, ErrorCompletionCodeIsStillAnAnswer) {
    dev->script(answer({0xC1}));
    // Success only means that an answer arrived; the completion code stays in the first byte for
    // the caller to judge.
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(resp[0], 0xC1);
}

TEST_F(Transport, NoAnswerFailsAfterOneWaitOfFiveSeconds) {
    dev->script(std::nullopt);
    EXPECT_EQ(send(), -1);
    expect_untouched(20);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1);
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 5000);
}

TEST_F(Transport, LateAnswerToAnotherCommandIsConsumedAndFails) {
    // The stale answer is ahead in the queue. The call fetches it, sees command 0xC1 instead of
    // 0x64 and gives up without fetching the next one.
    dev->queue_now(answer({0x00, 9, 9}), request_of(kNetfn, 0xC1));
    dev->script(answer({0x00, 1}));
    EXPECT_EQ(send(), -1);
    expect_untouched(20);
    // Its own answer still waits in the queue and answers the next request.
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(resp[1], 1);
}

TEST_F(Transport, LateAnswerToTheSameCommandIsTakenAsTheAnswer) {
    dev->queue_now(answer({0x00, 0x42}), request_of(kNetfn, kCmd));
    // The new request itself gets no answer, so 0x42 can only come from the queued one. With a
    // fixed message ID, nothing tells the two apart.
    dev->script(std::nullopt);
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(resp[1], 0x42);
}

// A -1 stands in the fields that a case does not vary.
struct Foreign {
    const char *name;
    int recv_type;
    int netfn;
    int cmd;
};

class ForeignAnswer : public Transport, public ::testing::WithParamInterface<Foreign> {};

TEST_P(ForeignAnswer, IsConsumedAndFails) {
    xcu::testbed::ipmi_fake::Response r = answer({0x00, 1, 2});
    r.recv_type = GetParam().recv_type;
    r.netfn = GetParam().netfn;
    r.cmd = GetParam().cmd;
    dev->script(r);
    EXPECT_EQ(send(), -1);
    expect_untouched(20);
}

// An IPMI response carries the request's netfn plus one, here 0x3B. That makes the request's own
// 0x3A as foreign as 0x31.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignAnswer,
    ::testing::Values(Foreign{"AsyncEvent", IPMI_ASYNC_EVENT_RECV_TYPE, -1, -1},
                      Foreign{"Command", IPMI_CMD_RECV_TYPE, -1, -1},
                      Foreign{"RequestNetfn", IPMI_RESPONSE_RECV_TYPE, kNetfn, -1},
                      Foreign{"OtherNetfn", IPMI_RESPONSE_RECV_TYPE, 0x31, -1},
                      Foreign{"OtherCommand", IPMI_RESPONSE_RECV_TYPE, -1, 0x65}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Transport, RefusedSubmissionFailsWithoutWaiting) {
    dev->refuse_sends(1);
    dev->script(answer({0x00}));
    EXPECT_EQ(send(), -1);
    expect_untouched(20);
    // The refusal ends the call before it starts to wait for an answer.
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
}

TEST_F(Transport, RefusedFetchIsIssuedAgain) {
    dev->refuse_fetches(5);
    dev->script(answer({0x00, 7}));
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(resp[1], 7);
    // Five refused fetches and the one that succeeds.
    EXPECT_EQ(dev->fetch_attempts(), 6);
}

TEST_F(Transport, FetchRefusedForeverFailsAfterTheBound) {
    dev->refuse_fetches(-1);
    dev->script(answer({0x00, 7}));
    EXPECT_EQ(send(), -1);
    expect_untouched(20);
    // The first fetch plus the allowed repeats; without the bound this call would never return.
    EXPECT_EQ(dev->fetch_attempts(), 1 + XCU_IPMI_FETCH_REISSUE_MAX);
}

TEST_F(Transport, AnswerLongerThanTheCapacityFails) {
    dev->script(answer(std::vector<uint8_t>(21, 0x00)));
    EXPECT_EQ(send(20), -1);
    expect_untouched(20);
    // Exactly 20 bytes still fit. That this call succeeds also shows the 21-byte answer was used
    // up by the failed one.
    dev->script(answer(std::vector<uint8_t>(20, 0x00)));
    EXPECT_EQ(send(20), 0);
    EXPECT_EQ(len, 20);
}

TEST_F(Transport, LongestAnswerFitsA272ByteBuffer) {
    std::vector<uint8_t> bytes(272, 0x5A);
    bytes[0] = 0;
    dev->script(answer(bytes));
    ASSERT_EQ(send(272), 0);
    EXPECT_EQ(len, 272);
    EXPECT_EQ(resp[271], 0x5A);
    EXPECT_EQ(resp[272], kUntouched);
}

TEST_F(Transport, MissingArgumentsFailAtOnce) {
    // Each call has one bad argument. Null data is wrong only together with a length: the
    // fixture's default of null and 0 is a valid request.
    EXPECT_EQ(send_kcs_IPMI_command(-1, kCmd, nullptr, 0, resp, &len, kNetfn), -1);
    EXPECT_EQ(send_kcs_IPMI_command(fd, kCmd, nullptr, 0, nullptr, &len, kNetfn), -1);
    EXPECT_EQ(send_kcs_IPMI_command(fd, kCmd, nullptr, 0, resp, nullptr, kNetfn), -1);
    EXPECT_EQ(send_kcs_IPMI_command(fd, kCmd, nullptr, 3, resp, &len, kNetfn), -1);
    EXPECT_TRUE(dev->received().empty());
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
}

TEST(TransportDevice, UnknownDeviceCannotBeOpenedAndNegativeDescriptorIsIgnored) {
    EXPECT_EQ(connect_ipmi("/nonexistent/ipmi0"), -1);
    EXPECT_EQ(connect_ipmi(nullptr), -1);
    // Nothing is returned to check; the test passes if both calls come back.
    disconnect_ipmi(-1);
    disconnect_ipmi(-7);
}

}  // namespace
