// The in-band credentials over the IPMI fake, with the log line of a failure.
#include <gtest/gtest.h>

#include <string>

#include "ipmi/password.h"
#include "support/fake_xcu.h"
#include "support/host_files.h"
#include "xcu/settings.h"
#include "xcuaccess/credential.h"

using namespace xcu::test;

namespace {

// The leading blank is part of the message itself, so it has to stay for the comparisons to hold.
constexpr const char *kFailLine = " util_get_xcu_credential  send IPMI cmd failed";

// Computes the expected password with the generator itself. The id is cut at 8 bytes or filled up
// with zeros, and the length is passed to the string because the 8 characters have no terminator.
std::string password_for(const std::string &user_id) {
    uint8_t id[8] = {};
    for (size_t i = 0; i < user_id.size() && i < 8; ++i) {
        id[i] = static_cast<uint8_t>(user_id[i]);
    }
    char pw[8];
    xcu::access::util_pw_gen(id, pw);
    return std::string(pw, 8);
}

// Both buffers start zeroed and are larger than the 8 characters stored in them, so the tests can
// read them as strings and can tell when a failed call has written to them.
class Credential : public FakeXcuTest {
   protected:
    int fetch(const char *path = "/dev/ipmi0") {
        return util_get_xcu_credential(user, password, path);
    }
    char user[16] = {};
    char password[16] = {};
    DiagLog log;
};

// The completion code comes first in an answer, and the user id follows directly.
std::vector<uint8_t> answer_with(uint8_t cc, const std::string &id) {
    std::vector<uint8_t> bytes{cc};
    bytes.insert(bytes.end(), id.begin(), id.end());
    return bytes;
}

TEST_F(Credential, UserIdIsCopiedAndThePasswordDerivedFromIt) {
    dev->script(answer(answer_with(0x00, "USERID01")));
    ASSERT_EQ(fetch(), 0);
    EXPECT_STREQ(user, "USERID01");
    // The string ends at the first zero byte, so the comparison also requires exactly 8 characters
    // before it.
    EXPECT_EQ(std::string(password), password_for("USERID01"));
    const auto got = dev->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].netfn, 0x3A);
    EXPECT_EQ(got[0].cmd, 0x64);
    EXPECT_TRUE(got[0].data.empty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{});
}

TEST_F(Credential, BytesAfterTheEighthAreIgnored) {
    dev->script(answer(answer_with(0x00, "ABCDEFGHIJKL")));
    ASSERT_EQ(fetch(), 0);
    EXPECT_STREQ(user, "ABCDEFGH");
    EXPECT_EQ(std::string(password), password_for("ABCDEFGH"));
}

TEST_F(Credential, ShortAnswerReadsTheMissingBytesAsZero) {
    // Only two id bytes arrive. The user name ends after them, but the password still has 8
    // characters because the six missing bytes enter the derivation as zeros.
    dev->script(answer(answer_with(0x00, "ab")));
    ASSERT_EQ(fetch(), 0);
    EXPECT_STREQ(user, "ab");
    EXPECT_EQ(std::string(password).size(), 8u);
    EXPECT_EQ(std::string(password), password_for("ab"));
}

TEST_F(Credential, AllZeroUserIdGivesEightTimesTheFirstAlphabetEntry) {
    // Nine zero bytes are a completion code of success and an id of 8 zeros. Each zero byte
    // selects entry 0 of the alphabet.
    dev->script(answer(std::vector<uint8_t>(9, 0x00)));
    ASSERT_EQ(fetch(), 0);
    EXPECT_STREQ(user, "");
    EXPECT_EQ(std::string(password), std::string(8, XCU_PASSWORD_ALPHABET[0]));
}

struct Failure {
    const char *name;
    // An empty optional stands for a request that gets no answer, unlike an answer that holds no
    // bytes.
    std::optional<xcu::testbed::ipmi_fake::Response> answer;
};

class CredentialFailure : public Credential, public ::testing::WithParamInterface<Failure> {};

TEST_P(CredentialFailure, LeavesTheBuffersAndLogsOneLine) {
    dev->script(GetParam().answer);
    EXPECT_EQ(fetch(), -1);
    // The full 16 bytes are compared, as a string comparison would stop at the first zero and miss
    // a write behind it.
    EXPECT_EQ(std::string(user, sizeof user), std::string(sizeof user, '\0'));
    EXPECT_EQ(std::string(password, sizeof password), std::string(sizeof password, '\0'));
    EXPECT_EQ(log.messages(), std::vector<std::string>{kFailLine});
    // The log line holds two blanks after its time stamp.
    EXPECT_NE(log.text().find(std::string(" ") + kFailLine + "\n"), std::string::npos);
}

// The ErrorCode case carries a complete user id, which shows that the id is ignored unless the
// completion code is zero. EmptyAnswer lacks even the code.
INSTANTIATE_TEST_SUITE_P(
    Answers, CredentialFailure,
    ::testing::Values(Failure{"ErrorCode", answer(answer_with(0xC1, "USERID01"))},
                      Failure{"NoAnswer", std::nullopt}, Failure{"EmptyAnswer", answer({})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Credential, RefusedSubmissionIsLoggedToo) {
    // Here the send itself fails, before an answer is possible, and it ends in the same log line
    // as a bad answer.
    dev->refuse_sends(1);
    EXPECT_EQ(fetch(), -1);
    EXPECT_EQ(log.messages(), std::vector<std::string>{kFailLine});
}

// The log line belongs to a failed command. When the device can't be opened no command is sent, so
// the caller gets only the -1.
TEST_F(Credential, DeviceThatCannotBeOpenedFailsSilently) {
    EXPECT_EQ(fetch("/dev/ipmi3"), -1);
    EXPECT_EQ(fetch(nullptr), -1);
    EXPECT_TRUE(dev->received().empty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(Credential, MissingBuffersFailBeforeAnyRequest) {
    // Either buffer missing is enough to fail, and it is noticed before anything is sent to the
    // device.
    EXPECT_EQ(util_get_xcu_credential(nullptr, password, "/dev/ipmi0"), -1);
    EXPECT_EQ(util_get_xcu_credential(user, nullptr, "/dev/ipmi0"), -1);
    EXPECT_TRUE(dev->received().empty());
}

}  // namespace
