// Links the C header test against the library: every exported function resolves.
#include <gtest/gtest.h>

extern "C" int xcuaccess_headers_exported_count(void);

TEST(PublicHeaders, EveryExportedFunctionLinksFromC) {
    EXPECT_EQ(xcuaccess_headers_exported_count(), 22);
}
