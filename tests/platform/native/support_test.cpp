// The platform's support tier: the guard at C faces, owned CMPIData values
// and the text of CMPI strings.
#include "xcunative/objects.h"
#include "xcunative/support.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using xcu::native::Failure;
using xcu::native::Owned;

struct Seen {
    CMPIrc rc = CMPI_RC_OK;
    std::string message = "<none>";
};

// Runs the body inside `guard` and returns a default `Seen` if nothing is thrown. Otherwise the
// second lambda builds the result from the code and message it is handed.
template <class F>
Seen escaped(F &&body) {
    return xcu::native::guard<Seen>(
        [&]() -> Seen {
            body();
            return {};
        },
        [](CMPIrc rc, const char *message) noexcept {
            // A `std::string` must not be built from a null pointer, hence the substitute text.
            // The `std::bad_alloc` case below takes this path.
            return Seen{rc, message != nullptr ? message : "<null>"};
        });
}

TEST(Guard, TurnsWhatEscapesIntoCodeAndMessage) {
    Seen f = escaped([] { throw Failure(CMPI_RC_ERR_NOT_FOUND, "no such node"); });
    EXPECT_EQ(f.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(f.message, "no such node");

    Seen oom = escaped([] { throw std::bad_alloc(); });
    EXPECT_EQ(oom.rc, CMPI_RC_ERROR_SYSTEM);
    EXPECT_EQ(oom.message, "<null>");

    Seen ok = escaped([] {});
    EXPECT_EQ(ok.rc, CMPI_RC_OK);
    EXPECT_EQ(ok.message, "<none>");
}

TEST(Guard, ResultAndStatusForms) {
    // Starting from a failure code proves that a successful call writes OK instead of leaving the
    // status untouched.
    CMPIStatus rc{CMPI_RC_ERR_FAILED, nullptr};
    EXPECT_EQ(xcu::native::guard_result(&rc, -1, [] { return 7; }), 7);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);

    // The explicit `int` is needed: a lambda that only throws would otherwise deduce `void` and
    // could not supply a result next to the fallback -1.
    auto failing = []() -> int { throw Failure(CMPI_RC_ERR_ACCESS_DENIED, "denied"); };
    EXPECT_EQ(xcu::native::guard_result(&rc, -1, failing), -1);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_ACCESS_DENIED);
    // Only the code reaches the status here; the text "denied" does not become a message object.
    EXPECT_EQ(rc.msg, nullptr);
    // A caller may pass no status at all and still gets the fallback value.
    EXPECT_EQ(xcu::native::guard_result(nullptr, -1, failing), -1);

    CMPIStatus st = xcu::native::guard_status([]() -> CMPIStatus { throw std::bad_alloc(); });
    EXPECT_EQ(st.rc, CMPI_RC_ERROR_SYSTEM);
    EXPECT_EQ(st.msg, nullptr);
}

TEST(Owner, OwnRefusesAMissingObject) {
    // A null object turns into `std::bad_alloc`, which the guard tests above show arriving as
    // `CMPI_RC_ERROR_SYSTEM`. A failed allocation thus needs no check of its own at the call.
    EXPECT_THROW(xcu::native::own<CMPIString>(nullptr), std::bad_alloc);
    Owned<CMPIString> s = xcu::native::own(native_new_CMPIString("x", nullptr));
    EXPECT_EQ(xcu::native::text_of(s.get()), "x");
}

TEST(Text, OfStringsWithAndWithoutText) {
    // A string object holding no text and a null object pointer are different inputs, yet both
    // read as empty text.
    Owned<CMPIString> null(native_new_CMPIString(nullptr, nullptr));
    Owned<CMPIString> abc(native_new_CMPIString("abc", nullptr));
    EXPECT_EQ(xcu::native::text_of(nullptr), "");
    EXPECT_EQ(xcu::native::text_of(null.get()), "");
    EXPECT_EQ(xcu::native::text_of(abc.get()), "abc");
}

// Stores the pointer as it is, without cloning, and marks the value good even when `s` is null.
// The `missing` case below relies on that.
CMPIData string_data(CMPIString *s) {
    CMPIData d{};
    d.type = CMPI_string;
    d.state = CMPI_goodValue;
    d.value.string = s;
    return d;
}

TEST(Data, CopyClonesTheObjectAndReleaseClearsIt) {
    CMPIData original = string_data(native_new_CMPIString("eth0", nullptr));
    CMPIData copy{};
    ASSERT_EQ(xcu::native::copy_data(original, copy), CMPI_RC_OK);
    EXPECT_NE(copy.value.string, original.value.string);
    // Releasing the original before reading the copy shows that the copy owns its own object. The
    // release nulls the pointer but keeps the type.
    xcu::native::release_data(original);
    EXPECT_EQ(original.value.string, nullptr);
    EXPECT_EQ(original.type, CMPI_string);
    EXPECT_EQ(xcu::native::text_of(copy.value.string), "eth0");
    xcu::native::release_data(copy);
}

TEST(Data, PlainNullAndMissingObjects) {
    CMPIData plain{};
    plain.type = CMPI_uint32;
    plain.value.uint32 = 4711;
    CMPIData null = string_data(nullptr);
    null.state = CMPI_nullValue | CMPI_keyValue;
    // Unlike `null`, this value claims to be good while its pointer is null. The copy must come
    // out flagged as null instead.
    CMPIData missing = string_data(nullptr);

    // `out` can be reused without a release in between, because none of these three copies leaves
    // an object in it.
    CMPIData out{};
    ASSERT_EQ(xcu::native::copy_data(plain, out), CMPI_RC_OK);
    EXPECT_EQ(out.value.uint32, 4711u);
    ASSERT_EQ(xcu::native::copy_data(null, out), CMPI_RC_OK);
    EXPECT_EQ(out.state, CMPI_nullValue | CMPI_keyValue);
    ASSERT_EQ(xcu::native::copy_data(missing, out), CMPI_RC_OK);
    EXPECT_TRUE(out.state & CMPI_nullValue);
    EXPECT_FALSE(xcu::native::holds_object(CMPI_uint32));
    EXPECT_TRUE(xcu::native::holds_object(CMPI_uint32 | CMPI_ARRAY));
}

// A string of another implementation whose clone fails.
CMPIString *failing_clone(const CMPIString *, CMPIStatus *rc) {
    xcu::native::set_status(rc, CMPI_RC_ERR_NOT_SUPPORTED);
    return nullptr;
}

TEST(Data, FailedCloneLeavesTheTargetAlone) {
    // Only `clone` is filled in, so a copy that called another entry of this table would jump
    // through a null pointer.
    CMPIStringFT ft{};
    ft.clone = failing_clone;
    CMPIString foreign{const_cast<char *>("x"), &ft};
    CMPIData target{};
    // The target starts with a recognisable value, so a partial overwrite by the failing copy
    // would show in the type or the number.
    target.type = CMPI_uint8;
    target.value.uint8 = 9;
    EXPECT_EQ(xcu::native::copy_data(string_data(&foreign), target), CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(target.type, CMPI_uint8);
    EXPECT_EQ(target.value.uint8, 9);
}

}  // namespace
