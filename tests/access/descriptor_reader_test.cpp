// Reading the complex descriptor in pieces over the IPMI fake.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/descriptor_bytes.h"
#include "support/fake_xcu.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

using namespace xcu::test;

namespace {

// With this code the piece is valid and more follows; the reader goes on at the offset given in
// the answer.
constexpr uint8_t kCcMore = 0xCA;
// With this code the requested count was too large, and the reader tries the same offset again
// with a smaller one.
constexpr uint8_t kCcRange = 0xC9;

// One piece: completion code, the next offset (bytes 1 and 2), the data.
xcu::testbed::ipmi_fake::Response piece(uint8_t cc, uint8_t b1, uint8_t b2, const Bytes &data) {
    return answer(cat({Bytes{cc, b1, b2}, data}));
}

// Bytes count up from the seed and wrap at 256, so pieces with matching seeds form one run:
// filler(58, 0) followed by filler(10, 58) equals filler(68, 0). A lost or swapped piece breaks
// the run.
Bytes filler(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i);
    }
    return b;
}

// Each test scripts the answers in order, calls read once and then compares the joined data and
// the requests sent. A buffer returned by the reader belongs to the caller, so the fixture frees
// it; after a failure it is null, which free accepts.
class Reader : public FakeXcuTest {
   protected:
    void SetUp() override {
        FakeXcuTest::SetUp();
        fd = connect_ipmi("/dev/ipmi0");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        std::free(buf);
        disconnect_ipmi(fd);
        FakeXcuTest::TearDown();
    }
    int read() { return read_complex_descriptor(fd, &buf, &len); }
    // Only valid after a successful read, since len starts at -1.
    Bytes result() const { return Bytes(buf, buf + len); }
    // The request data (offset, offset, count) of every request sent.
    std::vector<Bytes> requests() const {
        std::vector<Bytes> out;
        // Checks the command of each request on the way, so every test that looks at the requests
        // covers it too.
        for (const auto &r : dev->received()) {
            EXPECT_EQ(r.netfn, 0x30);
            EXPECT_EQ(r.cmd, 0x50);
            out.push_back(r.data);
        }
        return out;
    }

    int fd = -1;
    uint8_t *buf = nullptr;
    // Starts at -1 so that a length of 0 after a failure is known to have been written by the
    // reader.
    int len = -1;
};

TEST_F(Reader, OnePieceIsTheWholeDescriptor) {
    const Bytes data = header(1);
    dev->script(piece(0x00, 0, 0, data));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(result(), data);
    EXPECT_EQ(requests(), (std::vector<Bytes>{{0, 0, 0xFF}}));
}

TEST_F(Reader, TwoPiecesAreJoinedInOrder) {
    const Bytes first = filler(40, 1), second = filler(30, 100);
    dev->script(piece(kCcMore, 0x12, 0x34, first));
    dev->script(piece(0x00, 0, 0, second));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(len, 70);
    EXPECT_EQ(result(), cat({first, second}));
    // Byte 2 of the answer is byte 0 of the next request, byte 1 its byte 1.
    EXPECT_EQ(requests(), (std::vector<Bytes>{{0, 0, 0xFF}, {0x34, 0x12, 0xFF}}));
}

TEST_F(Reader, ManyPiecesGrowTheBuffer) {
    Bytes all;
    for (uint8_t i = 0; i < 6; ++i) {
        const Bytes data = filler(58, static_cast<uint8_t>(i * 58));
        all = cat({all, data});
        // Only the last of the six pieces ends the descriptor. The second offset byte is 1
        // throughout, because for i = 0 the offset would otherwise be zero, which the reader takes
        // as an error. The total is 6 * 58 = 348 bytes.
        dev->script(piece(i == 5 ? 0x00 : kCcMore, i, 1, data));
    }
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(result(), all);
}

struct FirstFailure {
    const char *name;
    std::optional<xcu::testbed::ipmi_fake::Response> answer;
};

class FirstRequestFails : public Reader, public ::testing::WithParamInterface<FirstFailure> {};

