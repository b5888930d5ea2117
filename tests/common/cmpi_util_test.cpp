// The CMPI owner and the text of strings and values, on a string whose
// function table counts its releases.
#include <gtest/gtest.h>

#include <utility>

#include "xcu/cmpi_util.h"

namespace {

// A CMPI function table holds plain function pointers, which can't carry state, so the count lives
// here and SetUp sets it back to 0 for each test.
int releases = 0;

CMPIStatus count_release(CMPIString *) {
    ++releases;
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

// Only release is filled in. The helpers must read the text from the string's own handle, because
// a call through either null entry would crash.
CMPIStringFT counting_ft{1, count_release, nullptr, nullptr};

class CmpiUtil : public ::testing::Test {
   protected:
    void SetUp() override { releases = 0; }
    char chars_[6] = "hello";
    CMPIString text_{chars_, &counting_ft};
    CMPIString empty_{nullptr, &counting_ft};
};

TEST_F(CmpiUtil, OwnerReleasesOnceAndNullNever) {
    {
        const auto owned = xcu::own(&text_);
        const auto none = xcu::own(static_cast<CMPIString *>(nullptr));
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
    auto moved = xcu::own(&text_);
    auto target = std::move(moved);
    target.reset();
    EXPECT_EQ(releases, 2);
}

TEST_F(CmpiUtil, TextOfAStringIsNeverNull) {
    EXPECT_STREQ(xcu::text_of(&text_), "hello");
    EXPECT_STREQ(xcu::text_of(&empty_), "");
    EXPECT_STREQ(xcu::text_of(nullptr), "");
}

TEST_F(CmpiUtil, CharsOfAValueOnlyForTextTypes) {
    CMPIData d{};
    d.type = CMPI_string;
    d.value.string = &text_;
    EXPECT_STREQ(xcu::chars_of(d), "hello");
    d.value.string = &empty_;
    // Unlike text_of, which turns a missing text into "", chars_of passes it on as null.
    EXPECT_EQ(xcu::chars_of(d), nullptr);
    d.value.string = nullptr;
    EXPECT_EQ(xcu::chars_of(d), nullptr);

    d.type = CMPI_chars;
    d.value.chars = chars_;
    EXPECT_STREQ(xcu::chars_of(d), "hello");

    // The value is a union, so the type has to decide: read as a pointer, the 7 would be a wild
    // address.
    d.type = CMPI_uint32;
    d.value.uint32 = 7;
    EXPECT_EQ(xcu::chars_of(d), nullptr);
}

}  // namespace