// Any failure of the first request, not just the out-of-range code, leads to one more try at
// offset 0 with count 0x3A, which is 58. The third request shows that the reader doesn't return to
// 0xFF afterwards.
TEST_P(FirstRequestFails, IsSentAgainWith58AndTheCountStays) {
    dev->script(GetParam().answer);
    dev->script(piece(kCcMore, 0x3A, 0, filler(58, 0)));
    dev->script(piece(0x00, 0, 0, filler(10, 58)));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(result(), filler(68, 0));
    EXPECT_EQ(requests(), (std::vector<Bytes>{{0, 0, 0xFF}, {0, 0, 0x3A}, {0, 0x3A, 0x3A}}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FirstRequestFails,
    ::testing::Values(FirstFailure{"OutOfRange", answer({kCcRange})},
                      FirstFailure{"OtherCode", answer({0xC1})},
                      FirstFailure{"NoAnswer", std::nullopt},
                      // Longer than the 128-byte buffer: the transport refuses it.
                      FirstFailure{"TooLong", piece(0x00, 0, 0, filler(200, 0))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Reader, OutOfRangeHalvesTheCountAtTheSameOffset) {
    dev->script(answer({kCcRange}));
    dev->script(piece(kCcMore, 0x20, 0, filler(58, 0)));
    // Five refusals take the count from 58 through 29, 14, 7 and 3 to 1, rounding down each time.
    // The offset stays at 0x20, and the single byte read at last makes 58 + 1 = 59.
    for (int i = 0; i < 5; ++i) {
        dev->script(answer({kCcRange}));
    }
    dev->script(piece(0x00, 0, 0, {0xAB}));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(len, 59);
    EXPECT_EQ(requests(), (std::vector<Bytes>{{0, 0, 0xFF},
                                              {0, 0, 0x3A},
                                              {0, 0x20, 0x3A},
                                              {0, 0x20, 29},
                                              {0, 0x20, 14},
                                              {0, 0x20, 7},
                                              {0, 0x20, 3},
                                              {0, 0x20, 1}}));
}

TEST_F(Reader, OutOfRangeAtCountOneFails) {
    dev->script(answer({kCcRange}));
    dev->script(piece(kCcMore, 0x20, 0, filler(58, 0)));
    // The sixth refusal meets count 1, which can't be halved further. The two requests before and
    // these six make 8, and the 58 bytes already read are dropped.
    for (int i = 0; i < 6; ++i) {
        dev->script(answer({kCcRange}));
    }
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(requests().size(), 8u) << "no request after the one with count 1";
}

TEST_F(Reader, HalvedCountStaysForTheFollowingPieces) {
    // The first request succeeds, so the count is still 255 when the refusal comes, and 255 / 2
    // gives 127. The fall to 58 applies to the first request only.
    dev->script(piece(kCcMore, 1, 0, {1}));
    dev->script(answer({kCcRange}));
    dev->script(piece(kCcMore, 2, 0, {2}));
    dev->script(piece(0x00, 0, 0, {3}));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(result(), (Bytes{1, 2, 3}));
    EXPECT_EQ(requests(),
              (std::vector<Bytes>{{0, 0, 0xFF}, {0, 1, 0xFF}, {0, 1, 127}, {0, 2, 127}}));
}

struct Failure {
    const char *name;
    std::vector<std::optional<xcu::testbed::ipmi_fake::Response>> answers;
};

class ReadFails : public Reader, public ::testing::WithParamInterface<Failure> {};

// Several cases fail after a first good piece, so the reader has to release what it had collected
// and not hand out a partial descriptor.
TEST_P(ReadFails, ReturnsMinusOneAndNoBuffer) {
    for (const auto &a : GetParam().answers) {
        dev->script(a);
    }
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
}

// An answer needs at least three bytes, the code and the two offset bytes. Offset zero with more
// data to come would start the descriptor over, so it is refused. Only the first request gets a
// second try after silence; an unanswered continuation fails at once.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadFails,
    ::testing::Values(
        Failure{"MoreDataAtOffsetZero", {piece(kCcMore, 0, 0, {1, 2})}},
        Failure{"BothRequestsUnanswered", {std::nullopt, std::nullopt}},
        Failure{"BothRequestsOutOfRange", {answer({kCcRange}), answer({kCcRange})}},
        Failure{"AnswerOfTwoBytes", {answer({0x00, 0})}},
        Failure{"ContinuationUnanswered", {piece(kCcMore, 1, 0, {1}), std::nullopt}},
        Failure{"ContinuationWithOtherCode", {piece(kCcMore, 1, 0, {1}), answer({0xD5, 0, 0})}},
        Failure{"ContinuationOfTwoBytes", {piece(kCcMore, 1, 0, {1}), answer({0x00, 0})}},
        Failure{"ContinuationAtOffsetZero",
                {piece(kCcMore, 1, 0, {1}), piece(kCcMore, 0, 0, {2})}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Reader, EmptyCompleteAnswerIsAnEmptyDescriptor) {
    dev->script(piece(0x00, 0, 0, {}));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(len, 0);
    // The buffer is non-null even for length 0, which sets an empty descriptor apart from a failed
    // read, and it still has to be freed.
    EXPECT_NE(buf, nullptr);
}

TEST_F(Reader, XcuThatNeverEndsIsCutOff) {
    dev->set_responder([](const xcu::testbed::ipmi_fake::Request &) {
        return piece(kCcMore, 1, 0, filler(58, 0));
    });
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(buf, nullptr);
    // At 58 bytes a piece the limit on the total size ends the loop; the 2 leaves room for the
    // rounded division and the piece that goes over the limit.
    EXPECT_LE(dev->received().size(), size_t{XCU_COMPLEX_DESCRIPTOR_MAX / 58 + 2});
}

TEST_F(Reader, XcuThatSendsEmptyPiecesForeverIsCutOff) {
    dev->set_responder(
        [](const xcu::testbed::ipmi_fake::Request &) { return piece(kCcMore, 1, 0, {}); });
    EXPECT_EQ(read(), -1);
    // Empty pieces never bring the total nearer to the size limit, so the number of requests has
    // to be bounded as well. Without that this read would not end.
    EXPECT_EQ(dev->received().size(), size_t{XCU_COMPLEX_DESCRIPTOR_MAX} + 1);
}

TEST_F(Reader, MissingOutPointersFail) {
    int n = 0;
    uint8_t *p = nullptr;
    EXPECT_EQ(read_complex_descriptor(fd, nullptr, &n), -1);
    EXPECT_EQ(read_complex_descriptor(fd, &p, nullptr), -1);
    // Both pointers are checked before the first request, so a wrong call causes no traffic on the
    // device.
    EXPECT_TRUE(dev->received().empty());
}

}  // namespace
